/*
 * Starts the executable as a child process with its own temporary configuration folder and a copy
 * of this process's environment minus display variables, then takes the first line it prints as
 * its start address. stopProgram ends the child and deletes the folder; call it even when start is
 * empty, because the child may still be running.
 */
#include "tests/support/program.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

extern char** environ;

namespace tovel::testing {

StartedProgram startHeadless(const std::string& executable) {
  StartedProgram program;
  char pattern[] = "/tmp/tovel-program-XXXXXX";
  if (!::mkdtemp(pattern)) return program;
  program.config = pattern;

  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    // Display variables are dropped so the child starts headless, and XDG_CONFIG_HOME is left out
    // here because it is replaced by the temporary folder below.
    if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
        entry.rfind("XDG_CONFIG_HOME=", 0) == 0)
      continue;
    env.push_back(entry);
  }
  env.push_back("XDG_CONFIG_HOME=" + program.config.string());
  std::vector<char*> envp;
  // envp points into the strings held by env, so env must stay alive until posix_spawn returns.
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  int out[2];
  if (::pipe(out) != 0) return program;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string exe = executable;
  char* argv[] = {exe.data(), nullptr};
  int spawned = posix_spawn(&program.pid, exe.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    program.pid = -1;
    ::close(out[0]);
    return program;
  }
  std::string line;
  char c;
  while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(out[0]);
  if (line.rfind("http://127.0.0.1:", 0) != 0) return program;
  program.start = line;
  program.host = line.substr(7, line.find('/', 7) - 7);
  return program;
}

void stopProgram(StartedProgram& program) {
  if (program.pid > 0) {
    ::kill(program.pid, SIGTERM);
    ::waitpid(program.pid, nullptr, 0);
    // Reset so a second call does not signal or wait on the same pid again.
    program.pid = -1;
  }
  if (!program.config.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(program.config, ignored);
  }
}

}  // namespace tovel::testing
