/*
 * Sends HTTP requests through libcurl, one pooled multi-and-easy handle pair per request, and
 * follows redirects itself so that every hop is checked. `perform` runs a loop with one pass per
 * hop: it takes a handle from `Shared`, configures it, and polls it until the transfer finishes,
 * the context ends or a deadline passes; then it returns the handle to the pool and decides
 * whether to stop or continue. `Hop`'s callbacks parse the reply's head and body as curl delivers
 * them, cap the body size, and pass the final reply to a stream handler when there is one.
 * `Shared` holds the idle pool under a mutex, a DNS and TLS-session share with one lock per data
 * kind, and the connect-to and CA settings read from the environment once, at construction.
 */
#include "core/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

namespace tovel::http {
namespace {

// At most this many handle pairs stay idle; `give` frees the least recently used pair beyond it.
constexpr std::size_t kPooledHandles = 16;
// A redirect reply's own body is kept only this far; nobody reads it.
constexpr std::size_t kRedirectBodyCap = 64 * 1024;

// `call_once` runs curl's global init exactly once, however many clients are built and on whatever
// threads.
void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// ASCII-only lowering; any other byte, such as UTF-8 in a host name, passes through unchanged.
std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return text;
}

// Returns the part lower-cased, so schemes and hosts compare directly; it is empty when curl
// cannot parse the URL or the URL lacks the part.
std::string urlPart(std::string_view url, CURLUPart part) {
  CURLU* handle = curl_url();
  std::string out;
  if (curl_url_set(handle, CURLUPART_URL, std::string(url).c_str(), 0) == CURLUE_OK) {
    char* value = nullptr;
    if (curl_url_get(handle, part, &value, 0) == CURLUE_OK && value) {
      out = lower(value);
      curl_free(value);
    }
  }
  curl_url_cleanup(handle);
  return out;
}

// An unopenable file gives an empty string, which the constructor treats the same as no extra
// bundle.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Any end reason other than the deadline is reported as a cancellation.
Error contextError(const Ctx& ctx) {
  if (ctx->reason() == EndReason::deadline) return makeError(std::string(kErrDeadline), "context deadline exceeded");
  return makeError(std::string(kErrCanceled), "context canceled");
}

bool schemeAllowed(std::string_view url, bool allowHttp) {
  std::string scheme = urlScheme(url);
  return scheme == "https" || (allowHttp && scheme == "http");
}

}  // namespace

bool isContextEnd(const Error& error) { return error.kind == kErrCanceled || error.kind == kErrDeadline; }

std::string urlHost(std::string_view url) { return urlPart(url, CURLUPART_HOST); }
std::string urlScheme(std::string_view url) { return urlPart(url, CURLUPART_SCHEME); }

// What every call of one client shares: idle handles (each multi handle keeps
// its own connection cache, so reusing the handle reuses its connections), a
// DNS and TLS-session share, and the two test settings.
struct HttpClient::Shared {
  // A multi handle paired with one easy handle; `host` lets `take` prefer a pair that may still
  // hold a connection to that host.
  struct Handle {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    std::string host;  // the host its last request went to
  };

  std::mutex poolMu;
  std::vector<Handle> idle;

  CURLSH* share = nullptr;
  // One mutex for each curl data kind, indexed directly by the value the lock callbacks receive.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> shareLocks;

  curl_slist* connectTo = nullptr;
  std::string caBundle;  // system bundle plus the extra one; empty when unset

