// The program itself, started as a user would (no display: it prints its
// start address) and pointed at the fake site with the two settings.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "core/json.hpp"
#include "tests/fakes/shared_site.hpp"
#include "tests/support/program.hpp"
#include "tests/support/test_server.hpp"


namespace tovel::search {
namespace {

using testing::site;

// Each test starts the built program headless. The program must print its start address, which
// gives the base URL and host for the calls, and it is stopped again after the test.
class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = testing::startHeadless(TOVELMARRO_EXE);
    ASSERT_FALSE(program_.start.empty()) << "the program did not print its address";
    start = program_.start;
    host = program_.host;
  }
  void TearDown() override { testing::stopProgram(program_); }

  // Sends JSON with Host and Origin both set to the program's own host.
  testing::Reply post(const std::string& path, const std::string& body) {
    return testing::call({.method = "POST", .url = start + path, .body = body,
                          .headers = {"Host: " + host, "Origin: http://" + host, "Content-Type: application/json"}});
  }
  testing::Reply get(const std::string& path) {
    return testing::call({.url = start + path, .headers = {"Host: " + host}});
  }

  testing::StartedProgram program_;
  std::string start, host;
};

Json listItem(const std::string& id) { return {{"id", id}, {"dirId", "3"}, {"title", "질문 " + id}}; }

// Four lists of five items are set up. Item 4 of each list is 50 hours old, and in list 0 item
// 9001 has no data, so the first search returns 3 items and 1 unverified.
TEST_F(Program, AnswersSearchesFromTheSiteWithCacheAndBounds) {
  Json lists = Json::array(), questions = Json::object();
  for (int s = 0; s < 4; ++s) {
    Json items = Json::array();
    for (int i = 0; i < 5; ++i) {
      std::string id = std::to_string(9000 + s * 10 + i);
      items.push_back(listItem(id));
      questions[id] = {{"ageMinutes", i == 4 ? 50 * 60 : 20 + i}, {"delayMs", 30}, {"contents", "<p>본문</p>"}};
    }
    if (s == 0) questions["9001"] = {{"mobileHtml", "<html>no data</html>"}};
    lists.push_back({{"query", "찾기" + std::to_string(s)}, {"items", items}, {"delayMs", 50}});
  }
  site().load({{"lists", lists}, {"questions", questions}});

  auto first = post("search", R"({"query":"찾기0","sort":"date","page":1})");
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(first.header("content-type"), "application/json; charset=utf-8");
  auto page = parseJson(first.body);
  ASSERT_TRUE(page.ok());
  EXPECT_EQ((*page)["items"].size(), 3u);  // 9001 unconfirmed, 9004 older than 48 hours
  EXPECT_EQ((*page)["unverified"], 1);
  const Json& q = (*page)["items"][0];
  EXPECT_EQ(q["id"], "9000");
  EXPECT_EQ(q["link"], "https://kin.naver.com/qna/detail.naver?dirId=3&docId=9000");
  std::int64_t postedAt = q["postedAt"];
  auto nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // postedAt should be within 30 seconds of 20 minutes ago, matching the age set for 9000.
  EXPECT_NEAR(static_cast<double>(nowMs - postedAt), 20 * 60000.0, 30000.0);
  // The date in Korean standard time.
  std::time_t kst = static_cast<std::time_t>(postedAt / 1000) + 9 * 3600;
  std::tm parts{};
  gmtime_r(&kst, &parts);
  char want[32];
  std::strftime(want, sizeof want, "%m.%d %H:%M", &parts);
  EXPECT_EQ(q["date"], want);

  // Not cached (unverified), so the repeat asks again; a fully confirmed page is cached.
  post("search", R"({"query":"찾기0","sort":"date","page":1})");
  // The first answer had an unverified item and was not cached, so the repeat fetched the list
  // again.
  EXPECT_EQ(site().count("list"), 2);
  questions["9001"] = {{"ageMinutes", 21}};
  // Reloading the site with 9001 made confirmable resets the counts, so one list fetch follows.
  // The padded query is then answered from the cache, which shows the query is trimmed before
  // lookup.
  site().load({{"lists", lists}, {"questions", questions}});
  ASSERT_EQ(post("search", R"({"query":"찾기0","sort":"date","page":1})").status, 200);
  auto cached = post("search", R"({"query":" 찾기0 ","sort":"date","page":1})");
  EXPECT_EQ(site().count("list"), 1);
  EXPECT_EQ(parseJson(cached.body)->at("items").size(), 4u);

  // Concurrent searches: at most 2 list fetches and 4 question pages at once.
  site().resetStats();
  std::vector<std::thread> clients;
  std::atomic<int> ok{0};
  for (int s = 1; s < 4; ++s) {
    for (int repeat = 0; repeat < 2; ++repeat) {
      clients.emplace_back([&, s, repeat] {
        auto reply = post("search", R"({"query":"찾기)" + std::to_string(s) + R"(","sort":")" +
                                        (repeat ? "none" : "date") + R"(","page":1})");
        if (reply.status == 200) ++ok;
      });
    }
  }
  for (auto& t : clients) t.join();
  EXPECT_EQ(ok, 6);
  EXPECT_EQ(site().count("list"), 6);
  EXPECT_EQ(site().maxInFlight("list"), 2);
  EXPECT_LE(site().maxInFlight("mobile"), 4);

  // Validation messages come through the real program too.
  auto bad = post("search", R"({"query":"","sort":"date","page":1})");
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.body, "{\"message\":\"검색어와 검색 조건을 확인해 주세요.\"}\n");
}

// Marking id 31 done returns 204 and creates a directory for it under the config folder, and later
// listings return it. An id with a non-digit character is rejected with 400.
TEST_F(Program, KeepsCompletedRecordsOnDisk) {
  EXPECT_EQ(get("completed").body, "[]\n");
  EXPECT_EQ(post("completed", R"({"id":"31","done":true})").status, 204);
  EXPECT_TRUE(std::filesystem::is_directory(program_.config / "TovelMarro" / "completed" / "31"));
  EXPECT_EQ(get("completed").body, "[\"31\"]\n");
  EXPECT_EQ(post("completed", R"({"id":"3x","done":true})").status, 400);
}

}  // namespace
}  // namespace tovel::search
