/*
 * Fuzz targets for the question reading code. Each views the input bytes as text without copying,
 * runs one reader, and calls require, which aborts so the fuzzer records the input as a crash. The
 * markup target checks that the cut is a run of the page and stays the same when cut again. The
 * video target checks the count, distinctness and per-kind shape of the videos, and resolves every
 * file token through the registry it passed in.
 */
#include "tests/fuzz/summary/target.hpp"

#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "reading/summary.hpp"
#include "reading/video.hpp"

namespace tovel::fuzz {
namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

std::string_view view(const std::uint8_t* data, std::size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

}  // namespace

void questionMarkupTarget(const std::uint8_t* data, std::size_t size) {
  std::string_view page = view(data, size);
  std::string markup = reading::questionMarkup(page);
  if (markup.empty()) return;
  // Idempotence: cutting the already cut markup must give it back unchanged.
  require(page.find(markup) != std::string_view::npos);
  require(markup.front() == '<' && markup.back() == '>');
  require(markup.find("questionDetail") != std::string::npos);
  require(reading::questionMarkup(markup) == markup);
}

void authorVideosTarget(const std::uint8_t* data, std::size_t size) {
  reading::VideoRegistry registry;
  auto videos = reading::authorVideos(view(data, size), registry);
  require(videos.size() <= 24);
  std::set<std::string> seen;
  for (const auto& v : videos) {
    // kind, id and src joined form the identity key; insert reports false on a repeat.
    require(seen.insert(v.kind + v.id + v.src).second);
    if (v.kind == "naver") {
      require(reading::validVideoId(v.id) && v.key.size() <= 1024 && v.src.empty());
    } else if (v.kind == "embed") {
      require(v.id.empty() && v.key.empty() && v.src.rfind("https://", 0) == 0);
    } else if (v.kind == "file") {
      const std::string prefix = "video-stream/";
      require(v.src.rfind(prefix, 0) == 0);
      // The part of src after the prefix is the token, which the same registry must still resolve
      // to a secure CDN URL.
      auto url = registry.lookup(v.src.substr(prefix.size()));
      require(url.has_value() && reading::cdn(reading::secureURL(*url)));
    } else {
      // Any kind outside the three known ones breaks the invariant.
      require(false);
    }
  }
}

}  // namespace tovel::fuzz
