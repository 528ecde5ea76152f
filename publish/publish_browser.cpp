/*
 * Launches and keeps one visible browser per field key, each run from a profile folder tied to the
 * account, and drives it over the DevTools protocol. browserPool::forAccount reuses a live browser
 * of the same account, or closes it and launches a new one and attaches its first page as the home
 * tab. freshForm opens a form tab whose context is derived from the home tab's. close asks the
 * browser to quit, then ends the form tab, the home tab and the process. verifyAccount loads the
 * portal home in the home tab and polls a page script until it sees an account line or, with login
 * allowed, waits for the user to log in.
 */
#include "publish/publish_browser.hpp"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstdlib>

#include "core/files.hpp"
#include "platform/platform.hpp"
#include "publish/profile.hpp"

namespace tovel::publishing {
namespace fs = std::filesystem;

namespace {

// An unset variable and an empty one both give "", so callers test only for emptiness.
std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// "HOST:PORT:CONNECT_HOST:CONNECT_PORT,..." as the browser's resolver rules.
std::string resolverRules(const std::string& connectTo) {
  std::string rules;
  std::size_t start = 0;
  while (start < connectTo.size()) {
    std::size_t end = connectTo.find(',', start);
    if (end == std::string::npos) end = connectTo.size();
    std::string entry = connectTo.substr(start, end - start);
    start = end + 1;
    std::size_t a = entry.find(':');
    std::size_t b = a == std::string::npos ? a : entry.find(':', a + 1);
    // An entry with fewer than two colons has no connect part and is dropped without notice.
    if (b == std::string::npos) continue;
    if (!rules.empty()) rules += ", ";
    rules += "MAP " + entry.substr(0, b) + " " + entry.substr(b + 1);
  }
  return rules;
}

// Base64 SHA-256 digests of the public keys of every certificate in a PEM file.
std::string spkiHashes(const std::string& pemFile) {
  std::string hashes;
  FILE* file = std::fopen(pemFile.c_str(), "r");
  if (!file) return hashes;
  // Certificates are read until PEM_read_X509 fails, so a missing or non-PEM file gives "" and the
  // caller then adds no trust switch.
  while (X509* cert = PEM_read_X509(file, nullptr, nullptr, nullptr)) {
    unsigned char* der = nullptr;
    // i2d_PUBKEY allocates the DER form of the public key; it is hashed and then freed with the
    // certificate on every round.
    int length = i2d_PUBKEY(X509_get0_pubkey(cert), &der);
    if (length > 0) {
      unsigned char digest[SHA256_DIGEST_LENGTH];
      SHA256(der, static_cast<std::size_t>(length), digest);
      // A 32-byte digest encodes to 44 base64 characters plus a terminating zero, which fits in
      // 64; n excludes the zero.
      unsigned char encoded[64];
      int n = EVP_EncodeBlock(encoded, digest, sizeof digest);
      if (!hashes.empty()) hashes += ",";
      hashes.append(reinterpret_cast<char*>(encoded), static_cast<std::size_t>(n));
    }
    OPENSSL_free(der);
    X509_free(cert);
  }
  std::fclose(file);
  return hashes;
}

std::string homeAddress() { return "https://" + std::string(naverHosts::portal) + "/"; }

std::string loginAddress() {
  std::string home = homeAddress();
  // The home address goes percent-encoded into the url query value, so the login page returns to
  // the portal home; if escaping fails the value is left empty.
  char* escaped = curl_easy_escape(nullptr, home.c_str(), static_cast<int>(home.size()));
  std::string address = "https://" + std::string(naverHosts::login) + "/nidlogin.login?url=" + (escaped ? escaped : "");
  curl_free(escaped);
  return address;
}

// The logged-in account line, "!login" for a login link, or "".
std::string accountScript() {
  // The script gives '' on any other origin. Otherwise it gives the trimmed, lowercased text of
  // the first rendered email line, or "!login" when a rendered link to the login page carries the
  // login label. It gives '' while neither has rendered, and elements with no client rects count
  // as hidden.
  return R"JS((() => {
  if (location.origin !== 'https://)JS" +
         std::string(naverHosts::portal) + R"JS(') return '';
  const rendered = (el) => el.getClientRects().length > 0;
  const line = [...document.querySelectorAll('[class*="MyView-module__desc_email"]')].find(rendered);
  if (line) return (line.innerText || '').trim().toLowerCase();
  const links = [...document.querySelectorAll('a[href*="nidlogin.login"]')];
  if (links.some((a) => rendered(a) && (a.innerText || a.textContent || '').includes('로그인'))) return '!login';
  return '';
})())JS";
}

