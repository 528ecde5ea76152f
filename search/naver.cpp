/*
 * Builds the question site's search list address for a request, fetches it through one shared HTTP
 * client and parses the HTML list into questions, then serves the result from a JSON endpoint.
 * SearchService::handle reads and validates the body, and search either answers from a
 * mutex-guarded cache or passes a gate of two and runs fetchPage (URL, openNaverPage, parsePage)
 * followed by verifyDates. Fetched pages with no unverified question are cached for 90 seconds,
 * and every cache hit is re-filtered through SearchPage::recent. Site failures become
 * ProviderErrors that carry the HTTP status and the user's message.
 */
#include "search/naver.hpp"

#include <curl/curl.h>

#include <cstdio>

#include "core/hosts.hpp"
#include "core/html.hpp"
#include "core/reply.hpp"
#include "core/query.hpp"
#include "search/recent.hpp"

namespace tovel::search {
namespace {

// Used when the body is not readable JSON or a field has the wrong kind; kInvalidMessage is for a
// body that reads but fails SearchRequest::valid.
constexpr std::string_view kBadBodyMessage = "검색 조건을 확인해 주세요.";
constexpr std::string_view kInvalidMessage = "검색어와 검색 조건을 확인해 주세요.";
// Shown for any failure that is not a ProviderError, and for any error whose status is 0.
constexpr std::string_view kGenericMessage = "검색을 완료하지 못했어요. 다시 시도해 주세요.";

// A parsed address: its scheme and host as written (empty for a relative
// one), its path percent-decoded and its query as written.
struct Address {
  std::string scheme, host, path, query;
};

// Returns an empty string when the part is absent or curl fails, so callers cannot tell missing
// from empty; curl's copy is freed here.
std::string part(CURLU* u, CURLUPart which, unsigned flags = 0) {
  char* value = nullptr;
  std::string out;
  if (curl_url_get(u, which, &value, flags) == CURLUE_OK && value) {
    out = value;
    curl_free(value);
  }
  return out;
}

// A scheme is a letter, then letters, digits, '+', '-' or '.', ended by ':'. Example: "mailto:x"
// is true, "1a:b" is false, and "/qna?x=a:b" is false because '/' ends the scan before the colon.
bool hasScheme(std::string_view href) {
  std::size_t i = 0;
  while (i < href.size() && (std::isalnum(static_cast<unsigned char>(href[i])) || href[i] == '+' || href[i] == '-' ||
                             href[i] == '.'))
    ++i;
  return i > 0 && i < href.size() && href[i] == ':' && std::isalpha(static_cast<unsigned char>(href[0]));
}

// Returns nullopt when curl rejects the text. Spaces and unknown schemes are accepted here, so
// extractItem must check the scheme itself. The handle is cleaned up on both paths.
std::optional<Address> parseAddress(std::string_view href) {
  std::string text(href);
  Address out;
  CURLU* u = curl_url();
  const unsigned flags = CURLU_ALLOW_SPACE | CURLU_NON_SUPPORT_SCHEME;
  bool absolute = hasScheme(text) || text.rfind("//", 0) == 0;
  CURLUcode rc;
  if (absolute) {
    // A scheme-relative address names a host too, so it counts as absolute.
    if (text.rfind("//", 0) == 0) text = "https:" + text;
    rc = curl_url_set(u, CURLUPART_URL, text.c_str(), flags);
  } else {
    // A relative address is read against a neutral base; only its path and
    // query are used.
    rc = curl_url_set(u, CURLUPART_URL, "https://relative.invalid/", 0);
    if (rc == CURLUE_OK) rc = curl_url_set(u, CURLUPART_URL, text.c_str(), flags);
  }
  if (rc != CURLUE_OK) {
    curl_url_cleanup(u);
    return std::nullopt;
  }
  if (absolute) {
    out.scheme = part(u, CURLUPART_SCHEME);
    out.host = part(u, CURLUPART_HOST);
  }
  // The path is decoded so escaped letters still compare equal to a literal path; the query stays
  // encoded for queryValue.
  out.path = part(u, CURLUPART_PATH, CURLU_URLDECODE);
  out.query = part(u, CURLUPART_QUERY);
  curl_url_cleanup(u);
  return out;
}


// curl_easy_escape encodes every byte except letters, digits, '-', '.', '_' and '~', and each
// "%20" is then turned into '+'. Example: "a b&c" gives "a+b%26c". A null return from curl gives
// an empty string.
std::string formEncode(std::string_view text) {
  char* escaped = curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size()));
  std::string out;
  for (const char* p = escaped; p && *p; ++p) {
    if (p[0] == '%' && p[1] == '2' && p[2] == '0') {
      out += '+';
      p += 2;
    } else {
      out += *p;
    }
  }
  curl_free(escaped);
  return out;
}