  Shared() {
    share = curl_share_init();
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Shared::lock);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
    curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);

    // A comma-separated list, each entry trimmed of spaces and tabs and passed to curl's
    // connect-to option; empty entries are skipped.
    if (const char* entries = std::getenv("TOVELMARRO_CONNECT_TO")) {
      std::string all = entries;
      std::size_t start = 0;
      // Using `<=` lets the last entry after the final comma be read. For "a,b": the first pass
      // takes "a" and sets start to 2; the comma search fails, so comma becomes 3 and the pass
      // takes "b"; start becomes 4 and the loop ends.
      while (start <= all.size()) {
        std::size_t comma = all.find(',', start);
        if (comma == std::string::npos) comma = all.size();
        std::string entry = all.substr(start, comma - start);
        // An all-blank entry is cleared by the first erase, because npos erases everything; on the
        // now empty string, find_last_not_of gives npos, and npos + 1 is 0, so the second erase is
        // harmless.
        entry.erase(0, entry.find_first_not_of(" \t"));
        entry.erase(entry.find_last_not_of(" \t") + 1);
        if (!entry.empty()) connectTo = curl_slist_append(connectTo, entry.c_str());
        start = comma + 1;
      }
    }
    if (const char* caFile = std::getenv("TOVELMARRO_CA_FILE"); caFile && *caFile) {
      std::string extra = readFile(caFile);
      if (!extra.empty()) {
        // Trust the extra authorities in addition to the system's, not instead.
        std::string system;
        // A throwaway easy handle asks curl where its default bundle is; if curl reports none, the
        // bundle is only a newline plus the extra authorities.
        CURL* probe = curl_easy_init();
        char* defaultBundle = nullptr;
        if (probe && curl_easy_getinfo(probe, CURLINFO_CAINFO, &defaultBundle) == CURLE_OK && defaultBundle)
          system = readFile(defaultBundle);
        if (probe) curl_easy_cleanup(probe);
        caBundle = system + "\n" + extra;
      }
    }
  }

  ~Shared() {
    for (Handle& h : idle) {
      curl_easy_cleanup(h.easy);
      curl_multi_cleanup(h.multi);
    }
    curl_share_cleanup(share);
    curl_slist_free_all(connectTo);
  }

  // The access mode is ignored, so shared and exclusive locking take the same mutex.
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<Shared*>(self)->shareLocks[data].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<Shared*>(self)->shareLocks[data].unlock();
  }

  // An idle handle, preferring one whose open connection goes to `host`.
  Handle take(const std::string& host) {
    {
      // The scan runs from the back, where `give` appends, so the most recently returned pair for
      // the host wins.
      std::lock_guard<std::mutex> guard(poolMu);
      for (std::size_t i = idle.size(); i-- > 0;) {
        if (idle[i].host == host) {
          Handle h = idle[i];
          idle.erase(idle.begin() + static_cast<long>(i));
          return h;
        }
      }
      if (!idle.empty()) {
        Handle h = idle.front();  // the least recently used
        idle.erase(idle.begin());
        return h;
      }
    }
    // New handles are created outside the lock, so a slow init does not block other callers.
    return Handle{curl_multi_init(), curl_easy_init(), {}};
  }

  // Returned pairs go to the back, which keeps the front the least recently used; a pair dropped
  // for exceeding the limit is freed after the lock is released.
  void give(Handle h) {
    Handle dropped;
    {
      std::lock_guard<std::mutex> guard(poolMu);
      idle.push_back(h);
      if (idle.size() <= kPooledHandles) return;
      dropped = idle.front();  // the least recently used
      idle.erase(idle.begin());
    }
    curl_easy_cleanup(dropped.easy);
    curl_multi_cleanup(dropped.multi);
  }
};

namespace {

// Wakes a multi handle's poll from the thread that ends a context. The
// handle may be going away at the same moment, hence the lock.
struct Waker {
  std::mutex mu;
  CURLM* multi = nullptr;
  void wake() {
    std::lock_guard<std::mutex> guard(mu);
    if (multi) curl_multi_wakeup(multi);
  }
  // After `detach`, a late wake from the context thread does nothing, so it cannot touch a multi
  // handle that is already back in the pool.
  void detach() {
    std::lock_guard<std::mutex> guard(mu);
    multi = nullptr;
  }
};

// The state of one hop (one request and its reply).
struct Hop {
  const StreamHandler* handler = nullptr;
  // Zero means no cap, because `onBody` only cuts when the cap is above zero.
  std::size_t maxBytes = 0;
  std::string url;

  ClientResponse response;
  bool headersDone = false;  // the final (non-1xx) reply's headers are in
  bool passing = false;      // the body goes to the stream handler
  bool capped = false;       // reading stopped at the byte cap
  bool stopped = false;      // a handler asked to stop
  // Bytes handed to the stream handler; while the body is passed on, the cap is measured against
  // this count.
  std::size_t delivered = 0;

