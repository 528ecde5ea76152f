#pragma once
// The question site: its HTTP client and the translation of its replies into
// errors the user can read, the search list address, the list-page parser,
// and the search endpoint with its short cache and its gate.

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.hpp"
#include "core/http_client.hpp"
#include "core/http_server.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace tovel::search {

using SystemClock = std::chrono::system_clock;

// One listed question.
struct Question {
  std::string authorText;  // the body, white space collapsed, at most 12000 characters
  std::string directory;   // the site's category name
  std::string id;          // document number, decimal digits
  std::string title;
  std::string link;        // canonical address on the desktop host
  std::string excerpt;
  std::string date;        // "MM.DD HH:MM" in Korean standard time once confirmed
  std::int64_t postedAt = 0;  // milliseconds since the epoch; 0 until confirmed
  std::optional<bool> answerable;
};

struct SearchPage {
  std::vector<Question> items;
  bool more = false;
  int unverified = 0;

  // The page with only the questions posted in the 48 hours before `now`
  // (t - 48 h < postedAt <= t); more and unverified unchanged.
  SearchPage recent(SystemClock::time_point now) const;
};

Json toJson(const Question& question);
Json toJson(const SearchPage& page);

struct SearchRequest {
  std::string query;
  std::string sort;
  int page = 0;

  // The query trimmed, at most 160 characters; sort "date" or "none"; page 1 to 1000.
  bool valid() const;
  // The site's search list address for this request at `now`.
  std::string URL(SystemClock::time_point now) const;

  bool operator<(const SearchRequest& other) const {
    return std::tie(query, sort, page) < std::tie(other.query, other.sort, other.page);
  }
};

// Messages the user sees for the site's failures.
inline constexpr std::string_view kUnreachableMessage =
    "네이버에 연결하지 못했어요. 인터넷 연결을 확인한 뒤 다시 시도해 주세요.";
inline constexpr std::string_view kRefusedMessage =
    "네이버가 지금 자동 조회를 제한하고 있어요. 잠시 후 다시 시도하거나 네이버에서 직접 확인해 주세요.";
inline constexpr std::string_view kFormatMessage =
    "네이버 검색 결과 형식을 읽지 못했어요. ‘네이버에서 보기’로 해당 검색을 열 수 있어요.";
// The status message: "네이버가 검색 결과를 보내지 않았어요 (HTTP %d). 잠시 후 다시 시도해 주세요."
std::string unexpectedStatusMessage(long status);

// A ProviderError is an Error of this kind whose `status` is the HTTP status
// to answer the browser with and whose `message` is shown to the user.
inline constexpr std::string_view kProviderError = "provider";
Error providerError(int status, std::string message);
inline bool isProviderError(const Error& e) { return e.kind == kProviderError; }

// Body caps of the site's pages.
inline constexpr std::size_t kListPageCap = 3145728;    // 3 MiB
inline constexpr std::size_t kMobilePageCap = 5242880;  // 5 MiB

// The client every request to the question site and the portal's video API
// goes through: 18 s for the whole exchange, redirects only to https on the
// first request's host and at most 3, otherwise the redirect reply itself.
http::HttpClient& siteClient();

// GETs a page of the site with its fixed headers, reading at most `cap`
// bytes of the body. Status 200 gives the reply; a cancelled context gives
// the context's end (never a ProviderError); a failure to connect or reply
// is ProviderError 503; 403 and 429 are ProviderError 429; any other status
// (a redirect that was not followed included) is ProviderError 502 with the
// status in the message; a body that breaks off is a plain error.
Result<http::ClientResponse> openNaverPage(const Ctx& ctx, const std::string& url, std::size_t cap);

struct ListResult {
  std::vector<Question> questions;
  bool more = false;
};

// Reads a search list page (a full HTML5 parse). No question and no
// "no results" paragraph, or no question with a result list and a next-page
// link, is ProviderError 502 with the format message.
Result<ListResult> parsePage(std::string_view html, int page);

// The page of one search: address, fetch (3 MiB cap), parse.
Result<SearchPage> fetchPage(const Ctx& ctx, const SearchRequest& request);

// Dates in Korean standard time (UTC+9, no daylight saving).
struct KstDate {
  int year, month, day, hour, minute;
};
KstDate toKst(SystemClock::time_point t);
// "MM.DD HH:MM"
std::string kstStamp(std::int64_t millis);

// The search service: the 90-second cache of at most 256 pages, and the gate
// of 2 that admits searches to the site.
class SearchService {
 public:
  using Now = std::function<SystemClock::time_point()>;
  static constexpr std::size_t kCacheLimit = 256;
  static constexpr std::chrono::seconds kCacheLife{90};

  explicit SearchService(Now now = &SystemClock::now) : now_(std::move(now)) {}

  // POST "search".
  void handle(http::Request& request, http::ResponseWriter& w);

  // The work behind the endpoint for a valid, trimmed request. Returns
  // nothing when the context ended (nothing is to be written).
  std::optional<Result<SearchPage>> search(const Ctx& ctx, const SearchRequest& request);

  std::size_t cacheSize() const;

 private:
  struct cacheEntry {
    SearchPage page;
    SystemClock::time_point stored;
  };
  Now now_;
  mutable std::mutex mu_;
  std::map<SearchRequest, cacheEntry> cache_;
  Semaphore gate_{2};
};

}  // namespace tovel::search
