// POST "search" on a real loopback server against the fake site: checks,
// the 90-second cache, the gate of 2, and requests that go away.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "search/recent.hpp"
#include "tests/fakes/shared_site.hpp"
#include "tests/support/test_server.hpp"

namespace tovel::search {
namespace {

using testing::site;
using namespace std::chrono;

// Builds one list entry in the shape the fake site takes; every entry sits in directory 7, which
// shows up in a result's link.
Json listItem(const std::string& id, const std::string& title) {
  return {{"id", id}, {"dirId", "7"}, {"title", title}, {"excerpt", "미리보기"}};
}

class SearchEndpoint : public ::testing::Test {
 protected:
  // The cache is emptied through a free function rather than through the service, so entries from
  // an earlier test cannot answer this test's searches.
  void SetUp() override { detail::clearCache(); }

  testing::Reply post(const std::string& body, long timeoutMs = 10000) {
    return testing::call({.method = "POST", .url = server.url("/search"), .body = body,
                          .headers = {"Content-Type: application/json"}, .timeoutMs = timeoutMs});
  }

  // The service reads time only through this lambda, and advance() moves it, so the cache's life
  // and the 48-hour window run on test time. The mutex is there because the server thread reads
  // the clock while the test thread moves it.
  SystemClock::time_point now = SystemClock::now();
  std::mutex clockMu;
  SearchService service{[this] {
    std::lock_guard<std::mutex> guard(clockMu);
    return now;
  }};
  // Declared after service, so it is destroyed first and its serving thread stops before the
  // service it calls goes away.
  testing::TestServer server{[this](http::Request& r, http::ResponseWriter& w) { service.handle(r, w); }};

