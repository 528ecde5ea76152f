/*
 * Turns HTML into text and trees in three stages. A small tokenizer splits the input into text,
 * tags, comments and doctypes, and reads raw-text elements whole. A nesting guard replays those
 * tokens through a rough model of an HTML5 parser's open elements and active formatting list,
 * dropping or trimming tags past fixed limits. Gumbo then parses the guarded text through an
 * allocator that counts memory and time and jumps out on overrun, leaving an empty tree instead.
 * Helpers walk the tree without recursion, read attributes and classes, and flatten text with
 * Unicode-aware spacing and UTF-8 character counts.
 */
#include "core/html.hpp"

#include "core/ascii.hpp"

#include <algorithm>
#include <chrono>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

namespace tovel::html {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char lowerChar(char c) { return lowerASCII(c); }
bool equalFold(std::string_view a, std::string_view b) { return equalFoldASCII(a, b); }

// The content of these elements is read as text up to the matching end tag. Names must be
// lower-case, as readTag produces them.
bool isRawTextElement(std::string_view name) {
  static constexpr std::string_view kRaw[] = {"script", "style",   "textarea", "title",    "xmp",
                                              "iframe", "noembed", "noframes", "plaintext"};
  return std::find(std::begin(kRaw), std::end(kRaw), name) != std::end(kRaw);
}

// Zero, surrogates and values past U+10FFFF become U+FFFD. For example, 0xE9 is below 0x800 and
// encodes as 0xC0|0x03 = 0xC3, then 0x80|0x29 = 0xA9.
void appendUtf8(std::string& out, unsigned long cp) {
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Length in bytes of a Unicode white-space character at `s[i]`, or 0.
std::size_t unicodeSpaceAt(std::string_view s, std::size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  if (c == 0xC2 && i + 1 < s.size()) {
    unsigned char d = static_cast<unsigned char>(s[i + 1]);
    if (d == 0x85 || d == 0xA0) return 2;
  }
  if (c == 0xE1 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x9A &&
      static_cast<unsigned char>(s[i + 2]) == 0x80)
    return 3;  // U+1680
  if (c == 0xE2 && i + 2 < s.size()) {
    unsigned char d = static_cast<unsigned char>(s[i + 1]), e = static_cast<unsigned char>(s[i + 2]);
    if (d == 0x80 && ((e >= 0x80 && e <= 0x8A) || e == 0xA8 || e == 0xA9 || e == 0xAF)) return 3;
    if (d == 0x81 && e == 0x9F) return 3;  // U+205F
  }
  if (c == 0xE3 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
      static_cast<unsigned char>(s[i + 2]) == 0x80)
    return 3;  // U+3000
  return 0;
}

}  // namespace

// ---- Tokenizer ------------------------------------------------------------

std::string Token::attr(std::string_view name, bool* found) const {
  // The name is compared exactly; the tokenizer lower-cases attribute names, so callers pass
  // lower-case. The first duplicate wins, and its value is decoded on every call.
  for (const Attribute& a : attributes) {
    if (a.name == name) {
      if (found) *found = true;
      return decodeEntities(a.value);
    }
  }
  if (found) *found = false;
  return {};
}

bool Token::hasAttr(std::string_view name) const {
  for (const Attribute& a : attributes)
    if (a.name == name) return true;
  return false;
}

// Each call fills one token and advances pos_. Tokens are views into in_, so the input must
// outlive them. After a raw-text start tag, the next call returns the whole content as one text
// token, and the end tag is then read as usual.
bool Tokenizer::next(Token& token) {
  if (pos_ >= in_.size()) return false;
  token.name.clear();
  token.attributes.clear();
  token.selfClosing = false;
  const std::size_t start = pos_;

  if (!rawTextEnd_.empty()) {
    // Inside a raw-text element: text up to its end tag.
    std::size_t at = start;
    std::size_t end = in_.size();
    // plaintext has no end tag, so everything that follows is text.
    if (rawTextEnd_ != "plaintext") {
      for (;;) {
        const void* lt = std::memchr(in_.data() + at, '<', in_.size() - at);
        if (!lt) break;
        std::size_t i = static_cast<const char*>(lt) - in_.data();
        std::size_t n = rawTextEnd_.size();
        // The end tag's name must be followed by white space, '/', '>' or the end of input, so
        // "</scriptx" does not end a script.
        if (i + 2 + n <= in_.size() && in_[i + 1] == '/' && equalFold(in_.substr(i + 2, n), rawTextEnd_) &&
            (i + 2 + n == in_.size() || isSpace(in_[i + 2 + n]) || in_[i + 2 + n] == '/' || in_[i + 2 + n] == '>')) {
          end = i;
          break;
        }
        at = i + 1;
      }
    }
    rawTextEnd_.clear();
    if (end > start) {
      token.type = TokenType::text;
      token.raw = token.text = in_.substr(start, end - start);
      pos_ = end;
      return true;
    }
    // An empty raw-text element: go on with its end tag.
  }

  // readTag returns false when '<' starts no markup, and that '<' then falls through as text.
  if (in_[pos_] == '<' && readTag(token)) return true;

  // Text up to the next '<' that can start markup.
  std::size_t at = pos_ + 1;
  // Scanning starts at pos_+1, so a '<' that readTag refused still advances. In "a < b<i>", the
  // '<' before the space stays in the text, which stops at "<i".
  for (;;) {
    const void* lt = at < in_.size() ? std::memchr(in_.data() + at, '<', in_.size() - at) : nullptr;
    if (!lt) {
      at = in_.size();
      break;
    }
    std::size_t i = static_cast<const char*>(lt) - in_.data();
    if (i + 1 < in_.size() && (isAlpha(in_[i + 1]) || in_[i + 1] == '/' || in_[i + 1] == '!' || in_[i + 1] == '?')) {
      at = i;
      break;
    }
    at = i + 1;
  }
  token.type = TokenType::text;
  token.raw = token.text = in_.substr(start, at - start);
  pos_ = at;
  return true;
}

// Returns false without moving for a trailing "<", "</" or "<" followed by a character that is not
// a letter, '!', '/' or '?', so the caller reads it as text.
bool Tokenizer::readTag(Token& token) {
  const std::size_t start = pos_;
  const std::size_t n = in_.size();
  if (start + 1 >= n) return false;
  char c = in_[start + 1];

  // Everything up to the next '>' (or the end of input) becomes one token of `type`; its text is
  // the part from `from` up to that '>'.
  auto finishBogus = [&](std::size_t from, TokenType type) {
    std::size_t gt = in_.find('>', from);
    std::size_t end = gt == std::string_view::npos ? n : gt + 1;
    token.type = type;
    token.raw = in_.substr(start, end - start);
    token.text = in_.substr(from, (gt == std::string_view::npos ? n : gt) - from);
    pos_ = end;
    return true;
  };

  if (c == '!') {
    // "<!-- x -->" gives a comment whose text is " x ". Without "-->", the comment runs to the end
    // of input.
    if (in_.substr(start + 2, 2) == "--") {
      std::size_t from = start + 4;
      // "<!-->" and "<!--->" end at once.
      if (in_.substr(from, 1) == ">") {
        token.type = TokenType::comment;
        token.raw = in_.substr(start, 5);
        token.text = {};
        pos_ = start + 5;
        return true;
      }
      if (in_.substr(from, 2) == "->") {
        token.type = TokenType::comment;
        token.raw = in_.substr(start, 6);
        token.text = {};
        pos_ = start + 6;
        return true;
      }
      std::size_t close = in_.find("-->", from);
      std::size_t end = close == std::string_view::npos ? n : close + 3;
      token.type = TokenType::comment;
      token.raw = in_.substr(start, end - start);
      token.text = in_.substr(from, (close == std::string_view::npos ? n : close) - from);
      pos_ = end;
      return true;
    }
    // "<!DOCTYPE html>" gives a doctype token with text " html"; the keyword is matched
    // case-insensitively. Any other "<!" form, and "<?", becomes a bogus comment.
    if (start + 9 <= n && equalFold(in_.substr(start + 2, 7), "doctype")) return finishBogus(start + 9, TokenType::doctype);
    return finishBogus(start + 2, TokenType::comment);
  }
  if (c == '?') return finishBogus(start + 1, TokenType::comment);

  bool end = false;
  std::size_t i = start + 1;
  if (c == '/') {
    end = true;
    ++i;
    if (i >= n) return false;  // "</" at the end is text
    if (in_[i] == '>') {       // "</>" is dropped
      token.type = TokenType::comment;
      token.raw = in_.substr(start, 3);
      token.text = {};
      pos_ = start + 3;
      return true;
    }
    // "</3>" and the like become bogus comments rather than text.
    if (!isAlpha(in_[i])) return finishBogus(i, TokenType::comment);
  } else if (!isAlpha(c)) {
    return false;
  }

  // Tag name.
  std::size_t nameStart = i;
  while (i < n && !isSpace(in_[i]) && in_[i] != '/' && in_[i] != '>') ++i;
  // The name runs to white space, '/' or '>' and is lower-cased.
  token.name.assign(in_.data() + nameStart, i - nameStart);
  for (char& ch : token.name) ch = lowerChar(ch);

  // Attributes.
  for (;;) {
    while (i < n && (isSpace(in_[i]) || (in_[i] == '/' && !(i + 1 < n && in_[i + 1] == '>')))) ++i;
    if (i >= n) break;
    if (in_[i] == '>') {
      ++i;
      break;
    }
    if (in_[i] == '/' && i + 1 < n && in_[i + 1] == '>') {
      token.selfClosing = true;
      i += 2;
      break;
    }
    std::size_t an = i;
    // So "<a =x>" gets an attribute named "=x".
    ++i;  // the first character may be '=' and still belong to the name
    while (i < n && !isSpace(in_[i]) && in_[i] != '/' && in_[i] != '>' && in_[i] != '=') ++i;
    Attribute attribute;
    attribute.name.assign(in_.data() + an, i - an);
    for (char& ch : attribute.name) ch = lowerChar(ch);
    std::size_t j = i;
    while (j < n && isSpace(in_[j])) ++j;
    // A quoted value runs to the matching quote (or the end of input); an unquoted one runs to
    // white space or '>'. Without '=', the value is empty. Values stay raw until Token::attr
    // decodes them.
    if (j < n && in_[j] == '=') {
      ++j;
      while (j < n && isSpace(in_[j])) ++j;
      if (j < n && (in_[j] == '"' || in_[j] == '\'')) {
        char quote = in_[j];
        std::size_t close = in_.find(quote, j + 1);
        if (close == std::string_view::npos) close = n;
        attribute.value = in_.substr(j + 1, close - j - 1);
        i = close < n ? close + 1 : n;
      } else {
        std::size_t vs = j;
        while (j < n && !isSpace(in_[j]) && in_[j] != '>') ++j;
        attribute.value = in_.substr(vs, j - vs);
        i = j;
      }
    }
    // raw spans the name through the value, so the guard can cut a tag right after its last kept
    // attribute.
    attribute.raw = in_.substr(an, i - an);
    // End tags keep their (meaningless) attributes too, so the nesting
    // guard can see them.
    token.attributes.push_back(std::move(attribute));
  }

  token.type = end ? TokenType::endTag : TokenType::startTag;
  token.raw = in_.substr(start, i - start);
  token.text = {};
  pos_ = i;
  // Only start tags switch to raw-text mode, self-closing ones such as "<script/>" included.
  if (!end && isRawTextElement(token.name)) rawTextEnd_ = token.name;
  return true;
}

// Only references closed by ';' within 12 bytes of the '&' are decoded; anything else is copied as
// it stands. "&#x41;" gives "A", while "&foo;" and "&amp" stay as written.
std::string decodeEntities(std::string_view text) {
  if (text.find('&') == std::string_view::npos) return std::string(text);
  static constexpr std::pair<std::string_view, std::string_view> kNamed[] = {
      {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}, {"nbsp", "\xC2\xA0"},
      {"middot", "\xC2\xB7"}, {"hellip", "\xE2\x80\xA6"}, {"lsquo", "\xE2\x80\x98"}, {"rsquo", "\xE2\x80\x99"},
      {"ldquo", "\xE2\x80\x9C"}, {"rdquo", "\xE2\x80\x9D"}, {"ndash", "\xE2\x80\x93"}, {"mdash", "\xE2\x80\x94"},
      {"copy", "\xC2\xA9"}, {"reg", "\xC2\xAE"}, {"times", "\xC3\x97"}};
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '&') {
      out += text[i++];
      continue;
    }
    std::size_t semi = text.find(';', i + 1);
    if (semi != std::string_view::npos && semi - i <= 12) {
      std::string_view ref = text.substr(i + 1, semi - i - 1);
      if (!ref.empty() && ref[0] == '#') {
        unsigned long cp = 0;
        bool hex = ref.size() > 1 && (ref[1] == 'x' || ref[1] == 'X');
        std::string_view digits = ref.substr(hex ? 2 : 1);
        bool ok = !digits.empty();
        for (char d : digits) {
          int v = (d >= '0' && d <= '9') ? d - '0'
                  : hex && (d >= 'a' && d <= 'f') ? d - 'a' + 10
                  : hex && (d >= 'A' && d <= 'F') ? d - 'A' + 10
                                                  : -1;
          if (v < 0) {
            ok = false;
            break;
          }
          cp = cp * (hex ? 16 : 10) + v;
          // Clamping stops long digit runs from overflowing, and appendUtf8 turns 0x110000 into
          // U+FFFD.
          if (cp > 0x10FFFF) cp = 0x110000;
        }
        if (ok) {
          appendUtf8(out, cp);
          i = semi + 1;
          continue;
        }
      } else {
        bool done = false;
        for (const auto& [name, value] : kNamed) {
          if (ref == name) {
            out += value;
            i = semi + 1;
            done = true;
            break;
          }
        }
        if (done) continue;
      }
    }
    out += text[i++];
  }
  return out;
}

