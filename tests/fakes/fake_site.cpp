/*
 * Runs the fake site as a Node child process and talks to it. The constructor spawns node with its
 * stdout on a pipe, then reads the first line as JSON. That line gives the site port, the control
 * port, the connect-to value and the CA file; if it is unusable, the child is stopped and an
 * exception thrown. Every later call goes over plain HTTP to the control port and requires a 200
 * reply. The destructor stops and reaps the child.
 */
#include "tests/fakes/fake_site.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "tests/support/test_server.hpp"

extern char** environ;

namespace tovel::testing {

FakeSite::FakeSite() {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stdout becomes the pipe's write end, and its copy of the read end is closed so
  // that only this process reads.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string script = std::string(TOVEL_SOURCE_DIR) + "/tests/fakes/fake-site.mjs";
  const char* argv[] = {"node", script.c_str(), nullptr};
  int rc = posix_spawnp(&pid_, "node", &actions, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its own write end, so read() sees end of file if the child exits before
  // printing a line, instead of blocking forever.
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    throw std::runtime_error("cannot start node");
  }
  // Reads one byte at a time up to the first newline, so nothing after the address line is
  // consumed; the newline itself is not kept.
  std::string line;
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
  close(out[0]);
  auto info = parseJson(line);
  // Only "port" is checked here; the other three members are read below without a check.
  if (!info.ok() || !info->contains("port")) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    throw std::runtime_error("the fake site did not start: " + line);
  }
  port_ = (*info)["port"].get<int>();
  controlPort_ = (*info)["controlPort"].get<int>();
  connectTo_ = (*info)["connectTo"].get<std::string>();
  caFile_ = (*info)["caFile"].get<std::string>();
}

FakeSite::~FakeSite() {
  // SIGTERM, then a blocking wait, so the child is reaped before the object goes away.
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

void FakeSite::exportSettings() const {
  // The third argument 1 overwrites values already present in the environment.
  setenv("TOVELMARRO_CONNECT_TO", connectTo_.c_str(), 1);
  setenv("TOVELMARRO_CA_FILE", caFile_.c_str(), 1);
}

Json FakeSite::control(const std::string& method, const std::string& path, const std::string& body) const {
  Call call;
  call.method = method;
  call.url = "http://127.0.0.1:" + std::to_string(controlPort_) + path;
  call.body = body;
  call.headers = {"Content-Type: application/json"};
  Reply reply = testing::call(call);
  // Any status other than 200 throws with the path and the reply body. A 200 whose body is not
  // JSON yields a null Json instead.
  if (reply.status != 200) throw std::runtime_error("fake site control " + path + " failed: " + reply.body);
  auto value = parseJson(reply.body);
  return value.ok() ? *value : Json();
}

void FakeSite::load(const Json& scenario) { control("POST", "/scenario", scenario.dump()); }
Json FakeSite::stats() const { return control("GET", "/stats"); }
void FakeSite::resetStats() { control("POST", "/reset"); }

int FakeSite::count(const std::string& kind) const {
  Json s = stats();
  // A kind absent from byKind counts as 0; maxInFlight below reads the same way.
  return s["byKind"].value(kind, 0);
}

int FakeSite::maxInFlight(const std::string& kind) const {
  Json s = stats();
  return s["maxInFlight"].value(kind, 0);
}

}  // namespace tovel::testing
