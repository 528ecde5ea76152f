#pragma once
// Shared pieces of the publishing tests: temporary folders, the stand-in
// browser on PATH, and the fake portal and question site (Node.js, HTTPS on
// loopback with a test certificate authority).

#include <filesystem>
#include <string>

#include "core/json.hpp"

namespace tovel::testsupport {

// A fresh folder under /tmp, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Puts the stand-in `chromium` of tests/support first on PATH (once).
void useStandInBrowser();

// Points the configuration and cache folders at `root`/config and `root`/cache.
void useUserFolders(const std::filesystem::path& root);

// The fake portal, login page and mobile answer pages. Starting it sets
// TOVELMARRO_CONNECT_TO and TOVELMARRO_CA_FILE for this process.
class FakeSite {
 public:
  explicit FakeSite(const std::filesystem::path& dir);
  ~FakeSite();
  // POST /scenario on the control port: merges `settings` into the scenario.
  void set(const Json& settings);
  // GET /state: what the site saw (register requests, logins, answers).
  Json state() const;
  int pid() const { return pid_; }

 private:
  int pid_ = 0;
  int control_ = 0;
};

}  // namespace tovel::testsupport
