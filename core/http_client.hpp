#pragma once
// The HTTP client for outside services (question site, video hosts, reference
// pages, dictionaries), on libcurl.
//
// One `HttpClient` per kind of caller, made once and shared by every thread:
// it keeps the fixed headers, the time limits and the redirect rule of that
// caller, and reuses connections across calls. Each call is tied to a
// cancellation context: when the context ends, the transfer stops within a
// few milliseconds and the call returns the context's end (error kind
// "canceled" or "deadline"), never a failure of the service itself.
//
// Redirects are followed here, one hop at a time, each hop getting what is
// left of the time budget. A redirect the rule refuses, or one past the
// request limit, is returned to the caller as the reply itself (status 3xx,
// `location` set), unless `refusedRedirectFails` is set.
//
// Two settings from the environment, read once per client, point outside
// services at local fakes in tests without changing any host name, scheme or
// redirect check:
//   TOVELMARRO_CONNECT_TO  comma-separated HOST:PORT:CONNECT_HOST:CONNECT_PORT
//                          (libcurl's connect-to form)
//   TOVELMARRO_CA_FILE     a PEM bundle trusted in addition to the system store
// Proxy settings come from the environment as libcurl reads them
// (https_proxy / HTTPS_PROXY, no_proxy).

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.hpp"
#include "core/http_server.hpp"
#include "core/result.hpp"

namespace tovel::http {

// Error kinds a call returns.
inline constexpr std::string_view kErrCanceled = "canceled";  // the context was cancelled
inline constexpr std::string_view kErrDeadline = "deadline";  // the context's deadline passed
inline constexpr std::string_view kErrTimeout = "timeout";    // the client's own time limit, before the reply
inline constexpr std::string_view kErrConnect = "connect";    // no reply: DNS, connect, TLS, protocol
inline constexpr std::string_view kErrBody = "body";          // the reply's body broke off (or timed out)
inline constexpr std::string_view kErrRedirect = "redirect";  // a refused redirect, when that fails the call
inline constexpr std::string_view kErrRequest = "request";    // the address cannot be used (not https, bad URL)
inline constexpr std::string_view kErrStopped = "stopped";    // a stream callback asked to stop

// True when `error` is the end of the caller's own context rather than a
// failure of the outside service.
bool isContextEnd(const Error& error);

struct ClientOptions {
  // Sent with every request, "Name: value".
  std::vector<std::string> headers;
  // The whole exchange: connecting, every redirect hop and reading the body.
  // Zero means no limit beyond the context.
  Clock::duration timeout = std::chrono::seconds(18);
  // The final reply's headers must have arrived within this time from the
  // start of the call. Zero means no separate limit.
  Clock::duration headerTimeout{0};
  // At most this many requests in one chain (4: the first plus 3 redirects).
  int maxRequests = 4;
  // Whether a redirect to `target` may be followed, given the chain's first
  // address. Unset: only https on the first request's host name (port
  // ignored).
  std::function<bool(std::string_view first, std::string_view target)> redirectAllowed;
  // A refused redirect fails the call (kErrRedirect) instead of being returned.
  bool refusedRedirectFails = false;
  // Plain http is refused unless set (the first request and every hop).
  bool allowHttp = false;
  // Ask for compressed bodies and decode them. Off for byte-exact streaming.
  bool decompress = true;
  // Idle connections older than this are not reused. Zero: libcurl's default.
  std::chrono::seconds maxIdle{0};
  // Follow the proxy settings of the environment. Off for loopback services.
  bool useProxy = true;
};

struct ClientRequest {
  std::string method = "GET";
  std::string url;
  // Added to the client's fixed headers for this call only.
  std::vector<std::string> headers;
  std::string body;  // sent when not empty (or when the method is POST)
  // At most this many body bytes are kept; reading stops there and the reply
  // is returned cut, with `truncated` set. Zero means no cap.
  std::size_t maxBytes = 0;
};

struct ClientResponse {
  long status = 0;
  std::string url;       // the address that gave this reply (after redirects)
  Headers headers;       // the reply's header fields
  std::string location;  // for a 3xx reply: the resolved redirect target, if any
  std::string body;      // empty for a streamed call
  bool truncated = false;
};

// Receives a streamed reply. `onHead` runs once with the final reply's status
// and headers before any body byte; returning false stops the call
// (kErrStopped). `onData` receives the body as it arrives; returning false
// stops the call (kErrStopped).
struct StreamHandler {
  std::function<bool(const ClientResponse& head)> onHead;
  std::function<bool(std::string_view bytes)> onData;
};

class HttpClient {
 public:
  explicit HttpClient(ClientOptions options = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Performs the request and reads the reply's body (up to maxBytes).
  // Any status is a success of the call; the caller judges it.
  Result<ClientResponse> fetch(const Ctx& ctx, const ClientRequest& request);

  // Performs the request and hands the final reply to `handler` as it
  // arrives. Returns the reply's head (body empty). A failure after onHead
  // has run is kErrBody (or the context's end, or kErrStopped).
  Result<ClientResponse> stream(const Ctx& ctx, const ClientRequest& request, const StreamHandler& handler);

  const ClientOptions& options() const { return options_; }

  struct Shared;

 private:
  Result<ClientResponse> perform(const Ctx& ctx, const ClientRequest& request, const StreamHandler* handler);
  ClientOptions options_;
  std::unique_ptr<Shared> shared_;
};

// The host name of an absolute URL, lower-cased, without port; empty when the
// URL does not parse.
std::string urlHost(std::string_view url);
// The scheme of an absolute URL, lower-cased; empty when it does not parse.
std::string urlScheme(std::string_view url);

}  // namespace tovel::http
