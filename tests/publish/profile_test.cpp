// Answer profiles: paths, reading with defaults and the former greeting,
// the endpoint's limits and replies, and whole-file saving.

#include "publish/profile.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "core/files.hpp"
#include "tests/publish/support.hpp"
#include "tests/support/test_server.hpp"

namespace tovel::publishing {
namespace {
namespace fs = std::filesystem;
using testsupport::TempDir;

// Builds the strings used to reach length limits, such as 160 Hangul characters (480 bytes in
// UTF-8) or 81 ASCII letters.
std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// Creates missing parent folders first, so a case can write where no folder exists yet.
void writeFile(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

TEST(AccountID, NormalisesForComparison) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"dogwriter", "dogwriter"},
      {"  DogWriter \t", "dogwriter"},
      {"DogWriter@NAVER.COM", "dogwriter"},
      {"dogwriter@naver.com", "dogwriter"},
      {"@naver.com", "@naver.com"},  // not longer than the suffix
      {"a@naver.com", "a"},
      {"dogwriter@gmail.com", "dogwriter@gmail.com"},
      {"dog@naver.com@naver.com", "dog@naver.com"},
  };
  for (const auto& c : cases) EXPECT_EQ(accountID(c.in), c.want) << c.in;
}

// Paths resolve under the config folder set by useUserFolders. The empty and "dog" modes share
// profile.json with the dog greeting, while "jobs" has its own file and greeting. Matching is
// exact, so a capital letter or a trailing space is refused with the field message.
TEST(ProfilePath, FieldKeys) {
  TempDir dir;
  testsupport::useUserFolders(dir.path());
  struct Case {
    std::string mode, file, greeting;
  } cases[] = {
      {"", "profile.json", std::string(kDogGreeting)},
      {"dog", "profile.json", std::string(kDogGreeting)},
      {"jobs", "jobs-profile.json", std::string(kJobsGreeting)},
  };
  for (const auto& c : cases) {
    auto location = profilePath(c.mode);
    ASSERT_TRUE(location.ok()) << c.mode;
    EXPECT_EQ(location->path, dir.path() / "config" / "TovelMarro" / c.file);
    EXPECT_EQ(location->defaults.account, "");
    EXPECT_EQ(location->defaults.intro, c.greeting);
  }
  for (std::string bad : {"cat", "Dog", "jobs "}) {
    auto location = profilePath(bad);
    ASSERT_FALSE(location.ok()) << bad;
    EXPECT_EQ(location.error().message, "답변 분야를 확인해 주세요.");
  }
}

// Every case passes the dog defaults. A missing file reads as success with those defaults, and
// member names match regardless of case with extra members ignored. A trimmed intro equal to the
// former greeting becomes the dog greeting in profile.json but stays as written in
// jobs-profile.json. Broken text, a wrong type or a non-object fails, yet value still holds the
// defaults.
TEST(ReadProfile, DefaultsMigrationAndDamage) {
  TempDir dir;
  profile dogDefaults{"", std::string(kDogGreeting)};
  const fs::path dogFile = dir.path() / "profile.json";
  const fs::path jobsFile = dir.path() / "jobs-profile.json";
  struct Case {
    fs::path file;
    std::optional<std::string> content;
    bool ok;
    std::string account, intro;
  } cases[] = {
      {dogFile, std::nullopt, true, "", std::string(kDogGreeting)},
      {dogFile, R"({"ACCOUNT":"Kim","extra":1})", true, "Kim", std::string(kDogGreeting)},
      {dogFile, R"({"account":"kim","intro":"  안녕하세요. 강아지 옷 브랜드 루미온입니다. "})", true, "kim",
       std::string(kDogGreeting)},
      // The former greeting is only the dog field's.
      {jobsFile, R"({"intro":"안녕하세요. 강아지 옷 브랜드 루미온입니다."})", true, "",
       "안녕하세요. 강아지 옷 브랜드 루미온입니다."},
      {dogFile, R"({"account":"kim",)", false, "", std::string(kDogGreeting)},
      {dogFile, R"({"account":7})", false, "", std::string(kDogGreeting)},
      {dogFile, R"([1,2])", false, "", std::string(kDogGreeting)},
  };
  for (const auto& c : cases) {
    // Removing first means a case without content reads a missing file, not the previous case's
    // file.
    fs::remove(c.file);
    if (c.content) writeFile(c.file, *c.content);
    auto read = readProfile(c.file, dogDefaults);
    EXPECT_EQ(read.status.ok(), c.ok) << c.content.value_or("(none)");
    EXPECT_EQ(read.value.account, c.account) << c.content.value_or("(none)");
    EXPECT_EQ(read.value.intro, c.intro) << c.content.value_or("(none)");
  }
}

