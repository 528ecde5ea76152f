// The search list page: its address, the request checks, the parser, and
// the 48-hour window.

#include <gtest/gtest.h>

#include "search/naver.hpp"

namespace tovel::search {
namespace {

using namespace std::chrono;

// Builds a UTC time point from calendar fields by adding hours and minutes to the start of the
// day, so utc(2025, 3, 10, 0, 0) is midnight UTC, which is 09:00 on the same day in Korea.
SystemClock::time_point utc(int y, unsigned m, unsigned d, int hh, int mm) {
  return sys_days(year_month_day(year(y), month(m), day(d))) + hours(hh) + minutes(mm);
}

// Converts a time point to milliseconds since the epoch, the unit that postedAt and kstStamp use.
std::int64_t millis(SystemClock::time_point t) { return duration_cast<milliseconds>(t.time_since_epoch()).count(); }

// Repeats a Hangul syllable that is three bytes in UTF-8, so korean(160) is 480 bytes. The table
// below puts the query limit between 160 and 161 of these.
std::string korean(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "강";
  return s;
}

// A request passes only with a non-empty query of at most 160 of these syllables, a sort of
// exactly "date" or "none" in lower case, and a page from 1 to 1000 inclusive. Zero, negative and
// 1001 are all rejected.
TEST(SearchRequest, ValidTable) {
  struct Case {
    SearchRequest request;
    bool valid;
  } cases[] = {
      {{"강아지", "date", 1}, true},
      {{"강아지", "none", 1000}, true},
      {{korean(160), "date", 1}, true},
      {{korean(161), "date", 1}, false},
      {{"", "date", 1}, false},
      {{"강아지", "DATE", 1}, false},
      {{"강아지", "", 1}, false},
      {{"강아지", "date", 0}, false},
      {{"강아지", "date", 1001}, false},
      {{"강아지", "date", -1}, false},
  };
  // The message prints the query's byte size rather than the query, because the long Korean
  // queries would flood the output.
  for (const auto& c : cases) EXPECT_EQ(c.request.valid(), c.valid) << c.request.query.size() << " " << c.request.sort << " " << c.request.page;
}

// The URL keeps its keys in alphabetical order and form-encodes the query, with a space as "+" and
// "&", "=", "+", "/" and "?" percent-encoded. The period runs from two days before the Korean date
// to that date, and each date ends with a dot. For example, 00:00 UTC on 10 March is 09:00 KST on
// 10 March, which gives 2025.03.08. to 2025.03.10.
TEST(SearchRequest, URLHasSortedKeysAndAKstPeriod) {
  struct Case {
    SearchRequest request;
    SystemClock::time_point now;
    std::string want;
  } cases[] = {
      // 09:00 KST on 10 March 2025 is 00:00 UTC.
      {{"강아지", "date", 1}, utc(2025, 3, 10, 0, 0),
       "https://kin.naver.com/search/list.naver?page=1&period=2025.03.08.2025.03.10.&query=%EA%B0%95%EC%95%84%EC%A7%80&section=qna&sort=date"},
      // 23:30 UTC on 9 March is already 10 March in Korea.
      {{"a b&c=d+e/?", "none", 12}, utc(2025, 3, 9, 23, 30),
       "https://kin.naver.com/search/list.naver?page=12&period=2025.03.08.2025.03.10.&query=a+b%26c%3Dd%2Be%2F%3F&section=qna&sort=none"},
      // Across a year end.
      {{"x", "date", 2}, utc(2025, 1, 1, 3, 0),
       "https://kin.naver.com/search/list.naver?page=2&period=2024.12.30.2025.01.01.&query=x&section=qna&sort=date"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.request.URL(c.now), c.want);
}

// kstStamp adds nine hours and formats the result as "MM.DD HH:MM". For example, 15:05 UTC on 10
// March crosses midnight and becomes "03.11 00:05".
TEST(Dates, KstStamp) {
  EXPECT_EQ(kstStamp(millis(utc(2025, 3, 10, 0, 0))), "03.10 09:00");
  EXPECT_EQ(kstStamp(millis(utc(2025, 3, 10, 15, 5))), "03.11 00:05");
  EXPECT_EQ(kstStamp(millis(utc(2024, 12, 31, 14, 59))), "12.31 23:59");
}

// recent keeps an item only when its age is at least zero and under 48 hours. Exactly 48 hours is
// dropped, one minute in the future is dropped, and exactly now is kept. A postedAt of 0, the
// epoch, is far older than the window. The kept items stay in their order, and more and unverified
// are copied over unchanged.
TEST(SearchPage, RecentKeepsTheLast48Hours) {
  const auto now = utc(2025, 3, 10, 12, 0);
  // Turns an age into postedAt milliseconds. A negative age lies in the future.
  auto at = [&](SystemClock::duration ago) { return millis(now - ago); };
  SearchPage page;
  page.more = true;
  page.unverified = 2;
  struct Case {
    std::string id;
    std::int64_t postedAt;
    bool kept;
  } cases[] = {
      {"1", at(hours(47) + minutes(59)), true},
      {"2", at(hours(48)), false},
      {"3", at(-minutes(1)), false},
      {"4", at(0min), true},
      {"5", 0, false},
      {"6", at(minutes(5)), true},
  };
  for (const auto& c : cases) page.items.push_back(Question{.id = c.id, .postedAt = c.postedAt});
  SearchPage kept = page.recent(now);
  std::vector<std::string> got, want;
  for (const auto& q : kept.items) got.push_back(q.id);
  for (const auto& c : cases)
    if (c.kept) want.push_back(c.id);
  EXPECT_EQ(got, want);
  EXPECT_TRUE(kept.more);
  EXPECT_EQ(kept.unverified, 2);
}

// Builds one result item shaped like the site's markup: a title anchor whose class includes
// _searchListTitleAnchor, a txt_inline dd holding the date, and a plain dd holding the excerpt.
// The extra markup goes before the dt.
std::string item(const std::string& href, const std::string& title = "제목", const std::string& extra = "") {
  return "<li><dl>" + extra + "<dt><a class=\"_nclicks:kin.txt _searchListTitleAnchor\" href=\"" + href + "\">" + title +
         "</a></dt><dd class=\"txt_inline\">2025.03.10.</dd><dd>미리보기 글</dd></dl></li>";
}

// Wraps items in the ul.basic1 list. The after markup is placed outside the list, where the pager
// links and the no-results text go.
std::string listPage(const std::string& items, const std::string& after = "") {
  return "<!doctype html><html><body><ul class=\"basic1\">" + items + "</ul>" + after + "</body></html>";
}

TEST(ParsePage, ReadsItems) {
  struct Want {
    std::string id, link, title, excerpt, date;
  };
  struct Case {
    std::string name, html;
    std::vector<Want> want;
  } cases[] = {
      {"absolute desktop link, tracking keys dropped",
       listPage(item("https://kin.naver.com/qna/detail.naver?d1id=3&amp;dirId=30101&amp;docId=470001&amp;qb=abc&amp;rank=1",
                     "<b>강아지</b> 산책")),
       {{"470001", "https://kin.naver.com/qna/detail.naver?dirId=30101&docId=470001", "강아지 산책", "미리보기 글", "2025.03.10."}}},
      {"relative link rebuilt in sorted key order",
       listPage(item("/qna/detail.naver?docId=2&amp;dirId=1")),
       {{"2", "https://kin.naver.com/qna/detail.naver?dirId=1&docId=2", "제목", "미리보기 글", "2025.03.10."}}},
      {"no dirId gives only docId",
       listPage(item("/qna/detail.naver?docId=7")),
       {{"7", "https://kin.naver.com/qna/detail.naver?docId=7", "제목", "미리보기 글", "2025.03.10."}}},
      {"other hosts, bad docIds and other paths are left out",
       listPage(item("https://evil.example/qna/detail.naver?docId=1") + item("//evil.example/qna/detail.naver?docId=2") +
                item("/qna/detail.naver?docId=12a") + item("/qna/detail.naver?docId=-5") +
                item("/qna/other.naver?docId=4") + item("ftp://kin.naver.com/qna/detail.naver?docId=5") +
                item("/qna/detail.naver?docId=99999999999999999999") + item("/qna/detail.naver?docId=6")),
       {{"6", "https://kin.naver.com/qna/detail.naver?docId=6", "제목", "미리보기 글", "2025.03.10."}}},
      {"an item without a title is left out",
       listPage(item("/qna/detail.naver?docId=8", "") + item("/qna/detail.naver?docId=9", "둘째")),
       {{"9", "https://kin.naver.com/qna/detail.naver?docId=9", "둘째", "미리보기 글", "2025.03.10."}}},
      {"a date before the anchor still counts",
       listPage("<li><dd class=\"txt_inline\">2025.03.09.</dd><a class=\"_searchListTitleAnchor\" href=\"/qna/detail.naver?docId=3\">t</a>"
                "<dd class=\"\"></dd><dd class=\"\">두번째 dd</dd><dd>셋째</dd></li>"),
       {{"3", "https://kin.naver.com/qna/detail.naver?docId=3", "t", "두번째 dd", "2025.03.09."}}},
      {"a later anchor in one item overwrites",
       listPage("<li><a class=\"_searchListTitleAnchor\" href=\"/qna/detail.naver?docId=1\">a</a>"
                "<a class=\"_searchListTitleAnchor\" href=\"/qna/detail.naver?docId=2&amp;dirId=5\">b</a></li>"),
       {{"2", "https://kin.naver.com/qna/detail.naver?dirId=5&docId=2", "b", "", ""}}},
      {"only direct li children of the list",
       "<ul class=\"basic1\"><div>" + item("/qna/detail.naver?docId=1") + "</div>" + item("/qna/detail.naver?docId=2") + "</ul>",
       {{"2", "https://kin.naver.com/qna/detail.naver?docId=2", "제목", "미리보기 글", "2025.03.10."}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The list page gives only a day-level date, so postedAt stays 0 here. verifyDates fills it in
    // later from the post's detail page.
    auto parsed = parsePage(c.html, 1);
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    ASSERT_EQ(parsed->questions.size(), c.want.size());
    for (std::size_t i = 0; i < c.want.size(); ++i) {
      const Question& q = parsed->questions[i];
      EXPECT_EQ(q.id, c.want[i].id);
      EXPECT_EQ(q.link, c.want[i].link);
      EXPECT_EQ(q.title, c.want[i].title);
      EXPECT_EQ(q.excerpt, c.want[i].excerpt);
      EXPECT_EQ(q.date, c.want[i].date);
      EXPECT_EQ(q.postedAt, 0);
    }
  }
}

// more is true only when the page links to exactly page + 1 on /search/list.naver, whether
// relative or absolute; a link to a farther page does not count. An empty result is accepted only
// when the no-results text is present and there is neither a list with items nor a next link.
// Every other empty or unreadable case is a provider error with status 502 and one shared message,
// including a list whose items all lack valid ids.
TEST(ParsePage, MoreAndEmptyAndUnreadable) {
  const std::string one = item("/qna/detail.naver?docId=1");
  const std::string none = "<p class=\"info_none\">'강아지' 에 대한 검색 결과가 없습니다.</p>";
  const std::string format = std::string(kFormatMessage);
  struct Case {
    std::string name, html;
    int page;
    // When non-zero, this is the expected error status.
    int wantError;  // 0: success
    std::size_t items;
    bool more;
  } cases[] = {
      {"next page link", listPage(one, "<a href=\"/search/list.naver?query=x&amp;page=3\">3</a>"), 2, 0, 1, true},
      {"a farther page link", listPage(one, "<a href=\"/search/list.naver?query=x&amp;page=5\">5</a>"), 2, 0, 1, false},
      {"next link on another path", listPage(one, "<a href=\"/search/other.naver?page=3\">3</a>"), 2, 0, 1, false},
      {"absolute next link", listPage(one, "<a href=\"https://kin.naver.com/search/list.naver?page=2\">2</a>"), 1, 0, 1, true},
      {"honest empty result", "<html><body>" + none + "</body></html>", 1, 0, 0, false},
      {"empty list and no-results text", listPage("", none), 1, 0, 0, false},
      {"no list and no no-results text", "<html><body><p>점검 중</p></body></html>", 1, 502, 0, false},
      {"empty list without the text", listPage(""), 1, 502, 0, false},
      {"no-results text but a list with a next link", listPage("", none + "<a href=\"/search/list.naver?page=2\">2</a>"), 1, 502, 0, false},
      {"only items without ids", listPage(item("/qna/detail.naver?docId=x")), 1, 502, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = parsePage(c.html, c.page);
    if (c.wantError) {
      ASSERT_FALSE(parsed.ok());
      EXPECT_TRUE(isProviderError(parsed.error()));
      EXPECT_EQ(parsed.error().status, c.wantError);
      EXPECT_EQ(parsed.error().message, format);
      continue;
    }
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    EXPECT_EQ(parsed->questions.size(), c.items);
    EXPECT_EQ(parsed->more, c.more);
  }
}

TEST(Records, QuestionJsonLeavesOutEmptyOptionalMembers) {
  Question bare{.id = "1", .title = "t", .link = "l", .excerpt = "e", .date = "d", .postedAt = 5};
  EXPECT_EQ(writeJson(toJson(bare)), R"({"date":"d","excerpt":"e","id":"1","link":"l","postedAt":5,"title":"t"})");
  Question full = bare;
  full.authorText = "<본문>";
  full.directory = "반려동물";
  full.answerable = false;
  Json j = toJson(full);
  EXPECT_EQ(j["answerable"], false);
  EXPECT_EQ(j["directory"], "반려동물");
  EXPECT_EQ(writeJson(j["authorText"]), "\"\\u003c본문\\u003e\"");
  SearchPage page;
  // An empty page writes only items and more. The unverified key appears once it is non-zero.
  EXPECT_EQ(writeJson(toJson(page)), R"({"items":[],"more":false})");
  page.unverified = 1;
  EXPECT_EQ(toJson(page)["unverified"], 1);
}

}  // namespace
}  // namespace tovel::search