// ---- Nesting guard --------------------------------------------------------

namespace {

bool isVoidElement(std::string_view name) {
  static constexpr std::string_view kVoid[] = {"area", "base", "br",    "col",    "embed", "hr",  "img",
                                               "input", "link", "meta", "source", "track", "wbr", "param",
                                               "keygen", "basefont", "bgsound", "frame", "image"};
  return std::find(std::begin(kVoid), std::end(kVoid), name) != std::end(kVoid);
}

bool isFormattingElement(std::string_view name) {
  static constexpr std::string_view kFormatting[] = {"a",     "b",     "big",    "code",   "em",
                                                     "font",  "i",     "nobr",   "s",      "small",
                                                     "strike", "strong", "tt", "u"};
  return std::find(std::begin(kFormatting), std::end(kFormatting), name) != std::end(kFormatting);
}

// Reopening one of these directly on top of the same element closes the first, so "<li>a<li>b"
// leaves one li open.
bool closesItself(std::string_view name) {
  static constexpr std::string_view kSelf[] = {"p", "li", "dd", "dt", "option", "optgroup", "tr", "td", "th"};
  return std::find(std::begin(kSelf), std::end(kSelf), name) != std::end(kSelf);
}

bool hasNonSpace(std::string_view text) {
  for (char c : text)
    if (!isSpace(c)) return true;
  return false;
}

// A rough model of an HTML5 tree builder's open elements and active
// formatting elements, erring towards counting more than a parser would.
class NestingModel {
 public:
  // The guarded HTML is written to `out` as tokens are fed, so `out` must outlive the model.
  explicit NestingModel(std::string& out) : out_(out) {}

