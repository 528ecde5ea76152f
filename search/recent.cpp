/*
 * Confirms listed questions by fetching each one's mobile page and reading the post data embedded
 * in its __NEXT_DATA__ script, keeping only the path down to the question object while parsing.
 * lookupPost answers from a process-wide cache keyed by document id, or fetches under a shared
 * semaphore and caches successful results. verifyDates runs one lookup thread per question, copies
 * the post's body text, category, write time and answerable flag into it, counts those left
 * unconfirmed and keeps only the last 48 hours. The cache's clock can be replaced through
 * detail::setClock, and the video finder through setVideoFinder.
 */
#include "search/recent.hpp"

#include <curl/curl.h>

#include <iterator>
#include <map>
#include <vector>
#include <mutex>
#include <thread>

#include "core/hosts.hpp"
#include "core/html.hpp"

namespace tovel::search {
namespace {

// contents is cut to this many characters after white space is collapsed; fullBody is not cut.
constexpr std::size_t kContentsChars = 12000;

// Empty until setVideoFinder is called; readPostInfo calls it only when it is set.
VideoFinder& videoFinder() {
  static VideoFinder finder;
  return finder;
}

struct cachedInfo {
  postInfo info;
  SystemClock::time_point stored;
};

// now is replaceable through detail::setClock. slots bounds concurrent post fetches across all
// searches.
struct DetailCache {
  std::mutex mu;
  std::map<std::string, cachedInfo> entries;
  std::function<SystemClock::time_point()> now = &SystemClock::now;
  Semaphore slots{detail::kSlots};
};

DetailCache& cache() {
  // Never deleted, so lookup threads can still reach it during exit.
  static DetailCache* c = new DetailCache();  // lives until exit
  return *c;
}

// Accepts 1 to 20 ASCII digits with no range check; both ids must pass before they go into the
// mobile address path.
bool idPattern(std::string_view text) {
  if (text.empty() || text.size() > 20) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// A JSON integer that fits in 64 bits; floats and strings are not one.
bool readInt64(const Json* member, std::int64_t& out) {
  // A missing or null member leaves out untouched and succeeds, so callers start from 0. An
  // unsigned value above INT64_MAX, such as 9223372036854775808, fails.
  if (!member) return true;  // missing: zero value
  if (member->is_null()) return true;
  if (!member->is_number_integer()) return false;
  if (member->is_number_unsigned() && member->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) return false;
  out = member->get<std::int64_t>();
  return true;
}

// The question object of one query entry's data, when it decodes.
const Json* questionOf(const Json& data) {
  const Json* detail = jsonMember(data, "detail");
  if (!detail || !detail->is_object()) return nullptr;
  const Json* question = jsonMember(*detail, "question");
  if (!question || !question->is_object()) return nullptr;
  return question;
}

// parsed reports whether curl read the link at all. The result is the first dirId value, decoded,
// or empty when the key is absent.
std::string linkDirId(std::string_view link, bool& parsed) {
  CURLU* u = curl_url();
  parsed = false;
  std::string dirId;
  if (curl_url_set(u, CURLUPART_URL, std::string(link).c_str(), CURLU_ALLOW_SPACE | CURLU_NON_SUPPORT_SCHEME) ==
      CURLUE_OK) {
    parsed = true;
    char* query = nullptr;
    if (curl_url_get(u, CURLUPART_QUERY, &query, 0) == CURLUE_OK && query) {
      std::string_view q(query);
      std::size_t start = 0;
      while (start <= q.size()) {
        std::size_t amp = q.find('&', start);
        if (amp == std::string_view::npos) amp = q.size();
        std::string_view pair = q.substr(start, amp - start);
        std::size_t eq = pair.find('=');
        if (pair.substr(0, eq) == "dirId") {
          std::string value(eq == std::string_view::npos ? "" : pair.substr(eq + 1));
          // '+' becomes a space before percent-decoding, so "1%2B2" decodes to "1+2" while "1+2"
          // gives "1 2", which idPattern then rejects.
          for (char& c : value)
            if (c == '+') c = ' ';
          int n = 0;
          char* decoded = curl_easy_unescape(nullptr, value.c_str(), static_cast<int>(value.size()), &n);
          if (decoded) {
            dirId.assign(decoded, static_cast<std::size_t>(n));
            curl_free(decoded);
          }
          break;
        }
        start = amp + 1;
      }
      curl_free(query);
    }
  }
  curl_url_cleanup(u);
  return dirId;
}

// Decodes the "__NEXT_DATA__" JSON keeping only the path to the questions
// (props → pageProps → dehydratedState → queries → [] → state → data →
// detail → question, names without regard to case); everything else is
// skipped while parsing, so a page of megabytes of other data costs little
// memory. Syntax is still checked in full.
class NextDataReader : public nlohmann::json_sax<Json> {
 public:
  // Holds the pruned tree: the outer value, with only members on the kept path filled in.
  Json root;

  bool null() override { return place(Json(nullptr)); }
  bool boolean(bool v) override { return place(Json(v)); }
  bool number_integer(number_integer_t v) override { return place(Json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return place(Json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return place(Json(v)); }
  // Unwanted strings are discarded without being copied.
  bool string(string_t& v) override {
    if (wanted()) place(Json(std::move(v)));
    return true;
  }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return open(false); }
  bool start_array(std::size_t) override { return open(true); }
  bool key(string_t& k) override {
    // Remembers the key for the next value; the stored tree keeps its case, and only matching
    // lowercases it.
    key_ = k;
    return true;
  }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  // Returning false stops the parse, and sax_parse then returns false.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  struct Frame {
    Json* node;  // null: skipped
    bool array;
    bool named;  // pushed a path component
  };

  // Inside an array every element's component is "[]"; otherwise it is the current key with ASCII
  // letters lowercased.
  std::string component() const {
    if (stack_.back().array) return "[]";
    std::string lower = key_;
    for (char& c : lower)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return lower;
  }

  // Whether the value about to be read lies on (or under) the kept path.
  bool wanted() const {
    // Example: under props/pageprops, the key "dehydratedState" matches kPath[2] and is kept,
    // while a root key such as "buildId" fails at kPath[0]. Children of a skipped container fail
    // at once on its null node.
    if (stack_.empty()) return true;
    if (!stack_.back().node) return false;
    static constexpr std::string_view kPath[] = {"props", "pageprops", "dehydratedstate", "queries", "[]",
                                                 "state", "data",      "detail",          "question"};
    std::string last = component();
    // Capped at the path's length, so everything at any depth under "question" is kept.
    std::size_t n = std::min(path_.size() + 1, std::size(kPath));
    for (std::size_t i = 0; i < n; ++i)
      if ((i < path_.size() ? path_[i] : last) != kPath[i]) return false;
    return true;
  }

  Json* put(Json value) {
    if (stack_.empty()) {
      root = std::move(value);
      return &root;
    }
    Json& parent = *stack_.back().node;
    if (stack_.back().array) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    // A duplicate key replaces the earlier value.
    Json& slot = parent[key_];
    slot = std::move(value);
    return &slot;
  }

  bool place(Json value) {
    if (wanted()) put(std::move(value));
    return true;
  }

  bool open(bool array) {
    Json* node = nullptr;
    // Only the outermost container has no key and so pushes no path component.
    bool named = !stack_.empty();
    if (wanted()) node = put(array ? Json::array() : Json::object());
    // A skipped container still pushes an empty component, so close can pop path_ together with
    // stack_.
    if (named) path_.push_back(node ? component() : std::string());
    stack_.push_back(Frame{node, array, named});
    return true;
  }

  bool close() {
    if (stack_.back().named) path_.pop_back();
    stack_.pop_back();
    return true;
  }

  std::vector<Frame> stack_;
  std::vector<std::string> path_;
  std::string key_;
};

Result<Json> parseNextData(std::string_view text) {
  NextDataReader reader;
  // In strict mode, trailing content after the JSON value also fails the parse.
  if (!Json::sax_parse(text.begin(), text.end(), &reader, nlohmann::detail::input_format_t::json, /*strict=*/true))
    return makeError("json", "invalid JSON");
  return std::move(reader.root);
}

}  // namespace

void setVideoFinder(VideoFinder finder) { videoFinder() = std::move(finder); }

// Every failure, from a missing script to an entry that does not match, gives the same "post"
// error with kNoWriteTimeMessage.
Result<postInfo> readPostInfo(std::string_view htmlText, std::string_view id) {
  const Error notFound = makeError("post", std::string(kNoWriteTimeMessage));
  html::Tokenizer tokenizer(htmlText);
  html::Token token;
  bool found = false;
  while (tokenizer.next(token)) {
    if (token.type == html::TokenType::startTag && token.name == "script") {
      bool has = false;
      std::string value = token.attr("id", &has);
      if (has && value == "__NEXT_DATA__") {
        found = true;
        break;
      }
    }
  }
  // The script's body must be the very next token, and it must be text.
  if (!found || !tokenizer.next(token) || token.type != html::TokenType::text) return notFound;
  auto parsed = parseNextData(token.text);
  if (!parsed.ok()) return notFound;

  // props → pageProps → dehydratedState → queries
  const Json* at = &*parsed;
  for (std::string_view name : {"props", "pageProps", "dehydratedState"}) {
    const Json* next = jsonMember(*at, name);
    if (!next || next->is_null()) return notFound;
    if (!next->is_object()) return notFound;
    at = next;
  }
  const Json* queries = jsonMember(*at, "queries");
  if (!queries || !queries->is_array()) return notFound;

  // The first entry whose question decodes, whose docId equals id and whose writeTime is positive
  // is used; entries with wrongly typed fields are skipped rather than failing the page.
  for (const Json& entry : *queries) {
    if (!entry.is_object()) continue;
    const Json* state = jsonMember(entry, "state");
    if (!state || !state->is_object()) continue;
    const Json* data = jsonMember(*state, "data");
    if (!data) continue;
    const Json* question = questionOf(*data);
    if (!question) continue;

    postInfo info;
    const Json* dirName = jsonMember(*question, "dirName");
    if (dirName && !dirName->is_null()) {
      if (!dirName->is_string()) continue;
      info.directory = dirName->get<std::string>();
    }
    if (!readInt64(jsonMember(*question, "docId"), info.id)) continue;
    if (!readInt64(jsonMember(*question, "writeTime"), info.written)) continue;
    const Json* answerable = jsonMember(*question, "answerable");
    if (answerable && !answerable->is_null()) {
      if (!answerable->is_boolean()) continue;
      info.answerable = answerable->get<bool>();
    }
    // Matching is by decimal text: id "042" never equals to_string of 42, and a missing docId
    // compares as "0".
    if (std::to_string(info.id) != id || info.written <= 0) continue;

    const Json* contents = jsonMember(*question, "contents");
    if (contents && contents->is_string()) {
      const std::string& markup = contents->get_ref<const std::string&>();
      info.fullBody = html::fragmentText(markup);
      // The finder sees the raw markup, while the stored texts come from its text content.
      if (videoFinder()) info.videos = videoFinder()(markup);
      info.contents = html::firstChars(html::collapseSpace(info.fullBody), kContentsChars);
    }
    // A question without string contents is still returned, with empty texts and no videos.
    return info;
  }
  return notFound;
}

Result<postInfo> lookupPost(const Ctx& ctx, const Question& question) {
  DetailCache& c = cache();
  {
    std::lock_guard<std::mutex> guard(c.mu);
    auto it = c.entries.find(question.id);
    // A hit younger than kCacheLife returns without a fetch or a slot. An expired entry stays
    // until a later store evicts or overwrites it.
    if (it != c.entries.end() && c.now() - it->second.stored < detail::kCacheLife) return it->second.info;
  }
  bool parsed = false;
  std::string dirId = linkDirId(question.link, parsed);
  if (!parsed) return makeError("link", "the question's link does not parse: " + question.link);
  if (!idPattern(dirId) || !idPattern(question.id)) return makeError("post", std::string(kBadNumberMessage));

  if (!c.slots.acquire(ctx)) {
    // The error kind follows the context's end reason, so callers can tell a deadline from a
    // cancellation.
    if (ctx->reason() == EndReason::deadline) return makeError(std::string(http::kErrDeadline), "context deadline exceeded");
    return makeError(std::string(http::kErrCanceled), "context canceled");
  }
  SemaphoreSlot slot(c.slots);

  std::string url = "https://" + std::string(hosts::kSiteMobile) + "/qna/dirs/" + dirId + "/docs/" + question.id;
  auto reply = openNaverPage(ctx, url, kMobilePageCap);
  if (!reply.ok()) return reply.error();
  auto info = readPostInfo(reply->body, question.id);
  // Only successful reads with a body below kCacheableBody are cached, so failures are retried on
  // the next lookup.
  if (info.ok() && info->fullBody.size() < detail::kCacheableBody) {
    std::lock_guard<std::mutex> guard(c.mu);
    auto now = c.now();
    if (c.entries.size() >= detail::kCacheLimit) {
      for (auto it = c.entries.begin(); it != c.entries.end();) {
        if (now - it->second.stored >= detail::kCacheLife) it = c.entries.erase(it);
        else ++it;
      }
      // Still full after the sweep, the entry with the smallest id in string order is evicted, not
      // the oldest.
      if (c.entries.size() >= detail::kCacheLimit) c.entries.erase(c.entries.begin());
    }
    c.entries[question.id] = cachedInfo{*info, now};
  }
  return info;
}

// Every lookup runs on its own thread. Each thread writes only its own Question, and the
// references it captures stay valid because all threads are joined before return.
SearchPage verifyDates(const Ctx& ctx, SearchPage page) {
  std::vector<std::thread> tasks;
  tasks.reserve(page.items.size());
  for (Question& q : page.items) {
    tasks.emplace_back([&ctx, &q] {
      auto info = lookupPost(ctx, q);
      if (!info.ok()) return;
      q.authorText = info->contents;
      q.directory = info->directory;
      q.postedAt = info->written;
      q.answerable = info->answerable;
      q.date = kstStamp(info->written);
    });
  }
  for (std::thread& t : tasks) t.join();
  for (const Question& q : page.items)
    if (q.postedAt == 0) ++page.unverified;
  // Filters with the system clock, not the cache's replaceable clock.
  return page.recent(SystemClock::now());
}

namespace detail {
void clearCache() {
  std::lock_guard<std::mutex> guard(cache().mu);
  cache().entries.clear();
}
std::size_t cacheSize() {
  std::lock_guard<std::mutex> guard(cache().mu);
  return cache().entries.size();
}
void setClock(std::function<SystemClock::time_point()> now) {
  std::lock_guard<std::mutex> guard(cache().mu);
  // A null function restores the system clock.
  cache().now = now ? std::move(now) : std::function<SystemClock::time_point()>(&SystemClock::now);
}
}  // namespace detail

}  // namespace tovel::search