// Every test gets a fresh temp user folder and its own server running serveProfile, so saved files
// never carry over between tests.
class ProfileEndpoint : public ::testing::Test {
 protected:
  void SetUp() override { testsupport::useUserFolders(dir_.path()); }
  // The folder where profiles are saved, as profilePath builds it under the config root.
  fs::path data() const { return dir_.path() / "config" / "TovelMarro"; }
  testing::Reply get(const std::string& query) {
    return testing::call({"GET", server_.url("/profile" + query), "", {}, 10000});
  }
  testing::Reply post(const std::string& query, const std::string& body) {
    return testing::call({"POST", server_.url("/profile" + query), body, {"Content-Type: application/json"}, 10000});
  }
  TempDir dir_;
  testing::TestServer server_{[](http::Request& r, http::ResponseWriter& w) { serveProfile(r, w); }};
};

// An unknown mode answers 400 with the path message. Unparsable JSON, a wrong type or a 5000
// character intro give the input message. An account with a space or tab, an account over 80
// characters, a blank intro or an intro over 160 characters give the account and greeting message.
// Example: 160 '가' pass and 161 fail, so the limit counts characters, not bytes. Accepted values
// come back trimmed, and a missing intro takes the field's greeting.
TEST_F(ProfileEndpoint, Replies) {
  const std::string intro160 = repeat("가", 160);
  struct Case {
    std::string method, query, body;
    long status;
    std::string reply;
  } cases[] = {
      {"GET", "?mode=jobs", "", 200, R"({"account":"","intro":"안녕하세요 일자리 구인구직 새솔링 입니다"})"},
      {"GET", "", "", 200, R"({"account":"","intro":")" + std::string(kDogGreeting) + R"("})"},
      {"GET", "?mode=cat", "", 400, R"({"message":"프로필 경로와 분야를 확인해 주세요."})"},
      {"POST", "?mode=cat", R"({"account":"a"})", 400, R"({"message":"프로필 경로와 분야를 확인해 주세요."})"},
      {"POST", "", "not json", 400, R"({"message":"프로필 입력을 확인해 주세요."})"},
      {"POST", "", R"({"account":5})", 400, R"({"message":"프로필 입력을 확인해 주세요."})"},
      {"POST", "", R"({"account":"a","intro":")" + repeat("x", 5000) + R"("})", 400,
       R"({"message":"프로필 입력을 확인해 주세요."})"},
      {"POST", "", R"({"account":"dog writer","intro":"hi"})", 400,
       R"({"message":"아이디와 첫 인사(160자 이내)를 확인해 주세요."})"},
      {"POST", "", R"({"account":"a\tb","intro":"hi"})", 400,
       R"({"message":"아이디와 첫 인사(160자 이내)를 확인해 주세요."})"},
      {"POST", "", R"({"account":")" + repeat("a", 81) + R"(","intro":"hi"})", 400,
       R"({"message":"아이디와 첫 인사(160자 이내)를 확인해 주세요."})"},
      {"POST", "", R"({"account":"a","intro":"   "})", 400,
       R"({"message":"아이디와 첫 인사(160자 이내)를 확인해 주세요."})"},
      {"POST", "", R"({"account":"a","intro":")" + intro160 + R"(가"})", 400,
       R"({"message":"아이디와 첫 인사(160자 이내)를 확인해 주세요."})"},
      {"POST", "", R"({"account":"  Kim ","intro":")" + intro160 + R"("})", 200,
       R"({"account":"Kim","intro":")" + intro160 + R"("})"},
      {"POST", "?mode=dog", R"({"account":"","intro":" 반가워요 "})", 200, R"({"account":"","intro":"반가워요"})"},
      {"POST", "?mode=jobs", R"({"account":")" + repeat("a", 80) + R"("})", 200,
       R"({"account":")" + repeat("a", 80) + R"(","intro":"안녕하세요 일자리 구인구직 새솔링 입니다"})"},
  };
  // Every reply, error or success, is JSON with a trailing newline and the UTF-8 JSON content
  // type.
  for (const auto& c : cases) {
    auto reply = c.method == "GET" ? get(c.query) : post(c.query, c.body);
    EXPECT_EQ(reply.status, c.status) << c.method << " " << c.query << " " << c.body.substr(0, 60);
    EXPECT_EQ(reply.body, c.reply + "\n") << c.method << " " << c.query << " " << c.body.substr(0, 60);
    EXPECT_EQ(reply.header("content-type"), "application/json; charset=utf-8");
  }
}

// Saving the jobs field writes only jobs-profile.json, as compact JSON with a newline. It leaves
// profile.json absent, makes the folder owner-only, and a later GET reads the same text back.
TEST_F(ProfileEndpoint, SavedFileReadsBackAndOnlyItsField) {
  ASSERT_EQ(post("?mode=jobs", R"({"account":"JobsWriter","intro":"새 인사"})").status, 200);
  auto file = readWholeFile(data() / "jobs-profile.json");
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(*file, "{\"account\":\"JobsWriter\",\"intro\":\"새 인사\"}\n");
  EXPECT_FALSE(fs::exists(data() / "profile.json"));
  // Masking with perms::all compares only the permission bits; owner_all is 0700.
  EXPECT_EQ((fs::status(data()).permissions() & fs::perms::all), fs::perms::owner_all);
  EXPECT_EQ(get("?mode=jobs").body, "{\"account\":\"JobsWriter\",\"intro\":\"새 인사\"}\n");
  // No temporary file is left beside it.
  for (const auto& entry : fs::directory_iterator(data()))
    EXPECT_TRUE(entry.path().filename() == "jobs-profile.json") << entry.path();
}

