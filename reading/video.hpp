#pragma once
// Question videos: finding the videos in a question's markup, the registry
// of video files the local server may stream, resolving the portal's own
// videos into a playable file, and streaming those files to the page so it
// only ever loads media from its own origin.

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.hpp"
#include "core/http_server.hpp"
#include "core/json.hpp"

namespace tovel::reading {

// One video of a question, as the page receives it.
struct QuestionVideo {
  std::string kind;  // "naver", "embed" or "file"
  std::string id;
  std::string key;
  std::string src;
  bool operator==(const QuestionVideo&) const = default;
};
Json toJson(const QuestionVideo& video);
Json toJson(const std::vector<QuestionVideo>& videos);

// An address that passed `secureURL`.
struct SecureUrl {
  std::string written;  // the normalised written form
  std::string host;     // lower-cased
  std::string path;     // percent-decoded
  std::string query;    // as written, without "?"
};

// The address parsed, when it is https without user information or port
// ("//host/..." counts as https).
std::optional<SecureUrl> secureURL(std::string_view address);
// True when the host lies on the portal's static-content domains.
bool cdn(const std::optional<SecureUrl>& url);
// 8 to 96 characters from letters, digits, "_" and "-".
bool validVideoId(std::string_view id);

// The files the local server may stream, by token. A token is derived from
// the upstream address, so the same address always gets the same token.
// Entries live 30 minutes from their last registration; at most 512.
class VideoRegistry {
 public:
  using Now = std::function<Clock::time_point()>;
  static constexpr std::size_t kCapacity = 512;
  static constexpr std::chrono::minutes kLifetime{30};

  explicit VideoRegistry(Now now = &Clock::now) : now_(std::move(now)) {}
  // Adds or refreshes `url` and returns "video-stream/" + its token.
  std::string registerVideo(const std::string& url);
  // The upstream address of a live token.
  std::optional<std::string> lookup(std::string_view token) const;
  std::size_t size() const;

 private:
  struct streamEntry {
    std::string url;
    Clock::time_point expires;
  };
  Now now_;
  mutable std::mutex mu_;
  std::map<std::string, streamEntry, std::less<>> entries_;
};

// The registry of this process.
VideoRegistry& videoRegistry();

// The token of an upstream address: 32 hex digits of its SHA-256 digest.
std::string videoToken(std::string_view url);

// The video an address stands for; `fileAllowed` lets static-content files
// through (registered in `registry`).
std::optional<QuestionVideo> linkVideo(std::string_view address, bool fileAllowed,
                                       VideoRegistry& registry = videoRegistry());

// The videos of a question's markup in document order, at most 24, without
// duplicates.
std::vector<QuestionVideo> authorVideos(std::string_view markup, VideoRegistry& registry = videoRegistry());

// The play-data reply of the portal's video API: the source to stream, the
// one whose height is closest to 720 from below (first of equals wins).
std::optional<std::string> chooseSource(const Json& playData);

// The question-reading side of the search: hands `authorVideos` to the post
// details and compiles the summary's patterns. Called once at start.
void prepareReading();

// POST "video-resolve" and GET "video-stream/{token}".
void handleVideoResolve(http::Request& request, http::ResponseWriter& w,
                        VideoRegistry& registry = videoRegistry());
void handleVideoStream(http::Request& request, http::ResponseWriter& w,
                       VideoRegistry& registry = videoRegistry());

}  // namespace tovel::reading