bool allDigits(std::string_view text, std::size_t max) {
  if (text.empty() || text.size() > max) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// Digits only, and within an unsigned 64-bit number.
bool unsigned64(std::string_view text) {
  if (!allDigits(text, 20)) return false;
  if (text.size() < 20) return true;
  // Twenty-digit strings compare in numeric order because their lengths are equal. Example:
  // "18446744073709551616" fails, while any string of 1 to 19 digits passes.
  return text <= "18446744073709551615";
}

// Builds the link from the ids alone, so other keys in the page's href are dropped. Example: dirId
// "1", docId "42" give ".../qna/detail.naver?dirId=1&docId=42"; an empty dirId leaves that key
// out.
std::string desktopLink(const std::string& dirId, const std::string& docId) {
  std::string link = "https://" + std::string(hosts::kSiteDesktop) + "/qna/detail.naver?";
  if (!dirId.empty()) link += "dirId=" + formEncode(dirId) + "&";
  link += "docId=" + formEncode(docId);
  return link;
}

std::string removeSpace(std::string_view text) {
  // Dropping every space after collapsing lets a phrase match however the page spaces its words.
  std::string collapsed = html::collapseSpace(text);
  std::string out;
  for (char c : collapsed)
    if (c != ' ') out += c;
  return out;
}

// Visits every node under one list item. A title anchor counts only if its href is relative, or is
// on the desktop host over http or https (scheme in any case); its decoded path must be the detail
// page and its docId an unsigned 64-bit number. A later matching anchor or txt_inline dd
// overwrites an earlier one. The excerpt comes from the first classless dd that yields text. With
// no passing anchor, the id stays empty and parsePage drops the item.
Question extractItem(const GumboNode* li) {
  Question q;
  html::visit(li, [&](const GumboNode* n) {
    if (html::isTag(n, GUMBO_TAG_A) && html::hasClass(n, "_searchListTitleAnchor")) {
      auto address = parseAddress(html::attr(n, "href"));
      if (!address) return;
      if (!address->host.empty() || !address->scheme.empty()) {
        if (address->host != hosts::kSiteDesktop) return;
        std::string scheme = address->scheme;
        for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (scheme != "https" && scheme != "http") return;
      }
      if (address->path != "/qna/detail.naver") return;
      std::string docId = queryValue(address->query, "docId");
      if (!unsigned64(docId)) return;
      std::string dirId = queryValue(address->query, "dirId");
      q.id = docId;
      q.link = desktopLink(dirId, docId);
      q.title = html::plain(n);
    } else if (html::isTag(n, GUMBO_TAG_DD)) {
      if (html::hasClass(n, "txt_inline")) {
        q.date = html::plain(n);
      } else if (html::attr(n, "class").empty() && q.excerpt.empty()) {
        q.excerpt = html::plain(n);
      }
    }
  });
  return q;
}

}  // namespace

std::string unexpectedStatusMessage(long status) {
  return "네이버가 검색 결과를 보내지 않았어요 (HTTP " + std::to_string(status) + "). 잠시 후 다시 시도해 주세요.";
}