  void advance(SystemClock::duration d) {
    std::lock_guard<std::mutex> guard(clockMu);
    now += d;
  }
};

TEST_F(SearchEndpoint, BadRequestsGetTheirMessage) {
  site().load(Json::object());
  const std::string body400 = "{\"message\":\"검색 조건을 확인해 주세요.\"}\n";
  const std::string check400 = "{\"message\":\"검색어와 검색 조건을 확인해 주세요.\"}\n";
  std::string korean160, korean161;
  // Each character is three UTF-8 bytes, so 160 of them are 480 bytes and 161 are 483, both far
  // below the body limit: the 161 case fails on its character count. korean161 is then set to
  // exactly one character more than korean160.
  for (int i = 0; i < 161; ++i) (i < 160 ? korean160 : korean161) += "강";
  korean161 = korean160 + "강";
  // Bodies that cannot be read as a search get the shorter message; readable bodies whose values
  // fail the checks, and a bare null, get the message that names query and conditions.
  struct Case {
    std::string name, body, want;
  } cases[] = {
      {"not JSON", "query=강아지", body400},
      {"empty body", "", body400},
      {"an array", "[1]", body400},
      {"query a number", R"({"query":5,"sort":"date","page":1})", body400},
      {"page a string", R"({"query":"a","sort":"date","page":"1"})", body400},
      {"page a fraction", R"({"query":"a","sort":"date","page":1.5})", body400},
      {"over 2048 bytes", R"({"query":"a","sort":"date","page":1,"pad":")" + std::string(2100, 'x') + "\"}", body400},
      {"only spaces", R"({"query":"   ","sort":"date","page":1})", check400},
      {"161 characters", R"({"query":")" + korean161 + R"(","sort":"date","page":1})", check400},
      {"sort in capitals", R"({"query":"a","sort":"DATE","page":1})", check400},
      {"page 0", R"({"query":"a","sort":"date","page":0})", check400},
      {"page 1001", R"({"query":"a","sort":"date","page":1001})", check400},
      {"null", "null", check400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = post(c.body);
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.body, c.want);
    EXPECT_EQ(reply.header("content-type"), "application/json; charset=utf-8");
  }
  // None of the rejected requests reached the fake site.
  EXPECT_EQ(site().stats()["total"], 0);
  // The limits themselves pass.
  site().load({{"lists", Json::array({{{"query", "*"}, {"noResults", true}}})}});
  EXPECT_EQ(post(R"({"query":")" + korean160 + R"(","sort":"none","page":1000})").status, 200);
  // The test expects capitalised field names and an unknown extra field to still give 200.
  EXPECT_EQ(post(R"({"Query":" 강아지 ","SORT":"date","page":1,"extra":true})").status, 200);
}

TEST_F(SearchEndpoint, AnswersConfirmedQuestionsOfTheLast48Hours) {
  // The site writes times relative to the real clock; the service's clock agrees.
  std::int64_t written = duration_cast<milliseconds>((SystemClock::now() - minutes(90)).time_since_epoch()).count();
  // Item 11 is 90 minutes old and kept, item 12 is 49 hours old and falls outside the 48-hour
  // window, and item 13's question fetch gets 429, so it is dropped and counted: one item,
  // unverified 1.
  site().load({{"lists", Json::array({{{"query", "강아지 산책"}, {"sort", "date"}, {"page", 1}, {"more", true},
                                      {"items", Json::array({listItem("11", "첫 질문"), listItem("12", "오래된 질문"),
                                                             listItem("13", "확인 안 됨")})}}})},
               {"questions", {{"11", {{"writeTime", written}, {"dirName", "반려동물"}, {"contents", "<p>본문 &amp; 글</p>"}, {"answerable", true}}},
                              {"12", {{"ageMinutes", 49 * 60}}},
                              {"13", {{"mobileStatus", 429}}}}}});
  // Sets the fixture's clock to real time so the site's relative ages and the service's window
  // agree.
  now = SystemClock::now();
  auto reply = post(R"({"query":"  강아지 산책 ","sort":"date","page":1})");
  ASSERT_EQ(reply.status, 200) << reply.body;
  auto page = parseJson(reply.body);
  ASSERT_TRUE(page.ok());
  ASSERT_EQ((*page)["items"].size(), 1u);
  const Json& q = (*page)["items"][0];
  EXPECT_EQ(q["id"], "11");
  EXPECT_EQ(q["title"], "첫 질문");
  EXPECT_EQ(q["link"], "https://kin.naver.com/qna/detail.naver?dirId=7&docId=11");
  EXPECT_EQ(q["postedAt"], written);
  EXPECT_EQ(q["date"], kstStamp(written));
  // Tags are stripped from the question's contents and the entity is decoded.
  EXPECT_EQ(q["authorText"], "본문 & 글");
  EXPECT_EQ(q["directory"], "반려동물");
  EXPECT_EQ(q["answerable"], true);
  EXPECT_EQ((*page)["more"], true);
  EXPECT_EQ((*page)["unverified"], 1);
  EXPECT_NE(reply.body.find("\\u0026"), std::string::npos);  // reply escaping
  EXPECT_EQ(reply.body.back(), '\n');
  // The list was asked with the trimmed query.
  Json log = site().stats()["log"];
  // The list request carries the trimmed query percent-encoded, with a plus for the inner space.
  EXPECT_NE(log[0]["query"].get<std::string>().find("query=%EA%B0%95%EC%95%84%EC%A7%80+%EC%82%B0%EC%B1%85&"), std::string::npos);
  // An unverified page is never cached: the same search asks the site again.
  post(R"({"query":"강아지 산책","sort":"date","page":1})");
  EXPECT_EQ(site().count("list"), 2);
  EXPECT_EQ(service.cacheSize(), 0u);
}

TEST_F(SearchEndpoint, CachesFor90Seconds) {
  site().load({{"lists", Json::array({{{"query", "강아지"}, {"items", Json::array({listItem("21", "질문")})}}})},
               {"questions", {{"21", {{"ageMinutes", 5}}}}}});
  // The first search costs one list fetch; each step's count below is the running total.
  auto first = post(R"({"query":"강아지","sort":"date","page":1})");
  ASSERT_EQ(first.status, 200);
  struct Step {
    std::string name, body;
    seconds later;
    int lists;  // list fetches so far
  } steps[] = {
      {"same request", R"({"query":"강아지","sort":"date","page":1})", 0s, 1},
      {"the trimmed query shares the entry", R"({"query":" 강아지 ","sort":"date","page":1})", 0s, 1},
      {"another sort does not", R"({"query":"강아지","sort":"none","page":1})", 0s, 2},
      {"another page does not", R"({"query":"강아지","sort":"date","page":2})", 0s, 3},
      {"89 seconds on", R"({"query":"강아지","sort":"date","page":1})", 89s, 3},
      {"90 seconds on", R"({"query":"강아지","sort":"date","page":1})", 1s, 4},
  };
  // Each step moves the clock before posting. A trimmed query shares the entry, while sort and
  // page are part of the key. After 89 seconds the entry still answers; one more second makes it
  // 90 seconds old, so it expires and the fourth list fetch happens.
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    advance(s.later);
    auto reply = post(s.body);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(site().count("list"), s.lists);
  }
  // The refetched page matches the first, since the site data did not change.
  EXPECT_EQ(post(R"({"query":"강아지","sort":"date","page":1})").body, first.body);
}

