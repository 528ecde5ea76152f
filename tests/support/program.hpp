#pragma once
// Test support: the real executable started as a user would on a machine
// without a display (it prints its start address and serves), with a
// throwaway configuration folder and the rest of this process's environment
// (so the fake-site settings reach it).

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace tovel::testing {

struct StartedProgram {
  pid_t pid = -1;
  std::filesystem::path config;  // its XDG_CONFIG_HOME
  std::string start;             // "http://127.0.0.1:PORT/<prefix>/"; empty when the start failed
  std::string host;              // "127.0.0.1:PORT"
};

StartedProgram startHeadless(const std::string& executable);
// Ends the program (SIGTERM) and removes its configuration folder.
void stopProgram(StartedProgram& program);

}  // namespace tovel::testing