Error providerError(int status, std::string message) {
  Error e{std::string(kProviderError), std::move(message)};
  e.status = status;
  return e;
}

http::HttpClient& siteClient() {
  // Created once on first call and never deleted, so it stays usable for threads still running at
  // exit.
  static http::HttpClient* client = [] {
    http::ClientOptions options;
    options.timeout = std::chrono::seconds(18);
    options.maxRequests = 4;
    return new http::HttpClient(options);  // lives until exit
  }();
  return *client;
}

Result<http::ClientResponse> openNaverPage(const Ctx& ctx, const std::string& url, std::size_t cap) {
  http::ClientRequest request;
  request.url = url;
  request.maxBytes = cap;
  request.headers = {"User-Agent: TovelMarro/1.18 (Windows desktop question search)", "Accept: text/html",
                     "Accept-Language: ko-KR,ko;q=0.9"};
  auto reply = siteClient().fetch(ctx, request);
  if (!reply.ok()) {
    const Error& e = reply.error();
    // Context ends and broken bodies pass through before the catch-all, so a cancellation is never
    // reported as an unreachable site, and search can give body errors the generic message.
    if (http::isContextEnd(e)) return e;
    if (e.kind == http::kErrBody) return e;
    return providerError(503, std::string(kUnreachableMessage));
  }
  long status = reply->status;
  if (status == 200) return reply;
  // Example: 403 and 429 both answer 429; an unfollowed 301 answers 502 with "HTTP 301" in the
  // message.
  if (status == 403 || status == 429) return providerError(429, std::string(kRefusedMessage));
  return providerError(502, unexpectedStatusMessage(status));
}

// ---- dates ----------------------------------------------------------------

KstDate toKst(SystemClock::time_point t) {
  using namespace std::chrono;
  // Shifting by 9 hours and flooring to whole days gives the Korean date; the remainder gives hour
  // and minute. Example: 15:30 UTC becomes 00:30 on the next day.
  auto shifted = time_point_cast<minutes>(t) + hours(9);
  auto day = floor<days>(shifted);
  year_month_day ymd(day);
  auto inDay = shifted - day;
  return KstDate{static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
                 static_cast<int>(static_cast<unsigned>(ymd.day())), static_cast<int>(inDay / hours(1)),
                 static_cast<int>((inDay % hours(1)) / minutes(1))};
}

std::string kstStamp(std::int64_t millis) {
  // floor division keeps times before 1970 on the right minute
  auto t = SystemClock::time_point(std::chrono::duration_cast<SystemClock::duration>(std::chrono::milliseconds(millis)));
  KstDate d = toKst(t);
  char text[32];
  std::snprintf(text, sizeof text, "%02d.%02d %02d:%02d", d.month, d.day, d.hour, d.minute);
  return text;
}

// ---- records ----------------------------------------------------------------

Json toJson(const Question& q) {
  // authorText, directory and answerable appear only when known, so a question without a confirmed
  // post carries fewer keys; the other fields are always written, even when empty.
  Json j = Json::object();
  if (!q.authorText.empty()) j["authorText"] = q.authorText;
  if (!q.directory.empty()) j["directory"] = q.directory;
  j["id"] = q.id;
  j["title"] = q.title;
  j["link"] = q.link;
  j["excerpt"] = q.excerpt;
  j["date"] = q.date;
  j["postedAt"] = q.postedAt;
  if (q.answerable) j["answerable"] = *q.answerable;
  return j;
}

Json toJson(const SearchPage& page) {
  Json items = Json::array();
  for (const Question& q : page.items) items.push_back(toJson(q));
  Json j = Json::object();
  j["items"] = std::move(items);
  j["more"] = page.more;
  if (page.unverified != 0) j["unverified"] = page.unverified;
  return j;
}

