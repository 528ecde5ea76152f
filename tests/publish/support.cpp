/*
 * Helpers shared by the publish tests. TempDir makes a private folder under /tmp and removes it
 * with all its contents when destroyed. useStandInBrowser and useUserFolders change this process's
 * PATH and XDG folders, which every process spawned afterwards inherits. FakeSite starts the
 * portal script under node, reads a one-line JSON ready message from its stdout, and exports host
 * rules and a certificate file through environment variables that exist only until it is
 * destroyed; set() and state() talk to its control port over HTTP.
 */
#include "tests/publish/support.hpp"

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "tests/support/test_server.hpp"

// Passed to posix_spawnp so node inherits this process's environment.
extern char** environ;

namespace tovel::testsupport {
namespace fs = std::filesystem;

TempDir::TempDir() {
  // mkdtemp rewrites the XXXXXX in the array itself, which is why it is a writable array.
  char pattern[] = "/tmp/tovel-publish-XXXXXX";
  if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

void useStandInBrowser() {
  // Only the first call changes PATH, so fixtures calling it in every SetUp prepend the folder
  // once.
  static bool done = false;
  if (done) return;
  done = true;
  // tests/support is searched first, so programs there take precedence over the same names further
  // down PATH.
  std::string path = std::string(TOVEL_SOURCE_DIR) + "/tests/support:" + (getenv("PATH") ? getenv("PATH") : "");
  setenv("PATH", path.c_str(), 1);
}

void useUserFolders(const fs::path& root) {
  setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
}

FakeSite::FakeSite(const fs::path& dir) {
  int out[2];
  if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string script = std::string(TOVEL_SOURCE_DIR) + "/tests/fakes/portal.mjs";
  std::string folder = dir.string();
  char node[] = "node";
  char* argv[] = {node, script.data(), folder.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "node", &actions, nullptr, argv, environ) != 0) throw std::runtime_error("node failed");
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  pid_ = pid;
  std::string line;
  char c;
  while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(out[0]);
  // A first line that is not JSON aborts with that line in the error.
  auto ready = parseJson(line);
  if (!ready.ok()) throw std::runtime_error("fake site did not start: " + line);
  int https = (*ready)["https"].get<int>();
  control_ = (*ready)["control"].get<int>();
  std::string rules;
  for (const char* host : {"www.naver.com", "nid.naver.com", "kin.naver.com", "m.kin.naver.com"}) {
    if (!rules.empty()) rules += ",";
    rules += std::string(host) + ":443:127.0.0.1:" + std::to_string(https);
  }
  setenv("TOVELMARRO_CONNECT_TO", rules.c_str(), 1);
  setenv("TOVELMARRO_CA_FILE", (*ready)["ca"].get<std::string>().c_str(), 1);
}

FakeSite::~FakeSite() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  // Cleared so later code does not route to a port that is no longer served.
  unsetenv("TOVELMARRO_CONNECT_TO");
  unsetenv("TOVELMARRO_CA_FILE");
}

// POSTs the settings to /scenario on the control port and throws unless it answers 200.
void FakeSite::set(const Json& settings) {
  testing::Call request;
  request.method = "POST";
  request.url = "http://127.0.0.1:" + std::to_string(control_) + "/scenario";
  request.body = settings.dump();
  auto reply = testing::call(request);
  if (reply.status != 200) throw std::runtime_error("fake site refused the scenario");
}

Json FakeSite::state() const {
  testing::Call request;
  request.url = "http://127.0.0.1:" + std::to_string(control_) + "/state";
  auto reply = testing::call(request);
  auto parsed = parseJson(reply.body);
  // A body that does not parse gives an empty Json.
  return parsed.ok() ? *parsed : Json();
}

}  // namespace tovel::testsupport