  // Text that is not all white space reopens closed formatting first, as a parser would; comments
  // and doctypes pass through unchanged.
  void feed(const Token& token) {
    switch (token.type) {
      case TokenType::startTag: start(token); break;
      case TokenType::endTag: end(token); break;
      case TokenType::text:
        if (hasNonSpace(token.text)) reconstruct();
        out_ += token.raw;
        break;
      default: out_ += token.raw; break;
    }
  }
  bool changed() const { return changed_; }

 private:
  struct Open {
    std::string name;
    int active;  // id of its active formatting entry, or -1
  };
  struct Active {
    int id;
    std::string name;
    // Name=value pairs, each ended by a NUL byte.
    std::string attributes;  // for telling identical entries apart
    // Whether the entry's element is on open_ right now; popTo clears it and reconstruct sets it.
    bool open;
  };

  void drop() { changed_ = true; }

  // Steps in order: drop formatting once it is cut off; drop non-void tags when the stack is full;
  // drop formatting past the active limit (except "a"); reconstruct; write the tag, trimming extra
  // attributes; then update the stack and list.
  void start(const Token& token) {
    const std::string& name = token.name;
    bool formatting = isFormattingElement(name);
    if (formatting && formattingOff_) return drop();
    bool foreign = foreignDepth_ > 0;
    bool leaf = isVoidElement(name) || (foreign && token.selfClosing);
    if (!leaf && static_cast<int>(open_.size()) >= kMaxOpenElements) return drop();
    if (formatting && static_cast<int>(active_.size()) >= kMaxActiveFormatting) {
      // Without the tag the element is simply not there; its text stays.
      if (name != "a") return drop();
    }
    reconstruct();
    // reconstruct may have just cut all formatting, so the tag is checked again.
    if (formattingOff_ && formatting) return drop();
    if (token.attributes.size() > kMaxAttributes) {
      const Attribute& last = token.attributes[kMaxAttributes - 1];
      // keep is the offset at which the last kept attribute ends. With a limit of 1, "<b x=1 y=2>"
      // becomes "<b x=1>".
      std::size_t keep = static_cast<std::size_t>(last.raw.data() + last.raw.size() - token.raw.data());
      out_ += token.raw.substr(0, keep);
      out_ += token.selfClosing ? "/>" : ">";
      changed_ = true;
    } else {
      out_ += token.raw;
    }
    if (leaf) return;
    if (closesItself(name) && !open_.empty() && open_.back().name == name) popTo(open_.size() - 1);
    int id = -1;
    if (formatting) {
      std::string attributes;
      for (const Attribute& a : token.attributes) {
        attributes += a.name;
        attributes += '=';
        attributes += a.value;
        attributes += '\0';
      }
      // An "a" inside an open "a" closes the older one, unless a table cell
      // (or another scoping element) was opened since: the parser's search
      // for the older "a" stops there, and the new one nests inside it.
      if (name == "a" && !scopedAway("a")) removeActive("a");
      // Noah's Ark: at most three identical entries.
      int same = 0;
      std::size_t earliest = active_.size();
      for (std::size_t k = 0; k < active_.size(); ++k) {
        if (active_[k].name == name && active_[k].attributes == attributes) {
          if (same == 0) earliest = k;
          ++same;
        }
      }
      // When a fourth identical entry arrives, the earliest of the three already there leaves the
      // list.
      if (same >= 3) active_.erase(active_.begin() + static_cast<long>(earliest));
      id = nextId_++;
      active_.push_back(Active{id, name, std::move(attributes), true});
    }
    if (name == "svg" || name == "math") ++foreignDepth_;
    open_.push_back(Open{name, id});
  }

