#pragma once
// The program's folders and its way of writing files: folders are created
// owner-only, and files are replaced whole (a temporary file in the same
// folder, flushed, closed, then renamed over the old one).

#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tovel {

// "TovelMarro" in the user's configuration folder. Not created here.
Result<std::filesystem::path> dataDir();
// "TovelMarro" in the user's cache folder. Not created here.
Result<std::filesystem::path> cacheDataDir();

// Creates `dir` and any missing parents with mode 0700.
Status makePrivateDirs(const std::filesystem::path& dir);

// Replaces `path` with `bytes` in one rename; the folder must exist.
Status replaceFile(const std::filesystem::path& path, std::string_view bytes);
// The same, with the temporary file named `tempPrefix` + a unique part +
// `tempSuffix` in the target's folder.
Status replaceFile(const std::filesystem::path& path, std::string_view bytes, std::string_view tempPrefix,
                   std::string_view tempSuffix);

// The whole file; error kind "not_found" when it does not exist, "io" otherwise.
Result<std::string> readWholeFile(const std::filesystem::path& path);

}  // namespace tovel
