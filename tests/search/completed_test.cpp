// GET and POST "completed" on a real loopback server with the data folder on
// a real disk (a fresh XDG configuration folder per test).

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "search/completed.hpp"
#include "tests/support/test_server.hpp"

namespace tovel::search {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh temporary configuration folder through XDG_CONFIG_HOME and the real
// handlers behind a loopback server, so the data folder can be inspected on disk.
class Completed : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp creates the folder and rewrites the X's in place, so the pattern must be a writable
    // array.
    char pattern[] = "/tmp/completed-test-XXXXXX";
    config = mkdtemp(pattern);
    // The previous values are kept so TearDown can restore them; an unset variable is remembered
    // as an empty string.
    savedConfig = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
    savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    // The server already exists at this point, but its handler looks up router on each request, so
    // routes added here apply to every call.
    router.handle("GET", "/completed", handleCompletedList);
    router.handle("POST", "/completed", handleCompletedUpdate);
  }
  void TearDown() override {
    if (savedConfig.empty()) unsetenv("XDG_CONFIG_HOME");
    else setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
    setenv("HOME", savedHome.c_str(), 1);
    fs::remove_all(config);
  }

  testing::Reply get() { return testing::call({.url = server.url("/completed")}); }
  testing::Reply post(const std::string& body) {
    return testing::call({.method = "POST", .url = server.url("/completed"), .body = body});
  }
  // The handlers keep one subfolder per completed id here, as the stray-entry and permission tests
  // show.
  fs::path dir() const { return config / "TovelMarro" / "completed"; }

  // Every path under the configuration folder.
  std::vector<std::string> tree() const {
    std::vector<std::string> out;
    // Paths are made relative and sorted, so two trees compare equal regardless of the order the
    // iterator visits them in.
    for (const auto& e : fs::recursive_directory_iterator(config)) out.push_back(fs::relative(e.path(), config).string());
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path config;
  std::string savedConfig, savedHome;
  http::Router router;
  // Declared after router, so it is built after router and destroyed before it, and the captured
  // this never refers to a missing router.
  testing::TestServer server{[this](http::Request& r, http::ResponseWriter& w) { router.dispatch(r.path(), r, w); }};
};

TEST_F(Completed, AFreshMachineListsNothingThenMarks) {
  auto empty = get();
  EXPECT_EQ(empty.status, 200);
  EXPECT_EQ(empty.body, "[]\n");
  EXPECT_EQ(empty.header("content-type"), "application/json; charset=utf-8");
  // Listing on a fresh machine returns an empty JSON array and creates no folders.
  EXPECT_FALSE(fs::exists(config / "TovelMarro"));  // reading creates nothing

  struct Step {
    std::string body;
    std::string list;
  } steps[] = {
      {R"({"id":"12345","done":true})", R"(["12345"])"},
      {R"({"id":"12345","done":true})", R"(["12345"])"},  // twice is fine
      {R"({"ID":"9","Done":true})", R"(["12345","9"])"},  // name order, names matched loosely
      {R"({"id":"777","done":false})", R"(["12345","9"])"},  // never marked: fine
      {R"({"id":"12345","done":false})", R"(["9"])"},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.body);
    auto reply = post(s.body);
    EXPECT_EQ(reply.status, 204);
    EXPECT_EQ(reply.body, "");
    EXPECT_EQ(get().body, s.list + "\n");
  }
  struct stat info {};
  ASSERT_EQ(stat(dir().c_str(), &info), 0);
  // Every folder level checked, including the id folder itself, is private to its owner (mode
  // 0700).
  EXPECT_EQ(info.st_mode & 0777, 0700);
  ASSERT_EQ(stat((dir() / "9").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700);
  ASSERT_EQ(stat((config / "TovelMarro").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700);
}

// Only folders named by digits within the accepted length are listed; a non-digit name, a 21-digit
// name and a plain file named by digits are all ignored.
TEST_F(Completed, StrayEntriesAreNotReported) {
  fs::create_directories(dir() / "abc");
  fs::create_directories(dir() / "42");
  fs::create_directories(dir() / "123456789012345678901");
  std::ofstream(dir() / "123") << "x";
  EXPECT_EQ(get().body, "[\"42\"]\n");
}

TEST_F(Completed, BadUpdatesChangeNothing) {
  ASSERT_EQ(post(R"({"id":"1","done":true})").status, 204);
  const auto before = tree();
  const std::string message = "{\"message\":\"질문과 완료 상태를 확인해 주세요.\"}\n";
  // Each body gets 400 with the same message and leaves the tree unchanged: non-objects, bad,
  // empty or path-like ids, a missing, null or string done, a numeric id, and a body padded past
  // 1100 bytes.
  const std::string cases[] = {
      "not json",
      "",
      "[]",
      R"({"id":"12a","done":true})",
      R"({"id":"","done":true})",
      R"({"id":"123456789012345678901","done":true})",
      R"({"id":"../1","done":true})",
      R"({"id":"1","done":null})",
      R"({"id":"1"})",
      R"({"id":"1","done":"false"})",
      R"({"id":1,"done":false})",
      R"({"id":"1","done":false,"pad":")" + std::string(1100, 'x') + "\"}",
  };
  for (const auto& body : cases) {
    SCOPED_TRACE(body);
    auto reply = post(body);
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.body, message);
  }
  EXPECT_EQ(tree(), before);
}

TEST_F(Completed, FolderFailuresAre500) {
  // "completed" is a file: it can be neither listed nor written into.
  fs::create_directories(config / "TovelMarro");
  // A file where the completed folder should be makes listing and marking each fail with 500 and
  // their own message.
  std::ofstream(config / "TovelMarro" / "completed") << "x";
  auto list = get();
  EXPECT_EQ(list.status, 500);
  EXPECT_EQ(list.body, "{\"message\":\"답변 완료 기록을 불러오지 못했어요.\"}\n");
  auto mark = post(R"({"id":"5","done":true})");
  EXPECT_EQ(mark.status, 500);
  EXPECT_EQ(mark.body, "{\"message\":\"답변 완료 상태를 저장하지 못했어요. 다시 시도해 주세요.\"}\n");

  // No configuration folder at all.
  unsetenv("XDG_CONFIG_HOME");
  // With neither XDG_CONFIG_HOME nor HOME set there is no folder location, and both calls return
  // the same message.
  unsetenv("HOME");
  EXPECT_EQ(get().body, "{\"message\":\"완료 기록 폴더를 열 수 없어요.\"}\n");
  auto none = post(R"({"id":"5","done":true})");
  EXPECT_EQ(none.status, 500);
  EXPECT_EQ(none.body, "{\"message\":\"완료 기록 폴더를 열 수 없어요.\"}\n");
}

}  // namespace
}  // namespace tovel::search