  // Attributes on end tags are stripped. A formatting end tag removes its latest entry and pops it
  // if open; any other end tag pops to the nearest open element of that name and is ignored when
  // none is open.
  void end(const Token& token) {
    const std::string& name = token.name;
    if (isFormattingElement(name) && formattingOff_) return drop();
    if (token.attributes.empty()) {
      out_ += token.raw;
    } else {
      out_ += "</" + name + ">";
      changed_ = true;
    }
    if (isFormattingElement(name)) {
      removeActive(name);
      return;
    }
    for (std::size_t k = open_.size(); k-- > 0;) {
      if (open_[k].name == name) {
        popTo(k);
        return;
      }
    }
  }

  // Pops open elements from the top down to and including index `k`.
  void popTo(std::size_t k) {
    // Entries keep their place in active_ but are marked closed, so reconstruct can open them
    // again.
    while (open_.size() > k) {
      const Open& top = open_.back();
      if (top.name == "svg" || top.name == "math") --foreignDepth_;
      if (top.active >= 0) {
        for (Active& a : active_)
          if (a.id == top.active) a.open = false;
      }
      open_.pop_back();
    }
  }

  // True when the last entry named `name` is open and an element that scopes
  // the formatting list (a table cell, caption, object, marquee, applet or
  // template) is open above it.
  bool scopedAway(std::string_view name) const {
    // Only the latest entry named `name` is considered; its open element is found by matching the
    // entry's id on the stack.
    for (std::size_t k = active_.size(); k-- > 0;) {
      if (active_[k].name != name) continue;
      if (!active_[k].open) return false;
      int id = active_[k].id;
      bool scoped = false;
      for (std::size_t s = open_.size(); s-- > 0;) {
        if (open_[s].active == id) return scoped;
        const std::string& n = open_[s].name;
        if (n == "td" || n == "th" || n == "caption" || n == "object" || n == "marquee" || n == "applet" ||
            n == "template")
          scoped = true;
      }
      return false;
    }
    return false;
  }

