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
#include "tests/fakes/shared_site.hpp"
#include "tests/support/program.hpp"
#include "tests/support/test_server.hpp"


namespace tovel::reading {
namespace {

// Each test starts the built program with no display and reads the start address and host it
// prints; TearDown stops it even after a failed assertion.
class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = testing::startHeadless(TOVELMARRO_EXE);
    // With an empty start, SetUp aborts and the test body does not run.
    ASSERT_FALSE(program_.start.empty()) << "the program did not print its address";
    start_ = program_.start;
    host_ = program_.host;
  }
  void TearDown() override { testing::stopProgram(program_); }

  // Every POST carries a Host and an Origin built from the printed host, together with a JSON
  // content type.
  testing::Reply post(const std::string& path, const std::string& body) {
    return testing::call({.method = "POST", .url = start_ + path, .body = body,
                          .headers = {"Host: " + host_, "Origin: http://" + host_, "Content-Type: application/json"}});
  }

  testing::StartedProgram program_;
  std::string start_, host_;
};

TEST_F(Program, SummaryThenItsVideoByRange) {
  const std::string file = "https://video.pstatic.net/q/301.mp4";
  testing::site().load(
      Json{{"questions", {{"301", {{"title", "산책 영상"},
                                   {"contents", "<p>산책할 때 이렇게 걸어요.</p><video src=\"" + file + "\"></video>"
                                                "<p>다리가 불편한 걸까요?</p>"}}}}},
           {"videos", {{"/q/301.mp4", {{"bytes", 4096}}}}}});

  auto summary = post("summary", R"({"id":"301","dir":"5","title":"산책 영상"})");
  ASSERT_EQ(summary.status, 200) << summary.body;
  EXPECT_EQ(summary.header("content-type"), "application/json; charset=utf-8");
  // A no-store cache-control on the reply is the sign that the program's own request guard ran
  // before the handler.
  EXPECT_EQ(summary.header("cache-control"), "no-store") << "the guard ran";
  Json got = *parseJson(summary.body);
  EXPECT_EQ(got["text"], "산책할 때 이렇게 걸어요. 다리가 불편한 걸까요?");
  EXPECT_EQ(got["body"], "산책할 때 이렇게 걸어요.\n다리가 불편한 걸까요?");
  ASSERT_EQ(got["videos"].size(), 1u);
  const std::string src = got["videos"][0].value("src", "");
  EXPECT_EQ(src, "video-stream/" + videoToken(file));

  // An open-ended range from 4000 on a 4096-byte file covers bytes 4000 to 4095, which is 96
  // bytes; the first byte follows the site's n % 251 fill, so 4000 − 15 × 251 = 235.
  auto video = testing::call({.url = start_ + src, .headers = {"Host: " + host_, "Range: bytes=4000-"}});
  EXPECT_EQ(video.status, 206);
  EXPECT_EQ(video.header("content-range"), "bytes 4000-4095/4096");
  EXPECT_EQ(video.header("content-type"), "video/mp4");
  ASSERT_EQ(video.body.size(), 96u);
  EXPECT_EQ(static_cast<unsigned char>(video.body[0]), 4000 % 251);

  // A body that is not JSON gets 400 and exactly this one-line JSON body, ending in a newline.
  auto refused = post("video-resolve", "not json");
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body, "{\"message\":\"네이버 재생 정보가 없어요. 원문에서 영상을 열어 주세요.\"}\n");
}

}  // namespace
}  // namespace tovel::reading
