/*
 * Maps a path under the prefix to an embedded file. It percent-decodes the path and refuses NUL,
 * backslash and dot segments. It redirects index.html to the template route and writes other files
 * with a type chosen from their name. Rejected, empty, directory-like or unknown paths get a 404.
 */
#include "app/static_files.hpp"

#include <curl/curl.h>

#include "core/embedded.hpp"
#include "core/router.hpp"

namespace tovel {
namespace {

// Percent-decodes a path; nothing when it decodes to something unsafe.
std::optional<std::string> decodePath(std::string_view path) {
  std::string decoded(path);
  // curl is called only when there is something to decode.
  if (decoded.find('%') != std::string::npos) {
    int length = 0;
    char* raw = curl_easy_unescape(nullptr, decoded.data(), static_cast<int>(decoded.size()), &length);
    if (!raw) return std::nullopt;
    decoded.assign(raw, static_cast<size_t>(length));
    curl_free(raw);
  }
  // Checked after decoding, so an encoded "%00" is caught as well.
  if (decoded.find('\0') != std::string::npos || decoded.find('\\') != std::string::npos) return std::nullopt;
  size_t start = 0;
  // The "<=" also checks the segment after the last '/'. For example "a/.." splits into "a" and
  // "..", and is rejected. Empty segments from "//" pass.
  while (start <= decoded.size()) {
    size_t end = decoded.find('/', start);
    if (end == std::string::npos) end = decoded.size();
    std::string_view segment(decoded.data() + start, end - start);
    if (segment == "." || segment == "..") return std::nullopt;
    start = end + 1;
  }
  return decoded;
}

}  // namespace

void serveStatic(http::Request& request, http::ResponseWriter& w, std::string_view relativePath) {
  auto path = decodePath(relativePath);
  if (!path || path->empty() || path->back() == '/') {
    http::notFound(w);
    return;
  }
  // The page itself is only ever served through its template.
  if (*path == "index.html") {
    // "./" resolves against prefix/index.html to the prefix root, the "" route that renders the
    // template.
    w.header().set("Location", "./");
    w.writeHeader(301);
    return;
  }
  auto file = embeddedFile(*path);
  if (!file) {
    http::notFound(w);
    return;
  }
  w.header().set("Content-Type", contentTypeFor(*path));
  w.write(*file);
}

}  // namespace tovel
