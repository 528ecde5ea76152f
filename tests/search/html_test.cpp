// HTML helpers: the tokenizer, fragmentText, plain, and the nesting guard
// that keeps Gumbo's memory bounded on hostile pages.

#include <gtest/gtest.h>
#include <fstream>

#include "core/html.hpp"

namespace tovel::html {
namespace {

// Renders the token stream compactly: T for text, S for a start tag with name=value attributes and
// a trailing / when self-closing, E for an end tag, C for a comment and D for a doctype.
std::string describe(std::string_view html) {
  Tokenizer tokenizer(html);
  Token t;
  std::string out;
  while (tokenizer.next(t)) {
    switch (t.type) {
      case TokenType::text: out += "T(" + std::string(t.text) + ")"; break;
      case TokenType::startTag:
        out += "S(" + t.name;
        for (const auto& a : t.attributes) out += " " + a.name + "=" + std::string(a.value);
        out += t.selfClosing ? "/)" : ")";
        break;
      case TokenType::endTag: out += "E(" + t.name + ")"; break;
      case TokenType::comment: out += "C(" + std::string(t.text) + ")"; break;
      case TokenType::doctype: out += "D"; break;
    }
  }
  return out;
}

TEST(Tokenizer, SplitsTheCommonShapes) {
  struct Case {
    std::string html, want;
  } cases[] = {
      {"<p class=a>x</p>", "S(p class=a)T(x)E(p)"},
      {"<DIV ID='q' data-x=\"1 2\" hidden>", "S(div id=q data-x=1 2 hidden=)"},
      {"<br/><img src=a.png />", "S(br/)S(img src=a.png/)"},
      {"a < b <3 c", "T(a < b <3 c)"},
      {"<!-- <p> -->x", "C( <p> )T(x)"},
      {"<!doctype html><html>", "DS(html)"},
      {"<script>if (a<b) document.write('</p>')</script>z", "S(script)T(if (a<b) document.write('</p>'))E(script)T(z)"},
      {"<style></style>", "S(style)E(style)"},
      {"<script>never closed", "S(script)T(never closed)"},
      {"<textarea><b>x</b></TEXTAREA >", "S(textarea)T(<b>x</b>)E(textarea)"},
      {"</ p>x", "C( p)T(x)"},
      {"<a href=x", "S(a href=x)"},
      {"<p title='unterminated>", "S(p title=unterminated>)"},
  };
  // Names are lower-cased and a bare attribute has an empty value. A < that cannot start a tag
  // stays text. Script, style and textarea contents stay raw up to their own end tag, whatever its
  // case or trailing space. An end tag starting with a space becomes a comment, and input that
  // ends inside a tag or quote still gives the start tag.
  for (const auto& c : cases) EXPECT_EQ(describe(c.html), c.want) << c.html;
}

TEST(Tokenizer, EveryByteBelongsToOneToken) {
  std::string html = "<!DOCTYPE html><p a=1>t&amp;x<!--c--><script>1<2</script></p><br/>end<";
  Tokenizer tokenizer(html);
  Token t;
  std::string joined;
  while (tokenizer.next(t)) joined += t.raw;
  // raw holds each token's source bytes, so joining them rebuilds the input exactly, down to the
  // trailing lone <.
  EXPECT_EQ(joined, html);
}

TEST(Tokenizer, AttributeValuesDecodeEntities) {
  Tokenizer tokenizer("<a title=\"a&amp;b &#44608;&#x41; &nbsp;\" id=x id=y>");
  Token t;
  ASSERT_TRUE(tokenizer.next(t));
  // Named, decimal and hex references decode to UTF-8, and &nbsp; becomes the two-byte no-break
  // space.
  EXPECT_EQ(t.attr("title"), "a&b 김A \xC2\xA0");
  // For a repeated attribute the first value wins, and the optional flag reports whether the
  // attribute existed at all.
  EXPECT_EQ(t.attr("id"), "x");  // the first of duplicates
  bool found = true;
  EXPECT_EQ(t.attr("missing", &found), "");
  EXPECT_FALSE(found);
}

TEST(FragmentText, KeepsTheBodyAsLines) {
  struct Case {
    std::string html, want;
  } cases[] = {
      {"강아지가<br>밥을 안 먹어요", "강아지가\n밥을 안 먹어요"},
      {"<p>첫 줄</p><p>둘째 줄</p>", "첫 줄\n\n둘째 줄"},
      {"<div>a<div>b</div></div>", "a\nb"},
      {"<ul><li>하나</li><li>둘</li></ul>", "하나\n\n둘"},
      {"보임<span hidden>숨김</span><i aria-hidden=\"true\">x</i><em class=\"x blind\">y</em>", "보임"},
      {"<span aria-hidden=\"false\">보임</span>", "보임"},
      {"a<script>var x=1</script><style>p{}</style><button>버튼</button>b", "ab"},
      {"a<svg><text>그림</text></svg><iframe>f</iframe><noscript>n</noscript><template>t</template>b", "ab"},
      {"<figure><img src=x><figcaption>설명</figcaption></figure>본문", "본문"},
      {"  <p>  공백  </p>  ", "공백"},
      {"&lt;태그&gt; &amp; 기호", "<태그> & 기호"},
      {"<!-- 주석 -->본문", "본문"},
      {"", ""},
  };
  // br and block elements make line breaks, with paragraphs and list items separated by a blank
  // line. Hidden, aria-hidden=true and blind-class elements drop out, as do scripts, styles,
  // buttons, svg, iframes, noscript, template and figures. Outer whitespace is trimmed and
  // entities are decoded.
  for (const auto& c : cases) EXPECT_EQ(fragmentText(c.html), c.want) << c.html;
}

TEST(Plain, CollapsesSpaceAndCountsBreaks) {
  struct Case {
    std::string html, want;
  } cases[] = {
      {"<b>강아지</b> 산책<br>질문", "강아지 산책 질문"},
      {"  a \n\t b\xC2\xA0\xC2\xA0 c  ", "a b c"},
      {"a<br><br>b", "a b"},
      {"\xE3\x80\x80전각 공백\xE3\x80\x80", "전각 공백"},
  };
  for (const auto& c : cases) {
    Document doc = parseDocument(c.html);
    // plain collapses every run of whitespace, including br, no-break and ideographic spaces, into
    // one ASCII space and trims both ends.
    EXPECT_EQ(plain(doc.root()), c.want) << c.html;
  }
}

TEST(HasClass, MatchesWholeNames) {
  Document doc = parseDocument("<ul class=\" basic1\tother\"><li class=basic10>x</li></ul>");
  int lists = 0, items = 0;
  visit(doc.root(), [&](const GumboNode* n) {
    // hasClass splits on any whitespace, tabs included, and compares whole names, so basic10 does
    // not match basic1.
    if (isTag(n, GUMBO_TAG_UL) && hasClass(n, "basic1")) ++lists;
    if (isTag(n, GUMBO_TAG_LI) && hasClass(n, "basic1")) ++items;
  });
  EXPECT_EQ(lists, 1);
  EXPECT_EQ(items, 0);
}

TEST(BoundNesting, LeavesOrdinaryPagesAlone) {
  std::string page = "<!doctype html><html><body>";
  for (int i = 0; i < 300; ++i) page += "<div class=x><p>text <b>bold</b> <a href=#>link</a></p><ul><li>a<li>b</ul></div>";
  page += "</body></html>";
  bool changed = true;
  // Three hundred shallow blocks stay within every bound, so the page comes back unchanged and no
  // change is reported.
  EXPECT_EQ(boundNesting(page, &changed), page);
  EXPECT_FALSE(changed);
}

// A field of /proc/self/status in kB ("VmHWM", "VmRSS").
long statusKilobytes(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
  return -1;
}

// Pages built to make an HTML5 tree builder's memory explode; each must be
// parsed within 256 MiB more than the process had before.
TEST(BoundNesting, KeepsHostilePagesSmall) {
  std::string unclosedDivs;
  for (int i = 0; i < 20000; ++i) unclosedDivs += "<div>";
  std::string formatting;
  for (int i = 0; i < 12; ++i) formatting += "<b id=" + std::to_string(i) + ">";
  for (int i = 0; i < 40000; ++i) formatting += "<div><i id=" + std::to_string(i) + "></div>x";
  std::string tables;
  for (int i = 0; i < 20000; ++i) tables += "<table><tr><td><a>";
  std::string mixed;
  for (int i = 0; i < 30000; ++i) mixed += "<span><font color=" + std::to_string(i % 7) + ">";

  std::string attributes = "<div ";
  for (int i = 0; i < 300000; ++i) attributes += "a" + std::to_string(i) + " ";
  // Hundreds of thousands of attributes on one tag, then a 2,000,000-byte attribute name, then an
  // end tag carrying junk.
  attributes += "><p x=1 " + std::string(2000000, 'y') + "></p " + std::string(1000, 'z') + ">";
  // Up to the 3 MiB cap of a list page: formatting re-opened inside every
  // paragraph, and anchors re-parented around ever deeper blocks.
  std::string paragraphs, anchors;
  // 3u << 20 is 3,145,728 bytes; each loop appends until the page reaches that size.
  for (int i = 0; paragraphs.size() < (3u << 20); ++i) paragraphs += "<p><b id=" + std::to_string(i % 5) + ">x</p>";
  for (int i = 0; anchors.size() < (3u << 20); ++i) anchors += "<a href=" + std::to_string(i) + ">x<div>";
  struct Case {
    const char* name;
    std::string html;
  } cases[] = {{"unclosed divs", unclosedDivs}, {"formatting reopened", formatting},
               {"nested tables", tables}, {"spans and fonts", mixed}, {"attributes by the thousand", attributes},
               {"bold in every paragraph", paragraphs}, {"anchors around blocks", anchors}};
  for (const auto& c : cases) {
    // Reset the peak resident size, then see how far each parse takes it.
    std::ofstream("/proc/self/clear_refs") << "5";
    // Writing 5 to clear_refs resets VmHWM to the current resident size, so VmHWM minus this
    // reading is the peak growth across both parses, in kB; 256 * 1024 kB is 256 MiB.
    long before = statusKilobytes("VmRSS");
    std::string text = fragmentText(c.html);
    Document doc = parseDocument(c.html);
    long grown = statusKilobytes("VmHWM") - before;
    EXPECT_LT(grown, 256 * 1024) << c.name;
    // The tree's size stands for the parser's work: re-opened formatting
    // elements once made these pages take Gumbo many seconds.
    std::size_t elements = 0, attributeCount = 0;
    visit(doc.root(), [&](const GumboNode* n) {
      if (!isElement(n)) return;
      ++elements;
      attributeCount += n->v.element.attributes.length;
    });
    // The element and attribute counts each stay under 150,000 whatever the page's shape.
    EXPECT_LT(elements, 150000u) << c.name;
    EXPECT_LT(attributeCount, 150000u) << c.name;
  }
  bool changed = false;
  // The unclosed-div page does exceed the nesting bound, so this time boundNesting reports a
  // change.
  boundNesting(unclosedDivs, &changed);
  EXPECT_TRUE(changed);
}

TEST(BoundNesting, KeepsTheFirstAttributesOfAnOverfullTag) {
  std::string html = "<a href=\"/first\" class='x'";
  // Attributes past kMaxAttributes are dropped, so the first href wins over the late one, and the
  // stray attribute on the end tag affects neither the element nor its text.
  for (std::size_t i = 2; i < kMaxAttributes + 10; ++i) html += " data-" + std::to_string(i) + "=v";
  html += " href=/late>링크</a x=1>";
  Document doc = parseDocument(html);
  const GumboNode* anchor = nullptr;
  visit(doc.root(), [&](const GumboNode* n) {
    if (isTag(n, GUMBO_TAG_A)) anchor = n;
  });
  ASSERT_NE(anchor, nullptr);
  EXPECT_EQ(attr(anchor, "href"), "/first");
  EXPECT_EQ(attr(anchor, "class"), "x");
  EXPECT_EQ(anchor->v.element.attributes.length, kMaxAttributes);
  EXPECT_EQ(plain(anchor), "링크");
}

TEST(ParseDocument, AnOrdinaryPageIsNotAbandoned) {
  std::string page = "<html><body><ul class=basic1>";
  for (int i = 0; page.size() < (3u << 20); ++i)
    page += "<li><dl><dt><a class=_searchListTitleAnchor href=\"/qna/detail.naver?docId=" + std::to_string(i) +
            "\"><b>제목</b> " + std::to_string(i) + "</a></dt><dd class=txt_inline>2025.03.10.</dd><dd>미리보기</dd></dl></li>";
  // A realistic 3 MiB list page with over ten thousand anchors must be parsed in full and not
  // marked abandoned.
  Document doc = parseDocument(page);
  EXPECT_FALSE(doc.abandoned());
  std::size_t anchors = 0;
  visit(doc.root(), [&](const GumboNode* n) { anchors += isTag(n, GUMBO_TAG_A); });
  EXPECT_GT(anchors, 10000u);
}

TEST(BoundNesting, KeepsTheTextOfDroppedTags) {
  std::string html;
  // Opening elements beyond kMaxOpenElements are removed, but the text inside them survives.
  for (int i = 0; i < kMaxOpenElements + 50; ++i) html += "<div>";
  html += "깊은 글";
  EXPECT_EQ(fragmentText(html), "깊은 글");
}

}  // namespace
}  // namespace tovel::html
