// Post details: reading the mobile page's "__NEXT_DATA__", the detail cache,
// the semaphore of 4, and the date check of a whole page.

#include <gtest/gtest.h>

#include "search/recent.hpp"
#include "tests/fakes/shared_site.hpp"

namespace tovel::search {
namespace {

using testing::site;
using namespace std::chrono;

// Serializes the data as the site does, turning "</" into "<\/" so that a "</script>" inside the
// content cannot close the script tag. JSON reads "\/" back as "/", so the parsed value is
// unchanged. The before markup goes into the head.
std::string page(const Json& nextData, const std::string& before = "") {
  // As the site writes it: "</" escaped so the script cannot end early.
  std::string json;
  for (char c : nextData.dump()) {
    if (c == '/' && !json.empty() && json.back() == '<') json += '\\';
    json += c;
  }
  return "<html><head>" + before + "</head><body><div id=__next></div><script id=\"__NEXT_DATA__\" type=\"application/json\">" +
         json + "</script></body></html>";
}

// Nests the query list under props.pageProps.dehydratedState.queries.
Json withQueries(Json queries) {
  return {{"props", {{"pageProps", {{"dehydratedState", {{"queries", queries}}}}}}}};
}

// Places a question under state.data.detail.question, the shape that readPostInfo searches each
// query entry for.
Json entry(Json question) { return {{"state", {{"data", {{"detail", {{"question", question}}}}}}}}; }

// readPostInfo looks through the first __NEXT_DATA__ script, whose id must match exactly, for a
// question whose docId is an integer equal to the requested id. It skips entries of other shapes
// and other docIds, and it matches member names regardless of case. A string or float docId, a
// zero or missing writeTime, or an absent or broken script all fail with the same
// kNoWriteTimeMessage.
TEST(ReadPostInfo, FindsTheQuestion) {
  const Json good = {{"docId", 101}, {"writeTime", 1741564800000}, {"dirName", "반려동물"}, {"answerable", true},
                     {"contents", "<p>안녕하세요</p><p>강아지가   밥을<br>안 먹어요</p>"}};
  // merge_patch removes a key set to null, so patching writeTime with nullptr deletes that member.
  auto with = [&](Json patch) {
    Json q = good;
    q.merge_patch(patch);
    return q;
  };
  const std::string noTime = std::string(kNoWriteTimeMessage);
  struct Case {
    std::string name, html;
    bool ok;
  } cases[] = {
      {"the question", page(withQueries({entry(good)})), true},
      {"another docId first, the right one second", page(withQueries({entry(with({{"docId", 7}})), entry(good)})), true},
      {"other data entries skipped", page(withQueries({Json{{"state", {{"data", 5}}}}, Json{{"state", {{"data", {{"x", 1}}}}}}, entry(good)})), true},
      {"member names without regard to case", page({{"Props", {{"pageprops", {{"DehydratedState", {{"queries", {entry(good)}}}}}}}}}), true},
      {"docId as a string", page(withQueries({entry(with({{"docId", "101"}}))})), false},
      {"docId as a float", page(withQueries({entry(with({{"docId", 101.5}}))})), false},
      {"writeTime zero", page(withQueries({entry(with({{"writeTime", 0}}))})), false},
      {"writeTime missing", page(withQueries({entry(with({{"writeTime", nullptr}}))})), false},
      {"no script", "<html><body><script>{}</script></body></html>", false},
      {"empty script", "<script id=\"__NEXT_DATA__\"></script>", false},
      {"not JSON", "<script id=\"__NEXT_DATA__\">{not json</script>", false},
      {"queries not a list", page({{"props", {{"pageProps", {{"dehydratedState", {{"queries", 3}}}}}}}}), false},
      {"only the first script counts", page({{"x", 1}}) + page(withQueries({entry(good)})), false},
      {"id must be exact", "<script data-id=\"__NEXT_DATA__\">" + withQueries({entry(good)}).dump() + "</script>", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto info = readPostInfo(c.html, "101");
    ASSERT_EQ(info.ok(), c.ok) << (info.ok() ? "" : info.error().message);
    if (!c.ok) {
      EXPECT_EQ(info.error().message, noTime);
      continue;
    }
    EXPECT_EQ(info->id, 101);
    EXPECT_EQ(info->written, 1741564800000);
    EXPECT_EQ(info->directory, "반려동물");
    EXPECT_EQ(info->answerable, std::optional<bool>(true));
    // fullBody turns each paragraph break into a blank line and each br into a newline, and keeps
    // the inner spacing. contents joins everything into one line and collapses each run of
    // whitespace to a single space.
    EXPECT_EQ(info->fullBody, "안녕하세요\n\n강아지가   밥을\n안 먹어요");
    EXPECT_EQ(info->contents, "안녕하세요 강아지가 밥을 안 먹어요");
  }
}

// A null answerable reads as absent, while false is kept. Contents that are not a string give an
// empty body. A script element inside the contents is removed along with its text, and a stray
// closing tag is dropped.
TEST(ReadPostInfo, OptionalMembers) {
  const Json base = {{"docId", 5}, {"writeTime", 1}};
  struct Case {
    std::string name;
    Json patch;
    std::optional<bool> answerable;
    std::string body;
  } cases[] = {
      {"answerable null is absent", {{"answerable", nullptr}}, std::nullopt, ""},
      {"answerable false stays", {{"answerable", false}}, false, ""},
      {"contents not a string is no body", {{"contents", 12}}, std::nullopt, ""},
      {"contents with a script in it", {{"contents", "본문<script>x()</script></script>"}}, std::nullopt, "본문"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json q = base;
    q.merge_patch(c.patch);
    // merge_patch would delete a null member, so the explicit null is put back to test how null is
    // read.
    if (c.patch.contains("answerable") && c.patch["answerable"].is_null()) q["answerable"] = nullptr;
    auto info = readPostInfo(page(withQueries({entry(q)})), "5");
    ASSERT_TRUE(info.ok()) << info.error().message;
    EXPECT_EQ(info->answerable, c.answerable);
    EXPECT_EQ(info->fullBody, c.body);
  }
}

// contents is cut at 12000 characters, which here is 36000 bytes because each syllable is three
// bytes. fullBody is not cut.
TEST(ReadPostInfo, CutsContentsAt12000Characters) {
  std::string body;
  for (int i = 0; i < 13000; ++i) body += "가";
  auto info = readPostInfo(page(withQueries({entry({{"docId", 5}, {"writeTime", 1}, {"contents", body}})})), "5");
  ASSERT_TRUE(info.ok());
  EXPECT_EQ(info->contents.size(), 12000u * 3);
  EXPECT_EQ(info->fullBody.size(), 13000u * 3);
}

std::int64_t ago(minutes m) {
  return duration_cast<milliseconds>((SystemClock::now() - m).time_since_epoch()).count();
}

// lookupPost takes dirId and docId from the link. With dirId 7 and id 500, it fetches
// /qna/dirs/7/docs/500.
Question listed(const std::string& id, const std::string& dirId = "7") {
  return Question{.id = id, .title = "t", .link = "https://kin.naver.com/qna/detail.naver?dirId=" + dirId + "&docId=" + id};
}

// Each test starts with an empty detail cache and the clock hook reset, so that entries and fixed
// clocks do not carry over from one test to the next.
class Details : public ::testing::Test {
 protected:
  void SetUp() override {
    detail::clearCache();
    detail::setClock(nullptr);
  }
  void TearDown() override { detail::setClock(nullptr); }
};

// A cached entry is served while less than 300 seconds old. At 299 seconds the mobile page is not
// fetched again; at 300 seconds it is. The test clock is the lambda's captured now, which moves
// forward.
TEST_F(Details, LookupPostCachesForFiveMinutes) {
  site().load({{"questions", {{"500", {{"ageMinutes", 10}, {"contents", "<p>본문</p>"}}}}}});
  SystemClock::time_point now = SystemClock::now();
  detail::setClock([&] { return now; });
  ASSERT_TRUE(lookupPost(Context::root(), listed("500")).ok());
  ASSERT_TRUE(lookupPost(Context::root(), listed("500")).ok());
  EXPECT_EQ(site().count("mobile"), 1);
  now += seconds(299);
  ASSERT_TRUE(lookupPost(Context::root(), listed("500")).ok());
  EXPECT_EQ(site().count("mobile"), 1);
  now += seconds(1);
  auto info = lookupPost(Context::root(), listed("500"));
  ASSERT_TRUE(info.ok());
  EXPECT_EQ(site().count("mobile"), 2);
  EXPECT_EQ(info->fullBody, "본문");
  EXPECT_EQ(site().stats()["log"][0]["path"], "/qna/dirs/7/docs/500");
}

// A 403 from the site becomes kRefusedMessage with status 429. A page without the data becomes
// kNoWriteTimeMessage with status 0. A 404 becomes a 502 message that names the HTTP code. A link
// without dirId, a non-digit dirId, or a 21-digit docId fails with kBadNumberMessage before any
// request is made.
TEST_F(Details, LookupPostFailures) {
  site().load({{"questions", {{"600", {{"mobileStatus", 403}}}, {"601", {{"mobileHtml", "<html>no data</html>"}}}}}});
  struct Case {
    Question question;
    std::string message;
    int status;
  } cases[] = {
      {listed("600"), std::string(kRefusedMessage), 429},
      {listed("601"), std::string(kNoWriteTimeMessage), 0},
      {listed("602"), "네이버가 검색 결과를 보내지 않았어요 (HTTP 404). 잠시 후 다시 시도해 주세요.", 502},
      {Question{.id = "603", .link = "https://kin.naver.com/qna/detail.naver?docId=603"}, std::string(kBadNumberMessage), 0},
      {listed("604", "12a"), std::string(kBadNumberMessage), 0},
      {listed("123456789012345678901"), std::string(kBadNumberMessage), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.question.id);
    auto info = lookupPost(Context::root(), c.question);
    ASSERT_FALSE(info.ok());
    EXPECT_EQ(info.error().message, c.message);
    EXPECT_EQ(info.error().status, c.status);
  }
  // Only 600, 601 and 602 reached the site.
  EXPECT_EQ(site().count("mobile"), 3);  // the bad numbers were never asked
  // Failures are not cached.
  ASSERT_FALSE(lookupPost(Context::root(), listed("601")).ok());
  EXPECT_EQ(site().count("mobile"), 4);
  // The repeated failure fetched again, and nothing entered the cache.
  EXPECT_EQ(detail::cacheSize(), 0u);
}

// A body of this size is not cached, so the second lookup fetches the page again.
TEST_F(Details, LargeBodiesAreNotCached) {
  std::string big(70000, 'a');
  site().load({{"questions", {{"700", {{"contents", big}}}}}});
  ASSERT_TRUE(lookupPost(Context::root(), listed("700")).ok());
  ASSERT_TRUE(lookupPost(Context::root(), listed("700")).ok());
  EXPECT_EQ(site().count("mobile"), 2);
}

// After 520 distinct successful lookups, the cache holds kCacheLimit entries or one fewer.
// Eviction may leave it one below the limit.
TEST_F(Details, TheCacheStaysBelow512) {
  Json questions = Json::object();
  for (int i = 0; i < 520; ++i) questions[std::to_string(1000 + i)] = Json::object();
  site().load({{"questions", questions}});
  for (int i = 0; i < 520; ++i) ASSERT_TRUE(lookupPost(Context::root(), listed(std::to_string(1000 + i))).ok());
  EXPECT_LE(detail::cacheSize(), detail::kCacheLimit);
  EXPECT_GE(detail::cacheSize(), detail::kCacheLimit - 1);
}

// Twenty slow fetches run at most four at a time, and the delay ensures that four are reached.
// Item 2003 fails, so unverified becomes 1 and the item is dropped. Item 2004 is confirmed but 49
// hours old, so it is dropped without counting as unverified. The 18 that remain keep their order,
// which shifts indexes: items[3] is 2005 and items[4] is 2006. Each kept item gets its body text,
// its directory, postedAt, and date set to kstStamp(postedAt). answerable is set only when the
// page gives it.
TEST_F(Details, VerifyDatesFillsCountsAndBoundsFetches) {
  Json questions = Json::object();
  SearchPage page;
  for (int i = 0; i < 20; ++i) {
    std::string id = std::to_string(2000 + i);
    Json q = {{"ageMinutes", 60 + i}, {"dirName", "반려동물"}, {"contents", "<p>본문 " + id + "</p>"}, {"delayMs", 40}};
    if (i == 3) q = {{"mobileStatus", 500}};
    if (i == 4) q["ageMinutes"] = 49 * 60;  // confirmed, but too old
    if (i == 5) q["answerable"] = false;
    questions[id] = q;
    page.items.push_back(listed(id));
  }
  page.more = true;
  site().load({{"questions", questions}});
  SearchPage out = verifyDates(Context::root(), page);
  EXPECT_EQ(site().count("mobile"), 20);
  EXPECT_LE(site().maxInFlight("mobile"), 4);
  EXPECT_EQ(site().maxInFlight("mobile"), 4);
  EXPECT_EQ(out.unverified, 1);
  EXPECT_TRUE(out.more);
  ASSERT_EQ(out.items.size(), 18u);
  EXPECT_EQ(out.items[0].id, "2000");
  EXPECT_EQ(out.items[0].authorText, "본문 2000");
  EXPECT_EQ(out.items[0].directory, "반려동물");
  EXPECT_GT(out.items[0].postedAt, 0);
  EXPECT_EQ(out.items[0].date, kstStamp(out.items[0].postedAt));
  EXPECT_FALSE(out.items[0].answerable.has_value());
  EXPECT_EQ(out.items[4].id, "2006");  // 2003 unverified, 2004 too old
  EXPECT_EQ(out.items[3].answerable, std::optional<bool>(false));
}

// With a 300 ms deadline and 3-second fetches, the four fetches holding slots are cut off and the
// four waiting for a slot are cancelled. All eight count as unverified, and the call returns well
// before any fetch would finish.
TEST_F(Details, ACancelledWaitForASlotCountsAsUnverified) {
  Json questions = Json::object();
  SearchPage page;
  for (int i = 0; i < 8; ++i) {
    std::string id = std::to_string(3000 + i);
    questions[id] = {{"delayMs", 3000}};
    page.items.push_back(listed(id));
  }
  site().load({{"questions", questions}});
  Ctx ctx = Context::root()->withTimeout(milliseconds(300));
  auto started = Clock::now();
  SearchPage out = verifyDates(ctx, page);
  EXPECT_LT(Clock::now() - started, seconds(2));
  EXPECT_EQ(out.unverified, 8);
  EXPECT_TRUE(out.items.empty());
  EXPECT_EQ(site().count("mobile"), 4);  // the other four never got a slot
}

}  // namespace
}  // namespace tovel::search
