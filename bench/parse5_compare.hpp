#pragma once
// Comparing our parsers with Node's parse5 on the same bytes, in the same
// run: pages are written to temporary files and bench/parse5-time.mjs prints
// one time in milliseconds per file. Needs TOVEL_SOURCE_DIR defined.

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace tovel::bench {

inline std::string writeTemp(const std::string& prefix, const std::string& name, const std::string& bytes) {
  std::string path = "/tmp/" + prefix + "-" + std::to_string(getpid()) + "-" + name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// parse5's time for each file in milliseconds; empty when Node or parse5 is missing.
inline std::vector<double> parse5Times(const std::vector<std::string>& files) {
  std::string command = "node " + std::string(TOVEL_SOURCE_DIR) + "/bench/parse5-time.mjs";
  for (const auto& f : files) command += " " + f;
  std::vector<double> out;
  if (FILE* p = popen(command.c_str(), "r")) {
    double v;
    while (std::fscanf(p, "%lf", &v) == 1) out.push_back(v);
    pclose(p);
  }
  return out;
}

}  // namespace tovel::bench
