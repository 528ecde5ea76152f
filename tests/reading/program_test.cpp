// The program itself, started as a user would (no display: it prints its
// start address) and pointed at the fake site with the two settings: the
// summary of a question with a video file, then that file streamed by range.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "reading/video.hpp"
#include "tests/reading/site.hpp"
#include "tests/support/test_server.hpp"

extern char** environ;

namespace tovel::reading {
namespace {

class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/reading-program-XXXXXX";
    config_ = mkdtemp(pattern);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string entry = *e;
      if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
          entry.rfind("XDG_CONFIG_HOME=", 0) == 0)
        continue;
      env.push_back(entry);
    }
    env.push_back("XDG_CONFIG_HOME=" + config_.string());
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    int out[2];
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const char* argv[] = {TOVELMARRO_EXE, nullptr};
    ASSERT_EQ(posix_spawn(&pid_, TOVELMARRO_EXE, &actions, nullptr, const_cast<char* const*>(argv), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    ASSERT_EQ(line.rfind("http://127.0.0.1:", 0), 0u) << line;
    start_ = line;
    host_ = line.substr(7, line.find('/', 7) - 7);
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    std::filesystem::remove_all(config_);
  }

  testing::Reply post(const std::string& path, const std::string& body) {
    return testing::call({.method = "POST", .url = start_ + path, .body = body,
                          .headers = {"Host: " + host_, "Origin: http://" + host_, "Content-Type: application/json"}});
  }

  pid_t pid_ = -1;
  std::filesystem::path config_;
  std::string start_, host_;
};

TEST_F(Program, SummaryThenItsVideoByRange) {
  const std::string file = "https://video.pstatic.net/q/301.mp4";
  testing::readingSite().load(
      Json{{"questions", {{"301", {{"title", "산책 영상"},
                                   {"contents", "<p>산책할 때 이렇게 걸어요.</p><video src=\"" + file + "\"></video>"
                                                "<p>다리가 불편한 걸까요?</p>"}}}}},
           {"videos", {{"/q/301.mp4", {{"bytes", 4096}}}}}});

  auto summary = post("summary", R"({"id":"301","dir":"5","title":"산책 영상"})");
  ASSERT_EQ(summary.status, 200) << summary.body;
  EXPECT_EQ(summary.header("content-type"), "application/json; charset=utf-8");
  EXPECT_EQ(summary.header("cache-control"), "no-store") << "the guard ran";
  Json got = *parseJson(summary.body);
  EXPECT_EQ(got["text"], "산책할 때 이렇게 걸어요. 다리가 불편한 걸까요?");
  EXPECT_EQ(got["body"], "산책할 때 이렇게 걸어요.\n다리가 불편한 걸까요?");
  ASSERT_EQ(got["videos"].size(), 1u);
  const std::string src = got["videos"][0].value("src", "");
  EXPECT_EQ(src, "video-stream/" + videoToken(file));

  auto video = testing::call({.url = start_ + src, .headers = {"Host: " + host_, "Range: bytes=4000-"}});
  EXPECT_EQ(video.status, 206);
  EXPECT_EQ(video.header("content-range"), "bytes 4000-4095/4096");
  EXPECT_EQ(video.header("content-type"), "video/mp4");
  ASSERT_EQ(video.body.size(), 96u);
  EXPECT_EQ(static_cast<unsigned char>(video.body[0]), 4000 % 251);

  auto refused = post("video-resolve", "not json");
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body, "{\"message\":\"네이버 재생 정보가 없어요. 원문에서 영상을 열어 주세요.\"}\n");
}

}  // namespace
}  // namespace tovel::reading