TEST_F(SearchEndpoint, AnEmptyResultIsCachedAndACachedPageIsReWindowed) {
  site().load({{"lists", Json::array({{{"query", "없는말"}, {"noResults", true}},
                                     {{"query", "오래"}, {"items", Json::array({listItem("31", "곧 48시간")})}}})},
               {"questions", {{"31", {{"ageMinutes", 48 * 60 - 1}}}}}});
  // An empty result is cached too, so the repeat below makes no second list fetch.
  auto empty = post(R"({"query":"없는말","sort":"date","page":1})");
  EXPECT_EQ(empty.body, "{\"items\":[],\"more\":false}\n");
  post(R"({"query":"없는말","sort":"date","page":1})");
  EXPECT_EQ(site().count("list"), 1);

  // Question 31 is one minute short of 48 hours old; 80 seconds later it is 48 hours and 20
  // seconds old.
  auto fresh = post(R"({"query":"오래","sort":"date","page":1})");
  ASSERT_EQ(parseJson(fresh.body)->at("items").size(), 1u);
  advance(seconds(80));  // past the 48-hour mark, inside the cache's life
  auto later = post(R"({"query":"오래","sort":"date","page":1})");
  // The cached page is filtered again against the current time, so the stale item drops out
  // without a new list fetch.
  EXPECT_EQ(later.body, "{\"items\":[],\"more\":false}\n");
  EXPECT_EQ(site().count("list"), 2);
}

TEST_F(SearchEndpoint, SiteFailuresGiveTheirStatusAndMessage) {
  // A reply that breaks off after 100 of its 4000 bytes.
  Json broken = {{"query", "끊김"}, {"html", std::string(4000, 'x')}, {"breakAfter", 100}};
  site().load({{"lists", Json::array({{{"query", "막힘"}, {"status", 403}, {"html", "no"}},
                                     {{"query", "형식"}, {"html", "<html><body>점검</body></html>"}},
                                     {{"query", "오류"}, {"status", 500}, {"html", "x"}},
                                     broken})},
               {"routes", Json::array({{{"host", "kin.naver.com"}, {"path", "/moved"}, {"status", 200}}})}});
  struct Case {
    std::string query;
    int status;
    std::string message;
  } cases[] = {
      {"막힘", 429, std::string(kRefusedMessage)},
      {"형식", 502, std::string(kFormatMessage)},
      {"오류", 502, "네이버가 검색 결과를 보내지 않았어요 (HTTP 500). 잠시 후 다시 시도해 주세요."},
      {"끊김", 502, "검색을 완료하지 못했어요. 다시 시도해 주세요."},
  };
  // A 403 becomes 429 with the refused message, a page without results becomes 502 with the format
  // message, other statuses become 502 naming the code, and a broken transfer becomes 502.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    auto reply = post(R"({"query":")" + c.query + R"(","sort":"date","page":1})");
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.body, writeJson(Json{{"message", c.message}}) + "\n");
  }
  // No failure leaves a cache entry.
  EXPECT_EQ(service.cacheSize(), 0u);
}

