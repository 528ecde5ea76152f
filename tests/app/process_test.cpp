// The real executable, started as a user would on a machine without a
// display: it prints its address, serves the page and ends by itself.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <thread>

#include "tests/support/test_server.hpp"

extern char** environ;

namespace tovel {
namespace {

using namespace std::chrono_literals;
using testing::call;
using testing::Call;

struct Process {
  pid_t pid = -1;
  int out = -1;
  int err = -1;
  std::string address;  // the first line printed
  std::string origin, prefix, host;

  ~Process() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    if (out >= 0) ::close(out);
    if (err >= 0) ::close(err);
  }

  // Waits for the exit; the status, or -1 when it did not end in time.
  int waitExit(std::chrono::milliseconds limit) {
    auto until = Clock::now() + limit;
    while (Clock::now() < until) {
      int status = 0;
      pid_t r = ::waitpid(pid, &status, WNOHANG);
      if (r == pid) {
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(10ms);
    }
    return -1;
  }

  std::string readErr() {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(err, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    return text;
  }
};

// Starts the program with `env` (plus PATH/HOME as given) and reads its first line.
std::unique_ptr<Process> start(std::vector<std::string> env, bool readAddress = true) {
  auto p = std::make_unique<Process>();
  int outPipe[2], errPipe[2];
  EXPECT_EQ(::pipe(outPipe), 0);
  EXPECT_EQ(::pipe(errPipe), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  posix_spawn_file_actions_addclose(&actions, outPipe[0]);
  posix_spawn_file_actions_addclose(&actions, errPipe[0]);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string bin = TOVELMARRO_BIN;
  char* argv[] = {bin.data(), nullptr};
  EXPECT_EQ(posix_spawn(&p->pid, bin.c_str(), &actions, nullptr, argv, envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  p->out = outPipe[0];
  p->err = errPipe[0];
  if (!readAddress) return p;
  std::string line;
  char c;
  pollfd pf{p->out, POLLIN, 0};
  while (line.find('\n') == std::string::npos && ::poll(&pf, 1, 3000) > 0 && ::read(p->out, &c, 1) == 1) line += c;
  if (!line.empty() && line.back() == '\n') line.pop_back();
  p->address = line;
  std::smatch m;
  static const std::regex shape("^(http://(127\\.0\\.0\\.1:[0-9]+))(/[0-9a-f]{48}/)$");
  if (std::regex_match(line, m, shape)) {
    p->origin = m[1];
    p->host = m[2];
    p->prefix = m[3];
  }
  return p;
}

std::vector<std::string> headlessEnv() {
  // No display: the program prints its address instead of opening a window.
  return {"PATH=/usr/bin:/bin", "HOME=/tmp/tovel-process-home", "XDG_CONFIG_HOME=/tmp/tovel-process-home/config"};
}

testing::Reply getPage(const Process& p, const std::string& path = "") {
  return call(Call{"GET", p.origin + p.prefix + path, "", {"Host: " + p.host}});
}

TEST(Process, PrintsItsAddressAndServesTheIndexPage) {
  auto p = start(headlessEnv());
  ASSERT_FALSE(p->prefix.empty()) << "first line: " << p->address;
  auto page = getPage(*p);
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.header("content-type"), "text/html; charset=utf-8");
  // Opened without application mode: no title tag and no trailing space.
  EXPECT_NE(page.body.find("<title>지식iN 질문 · 답변 1.18</title>"), std::string::npos);
  EXPECT_EQ(getPage(*p, "window.js").header("content-type"), "text/javascript; charset=utf-8");
  EXPECT_EQ(getPage(*p, "nothing-here.js").status, 404);
  EXPECT_EQ(getPage(*p, "../index.html").status, 404);
  EXPECT_EQ(getPage(*p, "%2e%2e/x").status, 404);
  // Only under the prefix.
  EXPECT_EQ(call(Call{"GET", p->origin + "/", "", {"Host: " + p->host}}).status, 404);
  EXPECT_EQ(call(Call{"GET", p->origin + "/window.js", "", {"Host: " + p->host}}).status, 404);
  // The right prefix under another name for the same address is refused.
  std::string port = p->host.substr(p->host.find(':') + 1);
  EXPECT_EQ(call(Call{"GET", p->origin + p->prefix, "", {"Host: localhost:" + port}}).status, 403);
}

TEST(Process, TwoStartsGetDifferentPortsAndPrefixes) {
  auto first = start(headlessEnv());
  auto second = start(headlessEnv());
  ASSERT_FALSE(first->prefix.empty());
  ASSERT_FALSE(second->prefix.empty());
  EXPECT_NE(first->host, second->host);
  EXPECT_NE(first->prefix, second->prefix);
  // The first start's path on the second start's address is not found.
  auto crossed = call(Call{"GET", second->origin + first->prefix, "", {"Host: " + second->host}});
  EXPECT_EQ(crossed.status, 404);
}

TEST(Process, EndsFourSecondsAfterAPageWhoseStreamNeverConnected) {
  auto p = start(headlessEnv());
  ASSERT_FALSE(p->prefix.empty());
  auto loadedAt = Clock::now();
  ASSERT_EQ(getPage(*p).status, 200);
  int status = p->waitExit(8000ms);
  auto took = Clock::now() - loadedAt;
  EXPECT_EQ(status, 0);
  EXPECT_GE(took, 3800ms);
  EXPECT_LT(took, 5500ms);
}

TEST(Process, LivesWhileAStreamIsOpenAndEndsAfterTheCloseGrace) {
  auto p = start(headlessEnv());
  ASSERT_FALSE(p->prefix.empty());
  ASSERT_EQ(getPage(*p).status, 200);
  std::atomic<bool> streamDone{false};
  Clock::time_point streamEnd;
  std::thread stream([&] {
    // The stream stays open for 5 s (past the 4 s load grace), then hangs up.
    call(Call{"GET", p->origin + p->prefix + "live", "", {"Host: " + p->host}, 5000});
    streamEnd = Clock::now();
    streamDone = true;
  });
  EXPECT_EQ(p->waitExit(4500ms), -1) << "ended while a page was open";
  stream.join();
  int status = p->waitExit(4000ms);
  EXPECT_EQ(status, 0);
  auto after = Clock::now() - streamEnd;
  EXPECT_LT(after, 3000ms);
}

TEST(Process, FailedStartShowsTheMessageAndExitsOne) {
  // A display is claimed but no browser and no opener can be found.
  auto p = start({"PATH=/nonexistent", "HOME=/tmp/tovel-process-home", "DISPLAY=:97"}, false);
  int status = p->waitExit(5000ms);
  EXPECT_EQ(status, 1);
  std::string err = p->readErr();
  EXPECT_NE(err.find("창을 열지 못했습니다.\n"), std::string::npos) << err;
}

}  // namespace
}  // namespace tovel
