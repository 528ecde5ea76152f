/*
 * Finds the program's folders under the platform's configuration and cache folders and creates
 * folders owner-only. Writes a file by filling a private temporary file beside the target, syncing
 * and closing it, then renaming it over the target; reads whole files with plain POSIX reads.
 * Failures become errors of kind "not_found" for ENOENT and "io" otherwise, carrying the path and
 * the system message.
 */
#include "core/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "platform/platform.hpp"

namespace tovel {
namespace fs = std::filesystem;

namespace {
Error ioError(const fs::path& path, int err) { return makeError(err == ENOENT ? "not_found" : "io", path.string() + ": " + std::strerror(err)); }
}  // namespace

Result<fs::path> dataDir() {
  auto base = platform::configDir();
  if (!base.ok()) return base.error();
  return *base / "TovelMarro";
}

Result<fs::path> cacheDataDir() {
  auto base = platform::cacheDir();
  if (!base.ok()) return base.error();
  return *base / "TovelMarro";
}

// Parents are created first, by recursion. An existing directory succeeds with its mode unchanged,
// so only newly made folders get 0700. An empty path succeeds, which ends the recursion for
// relative paths. The recursion stops at the root, whose parent is itself. EEXIST is accepted when
// another process creates the folder in between.
Status makePrivateDirs(const fs::path& dir) {
  if (dir.empty()) return Status::success();
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Status::success();
    return makeError("io", dir.string() + ": not a directory");
  }
  fs::path parent = dir.parent_path();
  if (parent != dir) {
    auto made = makePrivateDirs(parent);
    if (!made.ok()) return made;
  }
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return ioError(dir, errno);
  return Status::success();
}

Status replaceFile(const fs::path& path, std::string_view bytes) {
  // The default temporary name is hidden and tied to the target: "config.json" gets
  // ".config.json.tmp-" followed by six unique characters.
  return replaceFile(path, bytes, "." + path.filename().string() + ".tmp-", "");
}

Status replaceFile(const fs::path& path, std::string_view bytes, std::string_view tempPrefix,
                   std::string_view tempSuffix) {
  std::string pattern =
      (path.parent_path() / (std::string(tempPrefix) + "XXXXXX" + std::string(tempSuffix))).string();
  // mkstemps fills in the six X's, leaves the last tempSuffix.size() characters alone and creates
  // the file exclusively, so two writers never share a temporary file.
  int fd = ::mkstemps(pattern.data(), static_cast<int>(tempSuffix.size()));
  if (fd < 0) return ioError(path, errno);
  auto fail = [&](int err) {
    ::close(fd);
    ::unlink(pattern.c_str());
    return Status(ioError(path, err));
  };
  ::fchmod(fd, 0600);
  size_t done = 0;
  while (done < bytes.size()) {
    // Short writes are resumed from `done`, and EINTR is retried.
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    done += static_cast<size_t>(n);
  }
  // The data is synced before the rename, so the name never points at a file whose contents are
  // not yet on disk.
  if (::fsync(fd) != 0) return fail(errno);
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(pattern.c_str());
    return ioError(path, err);
  }
  // A rename within one folder replaces the target in one step: readers see either the old file or
  // the new one.
  if (::rename(pattern.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(pattern.c_str());
    return ioError(path, err);
  }
  return Status::success();
}

Result<std::string> readWholeFile(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return ioError(path, errno);
  std::string out;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return ioError(path, err);
    }
    if (n == 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

}  // namespace tovel
