#pragma once
// Reading outside HTML.
//
// Two tools: a small tokenizer of our own for passes that only look for a
// few tokens (a script by id, an element's raw markup) and never need a tree,
// and Gumbo for full HTML5 tree parsing. Gumbo's memory grows steeply with
// deep or self-repeating nesting (thousands of unclosed tags), so every tree
// parse here goes through `parseDocument`, which first bounds the nesting of
// the input.

#include <gumbo.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tovel::html {

// ---- Tokenizer ------------------------------------------------------------

enum class TokenType { text, startTag, endTag, comment, doctype };

struct Attribute {
  std::string name;        // lower-cased
  std::string_view value;  // as written, entities not decoded
  std::string_view raw;    // the whole attribute as written, quotes included
};

struct Token {
  TokenType type = TokenType::text;
  std::string name;  // tag name, lower-cased (tags only)
  std::vector<Attribute> attributes;
  bool selfClosing = false;
  // The token's whole source text ("<a href=x>", "text", "<!-- c -->").
  std::string_view raw;
  // Text tokens: the text as written (entities not decoded; raw-text element
  // content such as a script's is one text token). Comments: the comment text.
  std::string_view text;

  // The first attribute named `name` (lower-case), entities decoded; empty
  // when absent. `found` tells absent from empty.
  std::string attr(std::string_view name, bool* found = nullptr) const;
  bool hasAttr(std::string_view name) const;
};

// Splits HTML into tokens the way HTML5 does for the common cases: tags with
// quoted and unquoted attributes, comments and bogus comments, doctypes, and
// the raw-text elements (script, style, textarea, title, xmp, iframe,
// noembed, noframes, plaintext) whose content is one text token. Every byte
// of the input belongs to exactly one token.
class Tokenizer {
 public:
  explicit Tokenizer(std::string_view html) : in_(html) {}
  // Fills `token` with the next token; false at the end of the input.
  bool next(Token& token);
  // Byte offset of the next token.
  std::size_t offset() const { return pos_; }

 private:
  bool readTag(Token& token);
  std::string_view in_;
  std::size_t pos_ = 0;
  std::string rawTextEnd_;  // set while inside a raw-text element
};

// Decodes character references (&amp; &lt; &#39; &#x27; and the other common
// named ones); unknown references stay as written.
std::string decodeEntities(std::string_view text);

// ---- Nesting guard --------------------------------------------------------

// Tag depth and reconstructed-formatting limits of `boundNesting`.
inline constexpr int kMaxOpenElements = 400;
inline constexpr int kMaxActiveFormatting = 12;
inline constexpr std::size_t kMaxReconstructed = 20000;
inline constexpr std::size_t kMaxAttributes = 256;

// Returns the input with the start tags removed that would nest elements
// deeper than kMaxOpenElements, and with formatting elements cut off once
// their re-opening (HTML5's "reconstruct the active formatting elements")
// would create more than kMaxReconstructed elements, and with every tag cut
// to its first kMaxAttributes attributes (attributes on end tags dropped):
// Gumbo checks each new attribute against the tag's others. Ordinary pages
// come back unchanged. `changed` tells whether anything was removed.
std::string boundNesting(std::string_view html, bool* changed = nullptr);

// ---- Gumbo trees ----------------------------------------------------------

// Limits of one tree parse: what Gumbo may allocate, and for how long it may
// run. A parse that goes past either gives up and leaves an empty document.
inline constexpr std::size_t kParseMemoryLimit = 160u << 20;
inline constexpr std::chrono::milliseconds kParseTimeLimit{1500};

struct ParseBudget;

class Document {
 public:
  ~Document();
  Document(Document&&) noexcept;
  Document& operator=(Document&&) = delete;
  const GumboNode* root() const;  // the document node
  // True when the parse gave up at its memory or time limit.
  bool abandoned() const { return abandoned_; }

 private:
  friend Document parseDocument(std::string_view html);
  Document();
  std::string source_;  // Gumbo points into it
  std::unique_ptr<ParseBudget> budget_;
  GumboOutput* output_ = nullptr;
  bool abandoned_ = false;
};

// A full HTML5 parse of `html` (with Gumbo's error recovery), nesting bounded
// first, within kParseMemoryLimit and kParseTimeLimit.
Document parseDocument(std::string_view html);

bool isElement(const GumboNode* node);
// The element's tag name, lower-cased ("" for non-elements); unknown tags by their written name.
std::string tagName(const GumboNode* node);
bool isTag(const GumboNode* node, GumboTag tag);
// The value of the first attribute named exactly `name`, or empty.
std::string_view attr(const GumboNode* node, std::string_view name);
bool hasAttr(const GumboNode* node, std::string_view name);
// The "class" attribute split at white space holds `name` exactly.
bool hasClass(const GumboNode* node, std::string_view name);
// Calls `fn` on `node`, then on every descendant, depth first, in document order.
void visit(const GumboNode* node, const std::function<void(const GumboNode*)>& fn);
// The node's text: every text node below it in order, one space for each
// `br`, runs of white space collapsed to one space, both ends trimmed.
std::string plain(const GumboNode* node);
// Collapses every run of white space (ASCII and Unicode) to one space and trims.
std::string collapseSpace(std::string_view text);
// `text` without white space (ASCII and Unicode) at both ends.
std::string trimSpace(std::string_view text);
// The first `limit` characters (code points) of UTF-8 text.
std::string firstChars(std::string_view text, std::size_t limit);
// The number of characters (code points) of UTF-8 text; a stray byte counts as one.
std::size_t charCount(std::string_view text);

// Plain text with line breaks from an HTML fragment (a question body): text
// as written, a line feed for `br`, line feeds around `div`, `p` and `li`;
// hidden elements (hidden, aria-hidden="true", class "blind") and svg,
// style, button, iframe, script, noscript, template and figcaption left out;
// trimmed at both ends.
std::string fragmentText(std::string_view html);

}  // namespace tovel::html