TEST_F(SearchEndpoint, AtMostTwoListAndFourQuestionFetchesInFlight) {
  // Six searches of six results each; the 60 ms list delay and 30 ms question delay keep fetches
  // overlapping long enough for the site to count them.
  Json lists = Json::array(), questions = Json::object();
  for (int s = 0; s < 6; ++s) {
    Json items = Json::array();
    for (int i = 0; i < 6; ++i) {
      std::string id = std::to_string(4000 + s * 10 + i);
      items.push_back(listItem(id, "질문 " + id));
      questions[id] = {{"ageMinutes", 30}, {"delayMs", 30}};
    }
    lists.push_back({{"query", "검색" + std::to_string(s)}, {"items", items}, {"delayMs", 60}});
  }
  site().load({{"lists", lists}, {"questions", questions}});
  std::vector<std::thread> clients;
  std::atomic<int> ok{0};
  for (int s = 0; s < 6; ++s) {
    clients.emplace_back([&, s] {
      auto reply = post(R"({"query":"검색)" + std::to_string(s) + R"(","sort":"date","page":1})");
      if (reply.status == 200 && parseJson(reply.body)->at("items").size() == 6) ++ok;
    });
  }
  for (auto& t : clients) t.join();
  EXPECT_EQ(ok, 6);
  EXPECT_EQ(site().count("list"), 6);
  // Six question fetches per search give 36.
  EXPECT_EQ(site().count("mobile"), 36);
  // The list peak must be exactly 2, which shows the gate is both used and kept.
  EXPECT_EQ(site().maxInFlight("list"), 2);
  EXPECT_LE(site().maxInFlight("mobile"), 4);
}

TEST_F(SearchEndpoint, AnAbortedSearchWritesNothingAndTakesNoSlot) {
  // Every list fetch takes 1.5 seconds, so the first two searches hold both slots well past the
  // third client's 300 ms wait.
  site().load({{"lists", Json::array({{{"query", "*"}, {"delayMs", 1500}, {"items", Json::array({listItem("51", "q")})}}})},
               {"questions", {{"51", {{"ageMinutes", 1}}}}}});
  std::thread a([&] { post(R"({"query":"하나","sort":"date","page":1})"); });
  std::thread b([&] { post(R"({"query":"둘","sort":"date","page":1})"); });
  std::this_thread::sleep_for(milliseconds(300));
  // The gate is full; this one waits, and its client gives up.
  auto aborted = post(R"({"query":"셋","sort":"date","page":1})", 300);
  // Status 0 means the client gave up before any reply arrived.
  EXPECT_EQ(aborted.status, 0);
  a.join();
  b.join();
  EXPECT_EQ(site().count("list"), 2);  // the aborted search never reached the site

  // Both slots are free again: two new searches fetch side by side.
  site().resetStats();
  std::thread c([&] { post(R"({"query":"넷","sort":"date","page":1})"); });
  std::thread d([&] { post(R"({"query":"다섯","sort":"date","page":1})"); });
  c.join();
  d.join();
  // A peak of 2 shows that the aborted request left no slot held.
  EXPECT_EQ(site().maxInFlight("list"), 2);
}

TEST_F(SearchEndpoint, ACancelledFetchWritesNothing) {
  // A 3-second list fetch, far past the client's 300 ms timeout.
  site().load({{"lists", Json::array({{{"query", "*"}, {"delayMs", 3000}, {"items", Json::array({listItem("61", "q")})}}})}});
  auto started = Clock::now();
  auto aborted = post(R"({"query":"느림","sort":"date","page":1})", 300);
  EXPECT_EQ(aborted.status, 0);
  // The client returns on its own timeout, not when the fetch ends.
  EXPECT_LT(Clock::now() - started, seconds(2));
  EXPECT_EQ(service.cacheSize(), 0u);
  // The search service gave its slot back: the next request proceeds.
  site().load({{"lists", Json::array({{{"query", "*"}, {"noResults", true}}})}});
  EXPECT_EQ(post(R"({"query":"다음","sort":"date","page":1})").status, 200);
}

}  // namespace
}  // namespace tovel::search