// A damaged file makes GET answer 500, but a POST still succeeds and replaces it, after which GET
// answers 200 again.
TEST_F(ProfileEndpoint, DamagedFileFailsReadAndSavingRepairsIt) {
  writeFile(data() / "profile.json", "{broken");
  auto read = get("");
  EXPECT_EQ(read.status, 500);
  EXPECT_EQ(read.body, "{\"message\":\"프로필을 읽지 못했어요.\"}\n");
  ASSERT_EQ(post("", R"({"account":"kim"})").status, 200);
  EXPECT_EQ(get("").status, 200);
}

// A plain file named TovelMarro where the folder should be makes the save fail with 500 and the
// device message.
TEST_F(ProfileEndpoint, FileInPlaceOfTheFolderAnswers500) {
  fs::create_directories(data().parent_path());
  writeFile(data().parent_path() / "TovelMarro", "not a folder");
  auto reply = post("", R"({"account":"kim"})");
  EXPECT_EQ(reply.status, 500);
  EXPECT_EQ(reply.body, "{\"message\":\"이 기기에 프로필을 저장하지 못했어요.\"}\n");
}

// A process killed while it saves never leaves a partial profile: the file
// is always one whole version, old or new.
TEST(SaveProfile, KilledDuringSaveLeavesAWholeFile) {
  TempDir dir;
  const fs::path file = dir.path() / "profile.json";
  // Both intros are 150 characters, inside the 160 limit, and differ in every character, so a
  // mixed file could not match either version.
  const std::string oldIntro = repeat("옛", 150), newIntro = repeat("새", 150);
  // Starts from a whole old version, so a readable file exists before any kill.
  ASSERT_TRUE(saveProfile(dir.path(), file, "old", oldIntro).ok());
  bool sawLeftover = false;
  // Up to 40 rounds, stopping as soon as a kill leaves a temporary file, which shows the kill
  // landed mid-save.
  for (int round = 0; round < 40 && !sawLeftover; ++round) {
    int watch = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // IN_MODIFY on the folder reports writes into any file inside it together with that file's
    // name, which is how the temporary file is spotted.
    inotify_add_watch(watch, dir.path().c_str(), IN_MODIFY);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child saves forever, alternating the old and new versions, until it is killed.
    if (child == 0) {
      for (int i = 0;; ++i) saveProfile(dir.path(), file, i % 2 ? "new" : "old", i % 2 ? newIntro : oldIntro);
    }
    // Kill on the first write into a temporary file: the save is then
    // between writing and renaming.
    char events[4096];
    for (bool killed = false; !killed;) {
      ssize_t n = read(watch, events, sizeof events);
      ASSERT_GT(n, 0);
      // Each record is an inotify_event followed by len name bytes, so p advances by both.
      // profile.json does not match the "profile-" prefix.
      for (char* p = events; p < events + n;) {
        auto* event = reinterpret_cast<inotify_event*>(p);
        if (event->len && std::string(event->name).rfind("profile-", 0) == 0) killed = true;
        p += sizeof(inotify_event) + event->len;
      }
      // SIGKILL gives the child no chance to finish the save or clean up.
      if (killed) kill(child, SIGKILL);
    }
    int status = 0;
    waitpid(child, &status, 0);
    close(watch);

    // A distinct default means a missing file would read as neither version and fail the check
    // below.
    auto read = readProfile(file, profile{"", "default"});
    ASSERT_TRUE(read.status.ok()) << "round " << round;
    EXPECT_TRUE((read.value.account == "old" && read.value.intro == oldIntro) ||
                (read.value.account == "new" && read.value.intro == newIntro));
    // Any other entry must be named profile-…tmp and be longer than 12 characters. The prefix and
    // ".tmp" already take 8 + 4 = 12, so something must stand between them. It is counted and
    // removed so the next round starts clean.
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      std::string name = entry.path().filename().string();
      if (name != "profile.json") {
        EXPECT_TRUE(name.rfind("profile-", 0) == 0 && name.size() > 12 && name.substr(name.size() - 4) == ".tmp") << name;
        sawLeftover = true;
        fs::remove(entry.path());
      }
    }
  }
  // Fails when no round caught a save between writing and renaming, since the check above then saw
  // no interrupted save.
  EXPECT_TRUE(sawLeftover) << "no kill landed between writing and renaming";
}

}  // namespace
}  // namespace tovel::publishing