  // The last entry named `name` leaves the list (and the stack, when open).
  void removeActive(std::string_view name) {
    // Popping to the entry's element also closes everything opened above it.
    for (std::size_t k = active_.size(); k-- > 0;) {
      if (active_[k].name != name) continue;
      int id = active_[k].id;
      bool wasOpen = active_[k].open;
      active_.erase(active_.begin() + static_cast<long>(k));
      if (wasOpen) {
        for (std::size_t s = open_.size(); s-- > 0;) {
          if (open_[s].active == id) {
            open_[s].active = -1;
            popTo(s);
            break;
          }
        }
      }
      return;
    }
  }

  // Entries no longer open are opened again, as an HTML5 parser does before
  // text and most start tags. Past the budget, every entry is closed for
  // good and formatting tags are dropped from here on.
  void reconstruct() {
    // Each reopening costs 1 plus 1 per 32 bytes of attributes, so 70 bytes of attributes cost 3.
    // The count runs over the whole document and is never reset.
    for (Active& a : active_) {
      if (a.open) continue;
      reconstructed_ += 1 + a.attributes.size() / 32;
      if (reconstructed_ > kMaxReconstructed) {
        cutFormatting();
        return;
      }
      a.open = true;
      open_.push_back(Open{a.name, a.id});
    }
  }

  // Closing tags are written in reverse order. Afterwards, start and end drop every formatting
  // tag.
  void cutFormatting() {
    for (std::size_t k = active_.size(); k-- > 0;) {
      out_ += "</";
      out_ += active_[k].name;
      out_ += '>';
    }
    for (Open& o : open_) o.active = -1;
    active_.clear();
    formattingOff_ = true;
    changed_ = true;
  }

