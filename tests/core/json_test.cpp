/*
 * Checks the JSON helpers in both directions. decode parses the text with parseJson, reads four
 * members through JsonFields, and turns any member failure into a single "json" error. The first
 * table pins which member names and value types that reading accepts. The second table pins how
 * writeJson escapes markup characters, line separators and invalid UTF-8.
 */
#include "core/json.hpp"

#include <gtest/gtest.h>

namespace tovel {
namespace {

struct Sample {
  std::string query;
  std::string sort;
  int page = 0;
  bool flag = false;
};

// All four reads run before the single ok() check, so one bad member turns the whole decode into
// the "json" error rather than a partly filled Sample.
Result<Sample> decode(std::string_view text) {
  auto json = parseJson(text);
  if (!json.ok()) return json.error();
  Sample s;
  JsonFields in(*json);
  in.read("query", s.query);
  in.read("sort", s.sort);
  in.read("page", s.page);
  in.read("flag", s.flag);
  if (!in.ok()) return makeError("json", "bad member");
  return s;
}

// Names match regardless of case, but an exact match wins over a differently cased one. Unknown
// members and null leave the defaults. A whole-valued 2.0 fills the int, while 2.5, a string, or a
// value beyond int range fails. A non-object top level, trailing text or empty input fails the
// parse.
TEST(JsonFields, LenientNamesStrictTypes) {
  struct Case {
    std::string text;
    bool ok;
    std::string query;
    int page;
  } cases[] = {
      {R"({"query":"a","page":2})", true, "a", 2},
      {R"({"QUERY":"b","Page":3})", true, "b", 3},
      {R"({"Query":"wrong","query":"exact"})", true, "exact", 0},
      {R"({"other":1})", true, "", 0},
      {R"({"query":null})", true, "", 0},
      {R"({"page":2.0})", true, "", 2},
      {R"({"page":2.5})", false, "", 0},
      {R"({"page":"2"})", false, "", 0},
      {R"({"query":5})", false, "", 0},
      {R"({"page":99999999999})", false, "", 0},
      {R"([1,2])", false, "", 0},
      {R"({"query":"a"} x)", false, "", 0},
      {"", false, "", 0},
  };
  for (const auto& c : cases) {
    auto got = decode(c.text);
    EXPECT_EQ(got.ok(), c.ok) << c.text;
    // Member values are compared only when both the result and the case say success, so a failing
    // case checks nothing further.
    if (got.ok() && c.ok) {
      EXPECT_EQ(got->query, c.query) << c.text;
      EXPECT_EQ(got->page, c.page) << c.text;
    }
  }
}

TEST(WriteJson, EscapesMarkupAndLineSeparators) {
  struct Case {
    Json value;
    std::string text;
  } cases[] = {
      {Json{{"m", "<b>&</b>"}}, R"({"m":"\u003cb\u003e\u0026\u003c/b\u003e"})"},
      {Json{{"m", "a\xE2\x80\xA8" "b\xE2\x80\xA9"}}, R"({"m":"a\u2028b\u2029"})"},
      {Json{{"m", "한국어"}}, "{\"m\":\"한국어\"}"},
      {Json{{"m", "bad\xFF"}}, "{\"m\":\"bad\xEF\xBF\xBD\"}"},
  };
  for (const auto& c : cases) EXPECT_EQ(writeJson(c.value), c.text);
}

}  // namespace
}  // namespace tovel