// Ends a tab's context and closes the tab with it.
tab tabWithin(const Ctx& parent, cdp::Session session) {
  // When the child context ends, its callback closes the page, so cancelling the tab's context
  // both stops work on it and closes it.
  Ctx ctx = parent->child();
  ctx->onDone([session] { cdp::closePage(session); });
  return tab{ctx, std::move(session)};
}

}  // namespace

Result<fs::path> browserProfileDir(std::string_view mode, std::string_view account) {
  auto base = cacheDataDir();
  if (!base.ok()) return base.error();
  // Only the first 12 digest bytes, as 24 hex characters, name the folder, so the account text
  // never appears in the path and one mode and account always map to the same folder.
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(account.data()), account.size(), digest);
  static constexpr char hex[] = "0123456789abcdef";
  std::string name;
  for (int i = 0; i < 12; ++i) {
    name += hex[digest[i] >> 4];
    name += hex[digest[i] & 15];
  }
  return *base / "naver" / std::string(mode) / name;
}

std::vector<std::string> browserArgs(const fs::path& profileDir) {
  std::vector<std::string> args = {"--user-data-dir=" + profileDir.string(), "--no-first-run",
                                   "--no-default-browser-check", "--window-size=1080,850",
                                   "--disable-background-mode"};
  std::string connectTo = env("TOVELMARRO_CONNECT_TO");
  std::string caFile = env("TOVELMARRO_CA_FILE");
  // Resolver rules and the certificate switch are added only when both variables are set. If the
  // file yields no hashes, the rules still go in without the trust switch.
  if (!connectTo.empty() && !caFile.empty()) {
    args.push_back("--host-resolver-rules=" + resolverRules(connectTo));
    std::string hashes = spkiHashes(caFile);
    if (!hashes.empty()) args.push_back("--ignore-certificate-errors-spki-list=" + hashes);
  }
  return args;
}

Result<brandBrowser*> browserPool::forAccount(const std::string& mode, const std::string& account) {
  // Reuse needs the same account, a home context not yet ended and a connection not lost.
  // Otherwise the old browser is closed and erased first, so the mode keeps at most one entry.
  if (auto it = slots_.find(mode); it != slots_.end()) {
    brandBrowser& current = *it->second;
    if (current.account == account && !current.home.ctx->done() && !current.process->connection()->lost())
      return &current;
    close(current);
    slots_.erase(it);
  }
  auto executable = platform::postingBrowser();
  if (!executable.ok()) return makeError("browser", "Microsoft Edge 또는 Chrome을 설치한 후 다시 시도해 주세요.");
  auto profileDir = browserProfileDir(mode, account);
  if (!profileDir.ok()) return profileDir.error();
  // The profile folder must exist before launch.
  if (auto made = makePrivateDirs(*profileDir); !made.ok()) return made.error();

  // Launch and attach failures share this one message.
  const Error launchFailed = makeError(
      "browser", "분야 전용 브라우저를 열지 못했어요. 같은 계정의 다른 프로그램 창이 열려 있다면 닫고 다시 눌러 주세요.");
  cdp::LaunchOptions options{*executable, *profileDir, browserArgs(*profileDir)};
  auto launched = cdp::Browser::launch(root_, options);
  if (!launched.ok()) return launchFailed;
  // Attaching to the first page waits at most 20 seconds; on failure the launched process is
  // stopped so it is not left running.
  auto attachLimit = root_->withTimeout(std::chrono::seconds(20));
  auto first = cdp::attachFirstPage(attachLimit, (*launched)->connection());
  if (!first.ok()) {
    (*launched)->stop();
    return launchFailed;
  }
  auto browser = std::make_unique<brandBrowser>();
  browser->account = account;
  browser->profileDir = *profileDir;
  browser->process = std::move(*launched);
  // The home context ends with the process's root; closing the home tab's
  // context does not close the browser's last tab (the browser would quit).
  browser->home = tab{root_->child(), *first};
  // The closures hold a raw pointer. The pool calls close() before dropping an entry, in
  // forAccount and closeAll, so they run while the object is still owned.
  brandBrowser* raw = browser.get();
  browser->closeHome = [raw] { raw->home.ctx->cancel(); };
  browser->closeForm = [raw] {
    // With no form tab this does nothing.
    if (raw->form) raw->form->ctx->cancel();
  };
  browser->stop = [raw] { raw->process->stop(); };
  slots_[mode] = std::move(browser);
  return raw;
}