  std::string& out_;
  std::vector<Open> open_;
  std::vector<Active> active_;
  int nextId_ = 0;
  int foreignDepth_ = 0;
  std::size_t reconstructed_ = 0;
  bool formattingOff_ = false;
  bool changed_ = false;
};

}  // namespace

// changed reports whether any tag was dropped, trimmed or rewritten.
std::string boundNesting(std::string_view html, bool* changed) {
  std::string out;
  out.reserve(html.size());
  NestingModel model(out);
  Tokenizer tokenizer(html);
  Token token;
  while (tokenizer.next(token)) model.feed(token);
  if (changed) *changed = model.changed();
  return out;
}

// ---- Gumbo trees ----------------------------------------------------------

// Gumbo's allocations for one parse, counted against the memory limit and
// checked against the time limit. Every live block is linked, so a parse
// that is abandoned half-way (by a jump out of Gumbo) leaks nothing.
struct ParseBudget {
  // alignas(16) rounds the header up to a multiple of 16 bytes, so the memory after it keeps
  // 16-byte alignment.
  struct alignas(16) Block {
    Block* prev;
    Block* next;
    std::size_t size;
  };
  Block* head = nullptr;
  std::size_t live = 0;
  std::size_t limit = kParseMemoryLimit;
  std::chrono::steady_clock::time_point deadline;
  unsigned calls = 0;
  std::jmp_buf* escape = nullptr;

  static void* allocate(void* self, std::size_t size) {
    auto* b = static_cast<ParseBudget*>(self);
    // The clock is read only on every 256th allocation, and only while a guarded parse is running.
    bool late = (++b->calls & 255) == 0 && b->escape && std::chrono::steady_clock::now() > b->deadline;
    void* raw = nullptr;
    // Count what the block really costs: our header and malloc's own.
    const std::size_t cost = size + sizeof(Block) + 16;
    if (!late && b->live + cost <= b->limit) raw = std::malloc(sizeof(Block) + size);
    if (!raw) {
      // Out of budget (or of memory): leave Gumbo at once. Nothing here
      // owns anything that would need unwinding.
      if (b->escape) std::longjmp(*b->escape, 1);
      std::abort();
    }
    auto* block = static_cast<Block*>(raw);
    block->prev = nullptr;
    block->next = b->head;
    block->size = cost;
    if (b->head) b->head->prev = block;
    b->head = block;
    b->live += cost;
    return block + 1;
  }

  // Unlinks the block and subtracts the cost that allocate recorded for it.
  static void release(void* self, void* pointer) {
    if (!pointer) return;
    auto* b = static_cast<ParseBudget*>(self);
    Block* block = static_cast<Block*>(pointer) - 1;
    if (block->prev) block->prev->next = block->next;
    else b->head = block->next;
    if (block->next) block->next->prev = block->prev;
    b->live -= block->size;
    std::free(block);
  }

  // Frees every live block without Gumbo: after an abandoned parse, and for whatever
  // gumbo_destroy_output leaves behind.
  void releaseAll() {
    while (head) {
      Block* next = head->next;
      std::free(head);
      head = next;
    }
    live = 0;
  }

  GumboOptions options() {
    GumboOptions o = kGumboDefaultOptions;
    o.max_errors = 0;  // parse errors are of no use here and cost memory
    o.allocator = &ParseBudget::allocate;
    o.deallocator = &ParseBudget::release;
    o.userdata = this;
    return o;
  }
};

Document::Document() : budget_(std::make_unique<ParseBudget>()) {}

// The output is destroyed through Gumbo with the same allocator hooks before any remaining blocks
// are freed.
Document::~Document() {
  if (output_) {
    GumboOptions options = budget_->options();
    gumbo_destroy_output(&options, output_);
  }
  if (budget_) budget_->releaseAll();
}

Document::Document(Document&& other) noexcept
    : source_(std::move(other.source_)), budget_(std::move(other.budget_)), output_(other.output_),
      abandoned_(other.abandoned_) {
  other.output_ = nullptr;
}

// output_ is set by parseDocument; a default-built or moved-from Document has none.
const GumboNode* Document::root() const { return output_->document; }