SearchPage SearchPage::recent(SystemClock::time_point now) const {
  using namespace std::chrono;
  const std::int64_t t = duration_cast<milliseconds>(now.time_since_epoch()).count();
  // Window is (t − 48 h, t]. A question with postedAt 0 always falls outside it, as does one
  // posted exactly 48 hours ago.
  const std::int64_t from = t - duration_cast<milliseconds>(hours(48)).count();
  SearchPage out;
  out.more = more;
  out.unverified = unverified;
  for (const Question& q : items)
    if (q.postedAt > from && q.postedAt <= t) out.items.push_back(q);
  return out;
}

bool SearchRequest::valid() const {
  if (query.empty() || html::charCount(query) > 160) return false;
  // The sort is compared exactly and with case, so "Date" fails.
  if (sort != "date" && sort != "none") return false;
  return page >= 1 && page <= 1000;
}

std::string SearchRequest::URL(SystemClock::time_point now) const {
  auto day = [](KstDate d) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d.%02d.%02d.", d.year, d.month, d.day);
    return std::string(text);
  };
  // The period is the Korean dates 48 hours before now and of now, each "YYYY.MM.DD." with a
  // trailing dot, joined. formEncode leaves the dots as they are.
  std::string period = day(toKst(now - std::chrono::hours(48))) + day(toKst(now));
  // Keys in sorted order, values form-encoded.
  return "https://" + std::string(hosts::kSiteDesktop) + "/search/list.naver?page=" + std::to_string(page) +
         "&period=" + formEncode(period) + "&query=" + formEncode(query) + "&section=qna&sort=" + formEncode(sort);
}

// ---- list pages -------------------------------------------------------------

Result<ListResult> parsePage(std::string_view htmlText, int page) {
  html::Document doc = html::parseDocument(htmlText);
  ListResult result;
  bool noResults = false, listFound = false;
  // Computed in long long so page + 1 cannot overflow int. It is compared as text with the link's
  // raw value, so "page=03" never counts.
  const std::string nextPage = std::to_string(static_cast<long long>(page) + 1);
  html::visit(doc.root(), [&](const GumboNode* n) {
    if (!html::isElement(n)) return;
    switch (n->v.element.tag) {
      case GUMBO_TAG_A: {
        auto address = parseAddress(html::attr(n, "href"));
        // Any such anchor anywhere in the document sets more, not only those inside the result
        // list.
        if (address && address->path == "/search/list.naver" && queryValue(address->query, "page") == nextPage)
          result.more = true;
        break;
      }
      case GUMBO_TAG_P:
        if (removeSpace(html::plain(n)).find("에대한검색결과가없습니다") != std::string::npos) noResults = true;
        break;
      case GUMBO_TAG_UL: {
        // Only direct li children of ul.basic1 are read. Items lacking an id or a title are
        // dropped.
        if (!html::hasClass(n, "basic1")) break;
        listFound = true;
        const GumboVector& children = n->v.element.children;
        for (unsigned i = 0; i < children.length; ++i) {
          auto* child = static_cast<const GumboNode*>(children.data[i]);
          if (!html::isTag(child, GUMBO_TAG_LI)) continue;
          Question q = extractItem(child);
          if (!q.id.empty() && !q.title.empty()) result.questions.push_back(std::move(q));
        }
        break;
      }
      default: break;
    }
  });
  if (!result.questions.empty()) return result;
  // An empty list is believed only when the page states there are no results and does not also
  // show a result list with a next-page link. Any other empty page is read as a layout the parser
  // does not know.
  if (!noResults || (listFound && result.more)) return providerError(502, std::string(kFormatMessage));
  // Cleared so an empty page never offers a further page.
  result.more = false;
  return result;
}

