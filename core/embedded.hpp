#pragma once
// The files of the web interface, compiled into the executable.

#include <optional>
#include <span>
#include <string_view>

namespace tovel {

struct EmbeddedFile {
  std::string_view path;  // relative to web/, with forward slashes
  std::string_view data;
};

// Every embedded file, sorted by path.
std::span<const EmbeddedFile> embeddedFiles();

// The file at `path` (relative to web/), if there is one.
std::optional<std::string_view> embeddedFile(std::string_view path);

// The content type for a file name, by its extension.
std::string_view contentTypeFor(std::string_view path);

}  // namespace tovel