namespace {
// Kept apart from parseDocument so that no C++ object lives in the frame
// that the budget jumps back to.
GumboOutput* guardedParse(ParseBudget* budget, const std::string* source, bool* abandoned) {
  std::jmp_buf escape;
  GumboOptions options = budget->options();
  budget->deadline = std::chrono::steady_clock::now() + kParseTimeLimit;
  // setjmp returns 0 on the first pass; a longjmp from allocate comes back with 1. All blocks are
  // then freed and empty input is parsed, so callers always get a tree.
  if (setjmp(escape) == 0) {
    budget->escape = &escape;
    GumboOutput* output = gumbo_parse_with_options(&options, source->data(), source->size());
    budget->escape = nullptr;
    return output;
  }
  budget->escape = nullptr;
  budget->releaseAll();
  *abandoned = true;
  // escape is cleared, so this parse checks no deadline and cannot jump. live was reset to 0, so
  // it has the whole budget.
  return gumbo_parse_with_options(&options, "", 0);
}
}  // namespace

Document parseDocument(std::string_view html) {
  Document doc;
  // The guarded text is stored in the document, since Gumbo's nodes point into the buffer they
  // were parsed from.
  doc.source_ = boundNesting(html);
  doc.output_ = guardedParse(doc.budget_.get(), &doc.source_, &doc.abandoned_);
  return doc;
}

bool isElement(const GumboNode* node) {
  return node && (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE);
}

bool isTag(const GumboNode* node, GumboTag tag) { return isElement(node) && node->v.element.tag == tag; }

std::string tagName(const GumboNode* node) {
  if (!isElement(node)) return {};
  const GumboElement& e = node->v.element;
  // An unknown tag takes its name from the original source text, lower-cased.
  if (e.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(e.tag);
  GumboStringPiece piece = e.original_tag;
  gumbo_tag_from_original_text(&piece);
  std::string name(piece.data ? piece.data : "", piece.length);
  for (char& c : name) c = lowerChar(c);
  return name;
}

// Returns an empty view for a non-element or a missing attribute; the first match wins.
std::string_view attr(const GumboNode* node, std::string_view name) {
  if (!isElement(node)) return {};
  const GumboVector& attributes = node->v.element.attributes;
  for (unsigned i = 0; i < attributes.length; ++i) {
    auto* a = static_cast<const GumboAttribute*>(attributes.data[i]);
    if (name == a->name) return a->value;
  }
  return {};
}

bool hasAttr(const GumboNode* node, std::string_view name) {
  if (!isElement(node)) return false;
  const GumboVector& attributes = node->v.element.attributes;
  for (unsigned i = 0; i < attributes.length; ++i) {
    if (name == static_cast<const GumboAttribute*>(attributes.data[i])->name) return true;
  }
  return false;
}

// The class attribute is split on white space, and each token is compared exactly and
// case-sensitively.
bool hasClass(const GumboNode* node, std::string_view name) {
  std::string_view classes = attr(node, "class");
  std::size_t i = 0;
  while (i < classes.size()) {
    while (i < classes.size() && isSpace(classes[i])) ++i;
    std::size_t start = i;
    while (i < classes.size() && !isSpace(classes[i])) ++i;
    if (i > start && classes.substr(start, i - start) == name) return true;
  }
  return false;
}

namespace {
const GumboVector* childrenOf(const GumboNode* node) {
  if (node->type == GUMBO_NODE_DOCUMENT) return &node->v.document.children;
  if (isElement(node)) return &node->v.element.children;
  return nullptr;
}
}  // namespace

// Pre-order: fn sees a node before its children. Each stack entry's index counts the children
// already handed to fn.
void visit(const GumboNode* node, const std::function<void(const GumboNode*)>& fn) {
  // An explicit stack: the guard bounds depth, but recursion need not rely on it.
  std::vector<std::pair<const GumboNode*, unsigned>> stack;
  fn(node);
  if (childrenOf(node)) stack.emplace_back(node, 0);
  while (!stack.empty()) {
    auto& [parent, index] = stack.back();
    const GumboVector* children = childrenOf(parent);
    if (index >= children->length) {
      stack.pop_back();
      continue;
    }
    auto* child = static_cast<const GumboNode*>(children->data[index++]);
    fn(child);
    if (childrenOf(child)) stack.emplace_back(child, 0);
  }
}

// Each run of Unicode white space becomes one ASCII space. Leading runs are dropped because out is
// still empty; trailing runs are dropped because no character follows them. "  a  b " gives "a b".
std::string collapseSpace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pendingSpace = false;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t space = unicodeSpaceAt(text, i);
    if (space) {
      pendingSpace = !out.empty();
      i += space;
      continue;
    }
    if (pendingSpace) out += ' ';
    pendingSpace = false;
    out += text[i++];
  }
  return out;
}

