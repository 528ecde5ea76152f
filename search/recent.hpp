#pragma once
// A question's own details from the site's mobile question page (exact
// posting time, category, whether it is still open, its body), the detail
// cache and the semaphore of 4 that bounds question-page fetches across the
// process, and the date check of a search page.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/context.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "search/naver.hpp"

namespace tovel::search {

struct postInfo {
  std::string fullBody;  // the body as plain text with line breaks
  Json videos = Json::array();  // the author's videos (see setVideoFinder)
  std::string contents;  // fullBody with white space collapsed, at most 12000 characters
  std::string directory;
  std::int64_t id = 0;
  std::int64_t written = 0;  // milliseconds since the epoch
  std::optional<bool> answerable;
};

inline constexpr std::string_view kNoWriteTimeMessage = "질문 작성 시각을 확인할 수 없습니다";
inline constexpr std::string_view kBadNumberMessage = "질문 번호를 확인할 수 없습니다";

// Finds the videos of a body's markup (a JSON array of question videos). The
// question-reading code registers it once at start, before serving; without
// it postInfo.videos stays empty.
using VideoFinder = std::function<Json(std::string_view markup)>;
void setVideoFinder(VideoFinder finder);

// Reads a question's details from a mobile question page: the first script
// with id "__NEXT_DATA__", its queries tried in order for the question whose
// docId is `id` with a positive writeTime. Works on the token stream; no tree
// of the page is built.
Result<postInfo> readPostInfo(std::string_view html, std::string_view id);

// The details of one question (only its id and link are used), from the
// 5-minute cache or the site. Waits for one of the 4 detail slots.
Result<postInfo> lookupPost(const Ctx& ctx, const Question& question);

// Fills in every question's details at once (one task per question), counts
// the unconfirmed ones in `unverified`, and keeps the last 48 hours.
SearchPage verifyDates(const Ctx& ctx, SearchPage page);

// The detail cache and semaphore, for tests and benchmarks.
namespace detail {
inline constexpr std::size_t kCacheLimit = 512;
inline constexpr std::chrono::seconds kCacheLife{300};
inline constexpr std::size_t kCacheableBody = 65536;
inline constexpr int kSlots = 4;
void clearCache();
std::size_t cacheSize();
// Replaces the clock of the detail cache (nullptr restores the system clock).
void setClock(std::function<SystemClock::time_point()> now);
}  // namespace detail

}  // namespace tovel::search