  // curl calls this once per header line, including each reply's status line. Returning n
  // continues the transfer; returning 0 aborts it.
  static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* self) {
    auto* hop = static_cast<Hop*>(self);
    std::size_t n = size * count;
    std::string_view line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    // The status is the three characters after the first space: "HTTP/1.1 200 OK" gives 200 and
    // "HTTP/2 301" gives 301. Headers are reset at each status line, so only the last reply's
    // headers remain.
    if (line.substr(0, 5) == "HTTP/") {
      // A new status line: a 1xx reply before, or a fresh reply.
      hop->response.headers = Headers();
      std::size_t space = line.find(' ');
      hop->response.status = space == std::string_view::npos ? 0 : std::atol(std::string(line.substr(space + 1, 3)).c_str());
      return n;
    }
    // The blank line ends a head. A 1xx head is skipped; a 3xx head is never passed to the handler
    // here, because `perform` either follows it or hands it over later.
    if (line.empty()) {
      if (hop->response.status >= 100 && hop->response.status < 200) return n;
      hop->headersDone = true;
      bool redirect = hop->response.status >= 300 && hop->response.status < 400;
      if (hop->handler && !redirect) {
        hop->response.url = hop->url;
        hop->passing = true;
        // Returning 0 makes curl fail the transfer; `stopped` lets `perform` report that as a stop
        // rather than a write failure.
        if (hop->handler->onHead && !hop->handler->onHead(hop->response)) {
          hop->stopped = true;
          return 0;
        }
      }
      return n;
    }
    // Lines without a colon are ignored.
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return n;
    std::string_view name = line.substr(0, colon);
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    hop->response.headers.add(name, value);
    return n;
  }

  static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* self) {
    auto* hop = static_cast<Hop*>(self);
    std::size_t n = size * count;
    std::string_view bytes(data, n);
    // The cap depends on the case: a passed-on body uses maxBytes, a redirect body while streaming
    // uses kRedirectBodyCap, and a plain fetch uses maxBytes. For example, with a cap of 100, 90
    // bytes already held and a 30-byte chunk, 10 bytes are kept and the transfer stops.
    std::size_t cap = hop->passing ? hop->maxBytes : (hop->handler ? kRedirectBodyCap : hop->maxBytes);
    bool cut = false;
    std::size_t have = hop->passing ? hop->delivered : hop->response.body.size();
    if (cap > 0 && have + bytes.size() > cap) {
      bytes = bytes.substr(0, cap - have);
      cut = true;
    }
    if (hop->passing) {
      hop->delivered += bytes.size();
      if (!bytes.empty() && hop->handler->onData && !hop->handler->onData(bytes)) {
        hop->stopped = true;
        return 0;
      }
    } else {
      hop->response.body.append(bytes);
    }
    if (cut) {
      hop->capped = true;
      // Returning less than n gives CURLE_WRITE_ERROR, which `perform` accepts as complete when
      // `capped` is set.
      return 0;  // stops the transfer: the rest is never read
    }
    return n;
  }
};

}  // namespace

// The global init must come before `Shared`, whose constructor creates curl handles.
HttpClient::HttpClient(ClientOptions options) : options_(std::move(options)) {
  globalInit();
  shared_ = std::make_unique<Shared>();
}

HttpClient::~HttpClient() = default;

Result<ClientResponse> HttpClient::fetch(const Ctx& ctx, const ClientRequest& request) {
  return perform(ctx, request, nullptr);
}

Result<ClientResponse> HttpClient::stream(const Ctx& ctx, const ClientRequest& request, const StreamHandler& handler) {
  return perform(ctx, request, &handler);
}