std::string trimSpace(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t n = unicodeSpaceAt(text, start);
    if (!n) break;
    start += n;
  }
  std::size_t end = text.size();
  while (end > start) {
    // Step back over one UTF-8 character and test it.
    std::size_t k = end - 1;
    while (k > start && (static_cast<unsigned char>(text[k]) & 0xC0) == 0x80) --k;
    // The character counts as space only if unicodeSpaceAt reports a length reaching exactly to
    // `end`.
    if (unicodeSpaceAt(text, k) != end - k) break;
    end = k;
  }
  return std::string(text.substr(start, end - start));
}

namespace {
// In "\xC3\xA9", the byte at index 1 finds the lead byte 0xC3 one byte back, which claims 2 bytes,
// so it does not start a character. In "a\x80", the 'a' claims only itself, so the stray byte
// counts as a character.
bool startsChar(std::string_view text, std::size_t i) {
  unsigned char c = static_cast<unsigned char>(text[i]);
  if ((c & 0xC0) != 0x80) return true;
  // A continuation byte starts a character only when it is stray: not within
  // three bytes after a lead byte that claims it.
  std::size_t back = 1;
  while (back <= 3 && back <= i) {
    unsigned char p = static_cast<unsigned char>(text[i - back]);
    if ((p & 0xC0) != 0x80) {
      std::size_t len = p >= 0xF0 ? 4 : p >= 0xE0 ? 3 : p >= 0xC0 ? 2 : 1;
      return back >= len;
    }
    ++back;
  }
  return true;
}
}  // namespace

std::size_t charCount(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (startsChar(text, i)) ++n;
  return n;
}

// Cuts only where a character starts, so multi-byte characters are never split; a limit of 0 gives
// "".
std::string firstChars(std::string_view text, std::size_t limit) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (startsChar(text, i)) {
      if (n == limit) return std::string(text.substr(0, i));
      ++n;
    }
  }
  return std::string(text);
}

// Each br becomes a space before the text is collapsed.
std::string plain(const GumboNode* node) {
  std::string text;
  visit(node, [&](const GumboNode* n) {
    if (n->type == GUMBO_NODE_TEXT || n->type == GUMBO_NODE_WHITESPACE || n->type == GUMBO_NODE_CDATA) {
      text += n->v.text.text;
    } else if (isTag(n, GUMBO_TAG_BR)) {
      text += ' ';
    }
  });
  return collapseSpace(text);
}

// Skipped subtrees contribute nothing. A div, p or li adds a line feed on entry and on exit, and
// br adds one. Only the ends are trimmed, so "<p>a</p><p>b</p>" gives "\na\n\nb\n", which trims to
// "a\n\nb".
std::string fragmentText(std::string_view html) {
  Document doc = parseDocument(html);
  std::string out;
  std::vector<std::pair<const GumboNode*, unsigned>> stack;
  auto skipped = [](const GumboNode* n) {
    if (!isElement(n)) return false;
    switch (n->v.element.tag) {
      case GUMBO_TAG_SVG: case GUMBO_TAG_STYLE: case GUMBO_TAG_BUTTON: case GUMBO_TAG_IFRAME:
      case GUMBO_TAG_SCRIPT: case GUMBO_TAG_NOSCRIPT: case GUMBO_TAG_TEMPLATE: case GUMBO_TAG_FIGCAPTION:
        return true;
      default: break;
    }
    if (n->type == GUMBO_NODE_TEMPLATE) return true;
    if (hasAttr(n, "hidden") || attr(n, "aria-hidden") == "true" || hasClass(n, "blind")) return true;
    return false;
  };
  auto blockish = [](const GumboNode* n) {
    return isTag(n, GUMBO_TAG_DIV) || isTag(n, GUMBO_TAG_P) || isTag(n, GUMBO_TAG_LI);
  };
  // Depth-first with an explicit stack; an entry's second member counts the
  // children done, and a line feed closes a div, p or li when it is left.
  const GumboNode* root = doc.root();
  stack.emplace_back(root, 0);
  while (!stack.empty()) {
    auto& [node, index] = stack.back();
    const GumboVector* children = childrenOf(node);
    if (!children || index >= children->length) {
      if (blockish(node)) out += '\n';
      stack.pop_back();
      continue;
    }
    auto* child = static_cast<const GumboNode*>(children->data[index++]);
    if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE || child->type == GUMBO_NODE_CDATA) {
      out += child->v.text.text;
      continue;
    }
    if (!isElement(child) || skipped(child)) continue;
    if (isTag(child, GUMBO_TAG_BR)) {
      out += '\n';
      continue;
    }
    if (blockish(child)) out += '\n';
    stack.emplace_back(child, 0);
  }
  return trimSpace(out);
}

}  // namespace tovel::html