// Also run by the destructor, so every browser left in the pool is closed.
void browserPool::closeAll() {
  for (auto& [mode, browser] : slots_) close(*browser);
  slots_.clear();
}

Status freshForm(brandBrowser& browser) {
  // Cancelling the old form context closes its page through the callback set in tabWithin; the
  // optional is then emptied.
  browser.closeForm();
  browser.form.reset();
  // Opening is bounded by 20 seconds on a context derived from the home tab's. If it fails,
  // browser.form stays empty.
  auto limit = browser.home.ctx->withTimeout(std::chrono::seconds(20));
  auto opened = cdp::openPage(limit, browser.process->connection());
  if (!opened.ok()) return opened.error();
  browser.form = tabWithin(browser.home.ctx, *opened);
  return Status::success();
}

void close(brandBrowser& browser) {
  auto connection = browser.process->connection();
  // Browser.close is sent only over a live connection, with its own 2-second limit on a root
  // context, so it is still attempted after the pool's contexts have ended; its result is ignored.
  if (!connection->lost()) connection->call(Context::root()->withTimeout(std::chrono::seconds(2)), "Browser.close");
  browser.closeForm();
  browser.closeHome();
  browser.stop();
}

requestTie followRequest(const tab& t, const Ctx& request) {
  Ctx tied = t.ctx->child();
  // The tied context is cancelled when the request ends. An id of 0 makes the code cancel it at
  // once and skip removal later.
  auto id = request->onDone([tied] { tied->cancel(); });
  if (id == 0) tied->cancel();
  // release cancels the tied context and removes the callback, so a longer-lived request keeps no
  // reference to it.
  return requestTie{tab{tied, t.session}, [tied, request, id] {
                      tied->cancel();
                      if (id) request->removeCallback(id);
                    }};
}

Status pause(const Ctx& ctx, Clock::duration duration) {
  // sleepFor returns false when the context ends before the duration; contextError reports why.
  if (!ctx->sleepFor(duration)) return cdp::contextError(ctx);
  return Status::success();
}

Status verifyAccount(const tab& home, const std::string& account, bool allowLogin,
                     const std::function<void(const std::string&)>& notify) {
  if (auto loaded = cdp::navigate(home.ctx, home.session, homeAddress()); !loaded.ok()) return loaded;
  const std::string script = accountScript();
  bool askedToLogin = false;
  std::string found;
  // The script is polled every 400 ms. A failed or non-string evaluation reads as "" and is tried
  // again.
  for (;;) {
    auto value = cdp::evaluate(home.ctx, home.session, script);
    std::string text = value.ok() && value->is_string() ? value->get<std::string>() : "";
    if (!text.empty() && text != "!login") {
      found = text;
      break;
    }
    if (text == "!login") {
      if (!allowLogin) return makeError("login", "네이버 로그인 상태가 바뀌어 등록을 멈췄어요.");
      // Notifying, bringing the tab forward and moving to the login page happen once; later polls
      // only wait for the account line.
      if (!askedToLogin) {
        askedToLogin = true;
        notify("분야 전용 창에서 " + account + " 아이디로 로그인하세요. 로그인 후 선택한 답변 한 건이 게시됩니다.");
        if (auto front = cdp::bringToFront(home.ctx, home.session); !front.ok()) return front;
        if (auto moved = cdp::navigate(home.ctx, home.session, loginAddress()); !moved.ok()) return moved;
      }
    }
    // Any end of the home context, such as a timeout, stops the wait with a login error.
    if (!pause(home.ctx, std::chrono::milliseconds(400)).ok())
      return makeError("login", "네이버 홈에서 로그인 아이디를 확인하지 못해 게시를 멈췄어요. 전용 창의 로그인 상태를 확인해 주세요.");
  }
  // The shown line is passed through accountID before comparing, since the header keeps `account`
  // normalised.
  if (accountID(found) == account) return Status::success();
  return makeError("login", "분야 전용 창에 로그인한 아이디가 " + account +
                                "와 달라요. 열린 네이버 창에서 계정을 바꾼 뒤 다시 게시해 주세요.");
}

}  // namespace tovel::publishing
