/*
 * Writes JSON replies and the error object through a ResponseWriter, and reads a size-capped
 * request body as one JSON value.
 */
#include "core/reply.hpp"

namespace tovel {

void sendError(http::ResponseWriter& w, int status, std::string_view message) {
  w.writeHeader(status);
  w.write(writeJson(Json{{"message", std::string(message)}}));
  w.write("\n");
}

void sendJson(http::ResponseWriter& w, const Json& value) {
  w.write(writeJson(value));
  w.write("\n");
}

Result<Json> readJsonBody(http::Request& request, std::size_t cap) {
  auto body = request.readBody(cap);
  if (!body.ok()) return body.error();
  return parseJson(*body);
}

}  // namespace tovel
