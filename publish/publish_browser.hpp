#pragma once
// The dedicated, visible browser of each field: one per field key, with a
// profile folder per account so the site's login is kept between runs. Each
// browser has a home tab for login checks and a fresh form tab per publish.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "core/context.hpp"
#include "core/result.hpp"
#include "publish/cdp.hpp"

namespace tovel::publishing {

// The outside hosts the dedicated browser visits.
struct naverHosts {
  static constexpr std::string_view desktop = "kin.naver.com";
  static constexpr std::string_view mobile = "m.kin.naver.com";
  static constexpr std::string_view portal = "www.naver.com";
  static constexpr std::string_view login = "nid.naver.com";
};

// A tab and the context it lives by: ending the context closes the tab.
struct tab {
  Ctx ctx;
  cdp::Session session;
};

struct brandBrowser {
  std::string account;  // normalised
  tab home;
  std::optional<tab> form;
  std::function<void()> closeHome, closeForm, stop;
  std::unique_ptr<cdp::Browser> process;
  std::filesystem::path profileDir;
};

// The profile folder of an account: cache folder / "TovelMarro" / "naver" /
// field / first 12 bytes of SHA-256 of the normalised account, in hex.
Result<std::filesystem::path> browserProfileDir(std::string_view mode, std::string_view account);

// The launch switches: the product's own, plus resolver rules and trust for
// the test certificate authority when TOVELMARRO_CONNECT_TO and
// TOVELMARRO_CA_FILE are set.
std::vector<std::string> browserArgs(const std::filesystem::path& profileDir);

class browserPool {
 public:
  explicit browserPool(Ctx root) : root_(std::move(root)) {}
  ~browserPool() { closeAll(); }
  // Reuses the field's browser when it belongs to `account` and is alive;
  // otherwise closes it and launches a new one. Used under the publisher's
  // lock only.
  Result<brandBrowser*> forAccount(const std::string& mode, const std::string& account);
  void closeAll();

 private:
  Ctx root_;
  std::map<std::string, std::unique_ptr<brandBrowser>> slots_;
};

// Ends the previous form tab and opens a new one beside the home tab.
Status freshForm(brandBrowser& browser);
// Asks the browser to close (2 s), then ends the form tab, the home tab and
// the process, in this order.
void close(brandBrowser& browser);

// A context derived from the tab's that also ends when the page's request
// ends, and a function that ends it and removes the tie.
struct requestTie {
  tab tied;
  std::function<void()> release;
};
requestTie followRequest(const tab& t, const Ctx& request);

// Waits `duration`, or gives the context's end as soon as it comes.
Status pause(const Ctx& ctx, Clock::duration duration);

// Checks which account is logged in on the portal in `home`; with
// `allowLogin`, brings the login page forward once and waits for the user.
Status verifyAccount(const tab& home, const std::string& account, bool allowLogin,
                     const std::function<void(const std::string&)>& notify);

}  // namespace tovel::publishing