Result<SearchPage> fetchPage(const Ctx& ctx, const SearchRequest& request) {
  // The address is built at call time, so the date period follows the clock.
  auto reply = openNaverPage(ctx, request.URL(SystemClock::now()), kListPageCap);
  if (!reply.ok()) return reply.error();
  auto parsed = parsePage(reply->body, request.page);
  if (!parsed.ok()) return parsed.error();
  SearchPage page;
  page.items = std::move(parsed->questions);
  // unverified stays 0 here; verifyDates fills it.
  page.more = parsed->more;
  return page;
}

// ---- the endpoint -------------------------------------------------------------

std::size_t SearchService::cacheSize() const {
  std::lock_guard<std::mutex> guard(mu_);
  return cache_.size();
}

std::optional<Result<SearchPage>> SearchService::search(const Ctx& ctx, const SearchRequest& request) {
  {
    std::lock_guard<std::mutex> guard(mu_);
    auto it = cache_.find(request);
    if (it != cache_.end()) {
      auto now = now_();
      // A hit returns a re-filtered copy, so questions that pass 48 hours drop out during the 90
      // seconds. An expired entry stays in the map until the next store sweeps it.
      if (now - it->second.stored < kCacheLife) return Result<SearchPage>(it->second.page.recent(now));
    }
  }
  // At most two searches reach the site at once. A failed acquire means the context ended. The
  // slot releases the gate on every return below.
  if (!gate_.acquire(ctx)) return std::nullopt;
  SemaphoreSlot slot(gate_);

  auto fetched = fetchPage(ctx, request);
  // Empty pages skip the detail lookups; verifyDates also removes items that are unconfirmed or
  // older than 48 hours.
  if (fetched.ok() && !fetched->items.empty()) fetched = verifyDates(ctx, std::move(*fetched));
  // Checked after the work, so a cancelled request writes nothing and caches nothing even when the
  // fetch succeeded.
  if (ctx->done()) return std::nullopt;
  if (!fetched.ok()) {
    if (isProviderError(fetched.error())) return fetched;
    // Any other failure (a body that broke off, say) gets the generic reply.
    Error generic{fetched.error().kind, std::string(kGenericMessage)};
    generic.status = 502;
    return Result<SearchPage>(generic);
  }
  {
    std::lock_guard<std::mutex> guard(mu_);
    auto now = now_();
    // Expired entries are swept before the size check, so stale entries do not block new ones.
    for (auto it = cache_.begin(); it != cache_.end();) {
      if (now - it->second.stored >= kCacheLife) it = cache_.erase(it);
      else ++it;
    }
    // A page with any unverified question is not cached, so the next identical search retries its
    // lookups. When 256 live entries exist, nothing is stored. An identical request stored later
    // overwrites the entry.
    if (cache_.size() < kCacheLimit && fetched->unverified == 0) cache_[request] = cacheEntry{*fetched, now};
  }
  return fetched;
}

void SearchService::handle(http::Request& r, http::ResponseWriter& w) {
  w.header().set("Content-Type", kJsonContentType);
  auto body = readJsonBody(r, 2048);
  if (!body.ok()) return sendError(w, 400, kBadBodyMessage);
  SearchRequest request;
  JsonFields in(*body);
  in.read("query", request.query);
  in.read("sort", request.sort);
  in.read("page", request.page);
  if (!in.ok()) return sendError(w, 400, kBadBodyMessage);
  // Trimming before validation rejects a whitespace-only query and keeps cache keys from differing
  // by surrounding spaces.
  request.query = html::trimSpace(request.query);
  if (!request.valid()) return sendError(w, 400, kInvalidMessage);

  const Ctx& ctx = r.context();
  auto result = search(ctx, request);
  if (!result || ctx->done()) return;  // the browser went away: nothing to write
  if (!result->ok()) {
    const Error& e = result->error();
    // A status of 0 answers 502 with the generic message; otherwise the error's own status and
    // message are sent.
    return sendError(w, e.status ? e.status : 502, e.status ? e.message : std::string(kGenericMessage));
  }
  sendJson(w, toJson(**result));
}

}  // namespace tovel::search
