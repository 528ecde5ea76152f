#pragma once
// The one gate in front of every route: the Host header must name this
// server exactly, a POST must come from this server's own origin, and every
// accepted reply carries the security headers.

#include <string>

#include "core/http_server.hpp"

namespace tovel {

// Frame origins the page may embed (video players).
inline constexpr const char* kFrameOrigins[] = {
    "https://www.youtube-nocookie.com",
    "https://tv.naver.com",
    "https://serviceapi.nmv.naver.com",
};

// The Content-Security-Policy of every accepted reply.
std::string contentSecurityPolicy();

struct GuardValues {
  std::string host;    // "127.0.0.1:PORT"
  std::string origin;  // "http://" + host
};

http::Handler guardRequests(GuardValues values, http::Handler next);

}  // namespace tovel
