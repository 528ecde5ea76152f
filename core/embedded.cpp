/*
 * Finds compiled-in web files by path with a binary search over the sorted table. Picks a content
 * type by matching a file name's extension, case-insensitively, against a fixed list, with a
 * generic binary type as the fallback.
 */
#include "core/embedded.hpp"

#include <algorithm>

namespace tovel {

std::optional<std::string_view> embeddedFile(std::string_view path) {
  auto files = embeddedFiles();
  auto it = std::lower_bound(files.begin(), files.end(), path,
                             [](const EmbeddedFile& file, std::string_view p) { return file.path < p; });
  // lower_bound relies on embeddedFiles being sorted by path; the equality test rejects the next
  // larger path when there is no exact match.
  if (it == files.end() || it->path != path) return std::nullopt;
  return it->data;
}

std::string_view contentTypeFor(std::string_view path) {
  struct Type {
    std::string_view extension, type;
  };
  static constexpr Type types[] = {
      {".html", "text/html; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".json", "application/json"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".jpg", "image/jpeg"},
      {".webp", "image/webp"},
      {".txt", "text/plain; charset=utf-8"},
      {".woff2", "font/woff2"},
  };
  auto dot = path.rfind('.');
  // The dot must lie in the last path segment, so "a.b/c" has no extension. "icons/App.PNG" gives
  // ".PNG", which lowers to ".png" and maps to image/png.
  if (dot != std::string_view::npos && path.find('/', dot) == std::string_view::npos) {
    std::string_view extension = path.substr(dot);
    for (const auto& type : types) {
      if (type.extension.size() != extension.size()) continue;
      bool same = true;
      for (size_t i = 0; i < extension.size() && same; ++i) {
        char c = extension[i];
        if (c >= 'A' && c <= 'Z') c += 32;
        same = c == type.extension[i];
      }
      if (same) return type.type;
    }
  }
  return "application/octet-stream";
}

}  // namespace tovel
