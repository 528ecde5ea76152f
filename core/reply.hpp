#pragma once
// The shared shapes of endpoint replies: the error object and JSON values,
// and reading a JSON request body through a byte cap.

#include <string_view>

#include "core/http_server.hpp"
#include "core/json.hpp"

namespace tovel {

inline constexpr std::string_view kJsonContentType = "application/json; charset=utf-8";

// Writes `status` and {"message": text} followed by a line feed. Sets no
// header: the handler sets its Content-Type before.
void sendError(http::ResponseWriter& w, int status, std::string_view message);

// Writes one JSON value followed by a line feed (status 200 unless set).
void sendJson(http::ResponseWriter& w, const Json& value);

// Reads the body through `cap` and parses one JSON value. An empty body, a
// body over the cap or invalid JSON is an error (the caller answers 400).
Result<Json> readJsonBody(http::Request& request, std::size_t cap);

}  // namespace tovel
