/*
 * Checks that PageTemplate::parse accepts a page only where its titleTag marker can be filled with
 * escaped text, and that execute writes the given tag into the marker's place.
 */
#include "core/page_template.hpp"

#include <gtest/gtest.h>

namespace tovel {
namespace {

// An empty tag leaves the title exactly as written. A non-empty tag is added after one space, with
// < and > turned into entities so it cannot close the title element.
TEST(PageTemplate, TitleTagIsWrittenAfterOneSpaceAndEscaped) {
  auto page = PageTemplate::parse("<title>지식iN 질문 · 답변 1.18{{titleTag}}</title><p>x</p>");
  ASSERT_TRUE(page.ok());
  struct Case {
    std::string tag, html;
  } cases[] = {
      {"", "<title>지식iN 질문 · 답변 1.18</title><p>x</p>"},
      {"[Tovel-5123]", "<title>지식iN 질문 · 답변 1.18 [Tovel-5123]</title><p>x</p>"},
      {"</title><script>x()</script>",
       "<title>지식iN 질문 · 답변 1.18 &lt;/title&gt;&lt;script&gt;x()&lt;/script&gt;</title><p>x</p>"},
  };
  for (const auto& c : cases) EXPECT_EQ(page->execute(c.tag), c.html) << c.tag;
}

TEST(PageTemplate, AttributeValuesAreEscapedForQuotes) {
  auto page = PageTemplate::parse(R"(<meta content="a{{titleTag}}">)");
  ASSERT_TRUE(page.ok());
  // The double quote becomes &#34;, so the inserted text stays inside the attribute value.
  EXPECT_EQ(page->execute(R"(x" onload="y)"), R"(<meta content="a x&#34; onload=&#34;y">)");
}

// A marker inside a script, a style, a tag's attribute list or a comment fails, and so does any
// marker other than titleTag. An earlier closed script does not block a marker in ordinary text.
TEST(PageTemplate, RefusesMarkersWhereEscapingCannotHelp) {
  const char* bad[] = {
      "<script>var t = '{{titleTag}}';</script>",
      "<style>{{titleTag}}</style>",
      "<div {{titleTag}}>",
      "<!-- {{titleTag}} -->",
      "<p>{{other}}</p>",
  };
  for (const char* html : bad) EXPECT_FALSE(PageTemplate::parse(html).ok()) << html;
  EXPECT_TRUE(PageTemplate::parse("<script>x</script><p>{{titleTag}}</p>").ok());
}

}  // namespace
}  // namespace tovel
