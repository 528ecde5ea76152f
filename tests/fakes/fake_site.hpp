#pragma once
// Runs the fake question site (fake-site.mjs, Node) for C++ tests: starts it,
// reads its address line, loads scenarios and reads its request counts over
// its plain-HTTP control port. See README.md in this folder.

#include <string>
#include <sys/types.h>

#include "core/json.hpp"

namespace tovel::testing {

class FakeSite {
 public:
  // Starts the site; throws std::runtime_error when it cannot.
  FakeSite();
  ~FakeSite();
  FakeSite(const FakeSite&) = delete;
  FakeSite& operator=(const FakeSite&) = delete;

  int port() const { return port_; }
  int controlPort() const { return controlPort_; }
  // The two settings that point outside-service clients at this site.
  const std::string& connectTo() const { return connectTo_; }
  const std::string& caFile() const { return caFile_; }
  // Sets TOVELMARRO_CONNECT_TO and TOVELMARRO_CA_FILE in this process (for
  // clients made afterwards, and for child processes).
  void exportSettings() const;

  // Replaces the scenario and clears the counts.
  void load(const Json& scenario);
  // {"total", "byKind", "inFlight", "maxInFlight", "log"}.
  Json stats() const;
  void resetStats();
  // Requests of one kind ("list", "mobile", "desktop", "play", "video", "other") so far.
  int count(const std::string& kind) const;
  int maxInFlight(const std::string& kind) const;

 private:
  Json control(const std::string& method, const std::string& path, const std::string& body = "") const;
  pid_t pid_ = -1;
  int port_ = 0, controlPort_ = 0;
  std::string connectTo_, caFile_;
};

}  // namespace tovel::testing
