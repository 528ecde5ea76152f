/*
 * Guards every request before it reaches the wrapped handler. The Host header must equal the
 * expected host, and a POST must also carry the expected Origin, or the reply is a plain 403 and
 * `next` never runs. Accepted requests get caching, referrer, sniffing and Content-Security-Policy
 * headers set before `next` runs. The policy string is built once, when the wrapper is made.
 */
#include "app/guard.hpp"

namespace tovel {

std::string contentSecurityPolicy() {
  std::string frames = "frame-src";
  for (const char* origin : kFrameOrigins) {
    frames += ' ';
    frames += origin;
  }
  const std::string directives[] = {
      "default-src 'self'",      "script-src 'self'", "style-src 'self'", "img-src 'self' data:",
      "media-src 'self' blob:",  frames,              "connect-src 'self'", "object-src 'none'",
      "frame-ancestors 'none'",  "base-uri 'none'",   "form-action 'none'",
  };
  std::string policy;
  for (const auto& directive : directives) {
    if (!policy.empty()) policy += "; ";
    policy += directive;
  }
  return policy;
}

http::Handler guardRequests(GuardValues values, http::Handler next) {
  // Built once per wrapper and moved into the closure, so requests do not rebuild it.
  std::string policy = contentSecurityPolicy();
  return [values = std::move(values), policy = std::move(policy), next = std::move(next)](
             http::Request& request, http::ResponseWriter& w) {
    // Only an exact Host blocks DNS rebinding; only an exact Origin blocks
    // other pages posting here. Anything else stops at the door.
    bool hostOk = request.headers().has("Host") && request.header("Host") == values.host;
    // Methods other than POST skip the Origin check. A POST with no Origin header fails it.
    bool originOk = request.method() != "POST" ||
                    (request.headers().has("Origin") && request.header("Origin") == values.origin);
    if (!hostOk || !originOk) {
      http::writePlain(w, 403, "Forbidden");
      return;
    }
    // Set only on accepted requests, before `next` writes anything.
    auto& h = w.header();
    h.set("Cache-Control", "no-store");
    h.set("Referrer-Policy", "no-referrer");
    h.set("X-Content-Type-Options", "nosniff");
    h.set("Content-Security-Policy", policy);
    next(request, w);
  };
}

}  // namespace tovel