Result<ClientResponse> HttpClient::perform(const Ctx& ctx, const ClientRequest& request,
                                           const StreamHandler* handler) {
  // If the context has already ended, the call fails before any handle is taken.
  if (ctx->done()) return contextError(ctx);
  if (!schemeAllowed(request.url, options_.allowHttp))
    return makeError(std::string(kErrRequest), "unsupported address: " + request.url);

  // Both deadlines count from the first request, so redirects share one budget; a zero timeout
  // disables its deadline.
  const auto start = Clock::now();
  const auto never = Clock::time_point::max();
  const auto deadline = options_.timeout.count() > 0 ? start + options_.timeout : never;
  const auto headerDeadline = options_.headerTimeout.count() > 0 ? start + options_.headerTimeout : never;

  // These copies change as redirects are followed; `first` stays fixed for the redirect policy
  // check.
  std::string method = request.method;
  std::string body = request.body;
  std::string url = request.url;
  const std::string first = request.url;

  // `made` counts requests including the current one and is compared with maxRequests.
  for (int made = 1;; ++made) {
    Shared::Handle handle = shared_->take(urlHost(url));
    CURL* easy = handle.easy;
    // The reset clears options left by the handle's previous use; the connections stay in the
    // multi handle's cache.
    curl_easy_reset(easy);

    Hop hop;
    hop.handler = handler;
    hop.maxBytes = request.maxBytes;
    hop.url = url;

    curl_slist* headers = nullptr;
    for (const auto& h : options_.headers) headers = curl_slist_append(headers, h.c_str());
    for (const auto& h : request.headers) headers = curl_slist_append(headers, h.c_str());
    // No "Expect: 100-continue" round trip before a body.
    if (!body.empty()) headers = curl_slist_append(headers, "Expect:");

    const auto now = Clock::now();
    // The remaining overall budget, raised to at least 1 ms because curl reads 0 as no timeout; a
    // deadline passed by 5 ms gives 1.
    long budgetMs = 0;
    if (deadline != never) {
      budgetMs = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count());
      if (budgetMs < 1) budgetMs = 1;
    }

    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // Redirects are left to the loop so that each one passes the scheme, count and policy checks.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, options_.allowHttp ? "http,https" : "https");
    curl_easy_setopt(easy, CURLOPT_SHARE, shared_->share);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    // Proxy CONNECT replies are hidden so `onHeader` only ever sees the server's heads.
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Hop::onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &hop);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Hop::onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &hop);
    if (budgetMs > 0) {
      curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, budgetMs);
      curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, budgetMs);
    }
    if (options_.maxIdle.count() > 0) curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, static_cast<long>(options_.maxIdle.count()));
    if (options_.decompress) curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    if (!options_.useProxy) curl_easy_setopt(easy, CURLOPT_PROXY, "");
    if (shared_->connectTo) curl_easy_setopt(easy, CURLOPT_CONNECT_TO, shared_->connectTo);
    if (!shared_->caBundle.empty()) {
      // With NOCOPY, curl reads the bundle in place from `caBundle`, which lives as long as
      // `Shared`.
      curl_blob blob{shared_->caBundle.data(), shared_->caBundle.size(), CURL_BLOB_NOCOPY};
      curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
    }
    if (method == "GET") {
      curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else {
      // A POST with an empty body still sets a size of 0; any other method gets a body only when
      // one is non-empty.
      if (method == "POST" || !body.empty()) {
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());
      }
      if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    // The waker is shared with the context callback, which may still run after this pass ends.
    // When `onDone` returns 0 the polling loop is skipped entirely, and the checks after it decide
    // the result.
    auto waker = std::make_shared<Waker>();
    waker->multi = handle.multi;
    curl_multi_add_handle(handle.multi, easy);
    std::uint64_t wakeId = ctx->onDone([waker] { waker->wake(); });

    bool finished = false, timedOut = false;
    CURLcode code = CURLE_OK;
    if (wakeId != 0) {
      for (;;) {
        int running = 0;
        curl_multi_perform(handle.multi, &running);
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(handle.multi, &left)) {
          if (msg->msg == CURLMSG_DONE) {
            finished = true;
            code = msg->data.result;
          }
        }
        if (finished || ctx->done()) break;
        const auto at = Clock::now();
        if (at >= deadline || (!hop.headersDone && at >= headerDeadline)) {
          timedOut = true;
          break;
        }
        // The wait runs to the nearest of the overall deadline, the header deadline (until headers
        // arrive) and one second ahead. The added 1 ms keeps a wait under a millisecond from
        // becoming a zero timeout: 0.4 ms truncates to 0, so it becomes 1.
        auto until = std::min({deadline, hop.headersDone ? never : headerDeadline, at + std::chrono::seconds(1)});
        int waitMs = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(until - at).count()) + 1;
        curl_multi_poll(handle.multi, nullptr, 0, waitMs, nullptr);
      }
    }
    // The waker is detached before the handle returns to the pool, so a concurrent wake cannot
    // reach a handle another request has taken.
    waker->detach();
    if (wakeId != 0) ctx->removeCallback(wakeId);

    char* redirect = nullptr;
    std::string location;
    // The redirect target is read only for finished transfers, and before the easy handle leaves
    // the multi handle.
    if (finished && curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &redirect) == CURLE_OK && redirect)
      location = redirect;
    curl_multi_remove_handle(handle.multi, easy);
    curl_slist_free_all(headers);
    // Recording the host lets the next `take` for the same host reuse this connection.
    handle.host = urlHost(url);
    shared_->give(handle);

    // A context that has ended takes precedence, even over a finished transfer.
    if (ctx->done()) return contextError(ctx);
    if (hop.stopped) return makeError(std::string(kErrStopped), "stopped by the receiver");
    // A write error caused by the byte cap counts as success and returns the truncated body.
    bool complete = finished && (code == CURLE_OK || (code == CURLE_WRITE_ERROR && hop.capped));
    if (!complete) {
      std::string why = timedOut || code == CURLE_OPERATION_TIMEDOUT ? "time limit reached"
                                                                      : curl_easy_strerror(code);
      // A failure after the head arrived is a body error; before that, a timeout is told apart
      // from a failure to connect.
      if (hop.headersDone) return makeError(std::string(kErrBody), "reading the reply failed: " + why);
      if (timedOut || code == CURLE_OPERATION_TIMEDOUT)
        return makeError(std::string(kErrTimeout), "no reply in time from " + urlHost(url));
      return makeError(std::string(kErrConnect), "request to " + urlHost(url) + " failed: " + why);
    }

    hop.response.url = url;
    hop.response.truncated = hop.capped;
    const long status = hop.response.status;
    if (status >= 300 && status < 400 && !location.empty()) {
      hop.response.location = location;
      // With maxRequests 5, up to four redirects are followed; a 3xx reply to the fifth request is
      // not followed. Without a policy callback, only an https target on the first URL's host is
      // allowed.
      bool allowed = schemeAllowed(location, options_.allowHttp) && made < options_.maxRequests;
      if (allowed) {
        allowed = options_.redirectAllowed
                      ? options_.redirectAllowed(first, location)
                      : (urlScheme(location) == "https" && !urlHost(first).empty() && urlHost(location) == urlHost(first));
      }
      if (allowed) {
        // A 303 always becomes a GET without a body; 301 and 302 do so only for a POST; 307 and
        // 308 keep the method and body.
        if (status == 303 || ((status == 301 || status == 302) && method == "POST")) {
          method = "GET";
          body.clear();
        }
        url = location;
        continue;
      }
      // Unless the option makes a refusal an error, the 3xx reply itself is returned.
      if (options_.refusedRedirectFails) return makeError(std::string(kErrRedirect), "refused redirect to " + location);
    }
    // `passing` is false with a handler only for a 3xx reply. Its head and kept body are delivered
    // here, and the body is cleared so the result does not carry it twice.
    if (handler && !hop.passing) {
      // A redirect reply returned as it is: its head and the little body kept.
      if (handler->onHead && !handler->onHead(hop.response)) return makeError(std::string(kErrStopped), "stopped by the receiver");
      if (handler->onData && !hop.response.body.empty() && !handler->onData(hop.response.body))
        return makeError(std::string(kErrStopped), "stopped by the receiver");
      hop.response.body.clear();
    }
    return std::move(hop.response);
  }
}

}  // namespace tovel::http
