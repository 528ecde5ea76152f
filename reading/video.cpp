/*
 * Finds the videos an author put in question markup, resolves the portal's own videos to a file
 * address, and streams registered files through the local server. authorVideos parses the markup
 * and walks it, turning modules, iframes, video and source elements and links into QuestionVideo
 * values through linkVideo, which accepts only https addresses checked by secureURL.
 * Static-content files reach the page only as tokens: registerVideo stores the upstream address
 * under a hash token, and handleVideoStream later looks the token up and pipes the upstream bytes.
 * handleVideoResolve asks the video API for play data, picks one source with chooseSource and
 * registers it the same way.
 */
#include "reading/video.hpp"

#include <curl/curl.h>
#include <gumbo.h>
#include <openssl/sha.h>

#include <algorithm>
#include <memory>
#include <set>

#include "core/hosts.hpp"
#include "core/query.hpp"
#include "core/html.hpp"
#include "core/reply.hpp"
#include "reading/summary.hpp"
#include "search/naver.hpp"
#include "search/recent.hpp"

namespace tovel::reading {
namespace {

// Caps on the videos kept per question and on the bytes of a portal key, whether it is read from
// markup or from a resolve request.
constexpr std::size_t kMaxVideos = 24;
constexpr std::size_t kMaxKeyBytes = 1024;

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}


struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

std::optional<std::string> urlPart(CURLU* u, CURLUPart part, unsigned flags = 0) {
  char* value = nullptr;
  if (curl_url_get(u, part, &value, flags) != CURLUE_OK || !value) return std::nullopt;
  std::string out(value);
  curl_free(value);
  return out;
}

// Outer slashes are dropped before splitting, so "/embed/abc/" gives ["embed", "abc"], while an
// empty path or "/" gives one empty segment.
std::vector<std::string> pathSegments(std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::vector<std::string> segments;
  std::size_t start = 0;
  while (true) {
    std::size_t slash = path.find('/', start);
    segments.emplace_back(path.substr(start, slash == std::string_view::npos ? path.npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return segments;
}

bool allDigits(std::string_view text, std::size_t minLength, std::size_t maxLength) {
  if (text.size() < minLength || text.size() > maxLength) return false;
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool idChars(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

bool youtubeId(std::string_view id) { return id.size() == 11 && idChars(id); }

// The main host in its bare, mobile and www forms, and the privacy-enhanced host.
bool isYoutubeHost(std::string_view host) {
  const std::string main(hosts::kYoutubeMain);
  return host == main || host == "m." + main || host == "www." + main || host == hosts::kYoutubeNoCookie;
}

}  // namespace

Json toJson(const QuestionVideo& video) {
  Json out = Json::object();
  out["kind"] = video.kind;
  if (!video.id.empty()) out["id"] = video.id;
  if (!video.key.empty()) out["key"] = video.key;
  if (!video.src.empty()) out["src"] = video.src;
  return out;
}

Json toJson(const std::vector<QuestionVideo>& videos) {
  Json out = Json::array();
  for (const auto& v : videos) out.push_back(toJson(v));
  return out;
}

std::optional<SecureUrl> secureURL(std::string_view address) {
  std::string text(address);
  // A scheme-relative address gets https so it parses; any other scheme is refused below.
  if (text.rfind("//", 0) == 0) text = "https:" + text;
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  // Spaces and other bytes a URL cannot carry as they stand are
  // percent-encoded, as a browser would before requesting it.
  if (!u || curl_url_set(u.get(), CURLUPART_URL, text.c_str(), CURLU_URLENCODE) != CURLUE_OK) return std::nullopt;
  auto scheme = urlPart(u.get(), CURLUPART_SCHEME);
  if (!scheme || lower(*scheme) != "https") return std::nullopt;
  if (urlPart(u.get(), CURLUPART_USER) || urlPart(u.get(), CURLUPART_PASSWORD)) return std::nullopt;
  if (urlPart(u.get(), CURLUPART_PORT)) return std::nullopt;  // explicit ports only
  auto host = urlPart(u.get(), CURLUPART_HOST);
  auto written = urlPart(u.get(), CURLUPART_URL);
  // `written` is curl's re-serialised URL, the form later registered and fetched, not the input
  // text.
  if (!host || host->empty() || !written) return std::nullopt;
  SecureUrl out;
  out.written = *written;
  out.host = lower(*host);
  // The decoded path is what linkVideo compares and splits; a URL without a path reads as "/".
  out.path = urlPart(u.get(), CURLUPART_PATH, CURLU_URLDECODE).value_or("/");
  out.query = urlPart(u.get(), CURLUPART_QUERY).value_or("");
  return out;
}

bool cdn(const std::optional<SecureUrl>& url) {
  if (!url) return false;
  for (auto suffix : hosts::kStaticSuffixes)
    if (endsWith(url->host, suffix)) return true;
  return false;
}

bool validVideoId(std::string_view id) { return id.size() >= 8 && id.size() <= 96 && idChars(id); }


// --- the registry ----------------------------------------------------------------------

std::string videoToken(std::string_view url) {
  // Only the first 16 of the 32 digest bytes are used, giving 32 hex digits; equal addresses give
  // equal tokens, so registering again refreshes one entry.
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(url.data()), url.size(), digest);
  static constexpr char hex[] = "0123456789abcdef";
  std::string token;
  for (int i = 0; i < 16; ++i) {
    token += hex[digest[i] >> 4];
    token += hex[digest[i] & 15];
  }
  return token;
}

std::string VideoRegistry::registerVideo(const std::string& url) {
  std::string token = videoToken(url);
  std::lock_guard<std::mutex> lock(mu_);
  const auto now = now_();
  // Only when full: expired entries are swept first, and if none expired the live entry expiring
  // soonest is evicted, so the map does not grow past kCapacity.
  if (entries_.size() >= kCapacity) {
    auto earliest = entries_.end();
    for (auto it = entries_.begin(); it != entries_.end();) {
      if (now > it->second.expires) {
        it = entries_.erase(it);
        continue;
      }
      if (earliest == entries_.end() || it->second.expires < earliest->second.expires) earliest = it;
      ++it;
    }
    if (entries_.size() >= kCapacity && earliest != entries_.end()) entries_.erase(earliest);
  }
  // Overwriting an existing token moves its expiry to now plus kLifetime.
  entries_[token] = streamEntry{url, now + kLifetime};
  return "video-stream/" + token;
}

std::optional<std::string> VideoRegistry::lookup(std::string_view token) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = entries_.find(token);
  // Expired entries stay in the map until a full registry sweeps them, but are no longer returned;
  // an entry is still live at the exact instant it expires.
  if (it == entries_.end() || now_() > it->second.expires) return std::nullopt;
  return it->second.url;
}

std::size_t VideoRegistry::size() const {
  std::lock_guard<std::mutex> lock(mu_);
  return entries_.size();
}

VideoRegistry& videoRegistry() {
  static VideoRegistry registry;
  return registry;
}

// --- finding videos --------------------------------------------------------------------

std::optional<QuestionVideo> linkVideo(std::string_view address, bool fileAllowed, VideoRegistry& registry) {
  auto url = secureURL(address);
  if (!url) return std::nullopt;
  const std::string& host = url->host;
  const std::vector<std::string> segments = pathSegments(url->path);

  // Checked before the host rules: with fileAllowed a static-content address becomes a "file"
  // whose src is the registry path, not the upstream address.
  if (fileAllowed && cdn(url)) return QuestionVideo{"file", "", "", registry.registerVideo(url->written)};

  std::string candidate;
  // Short-link host: the single path segment is the id; an empty path gives an empty candidate
  // that fails youtubeId.
  if (host == hosts::kYoutubeShort && segments.size() == 1) {
    candidate = segments[0];
  } else if (isYoutubeHost(host)) {
    // Exact match on the decoded path, then the id from the "v" query value;
    // "/watch?v=abcdefghijk" yields the candidate "abcdefghijk".
    if (url->path == "/watch") {
      candidate = queryValue(url->query, "v");
    } else if (segments.size() == 2 && (segments[0] == "embed" || segments[0] == "shorts")) {
      candidate = segments[1];
    }
  } else if (host == hosts::kNaverTv) {
    // Only a numeric id of 1 to 20 digits is accepted, and the embed address is rebuilt from it,
    // so nothing else of the input reaches the page.
    if (segments.size() == 2 && (segments[0] == "v" || segments[0] == "embed") && allDigits(segments[1], 1, 20))
      return QuestionVideo{"embed", "", "", "https://" + std::string(hosts::kNaverTv) + "/embed/" + segments[1]};
    return std::nullopt;
  } else if (host == hosts::kMediaPlayer) {
    // This host keeps the written address itself, but only for that one path and with a valid
    // "vid" value.
    if (url->path == "/flash/convertIframeTag.nhn" && validVideoId(queryValue(url->query, "vid")))
      return QuestionVideo{"embed", "", "", url->written};
    return std::nullopt;
  }
  // Hosts matching no branch leave the candidate empty and end here; YouTube ids are re-emitted on
  // the privacy-enhanced host's embed path.
  if (!youtubeId(candidate)) return std::nullopt;
  return QuestionVideo{"embed", "", "", "https://" + std::string(hosts::kYoutubeNoCookie) + "/embed/" + candidate};
}

namespace {

std::string jsonText(const Json& object, std::string_view name) {
  const Json* member = jsonMember(object, name);
  return member && member->is_string() ? member->get<std::string>() : std::string();
}

std::optional<QuestionVideo> naverModule(const GumboNode* node) {
  std::string id(html::attr(node, "data-vid"));
  std::string key(html::attr(node, "data-key"));
  // The data attributes win; the JSON in data-module is read only when data-vid is missing, and
  // then both id and key come from its "data" object.
  if (id.empty()) {
    auto module = parseJson(html::attr(node, "data-module"));
    if (module.ok()) {
      if (const Json* data = jsonMember(*module, "data")) {
        id = jsonText(*data, "vid");
        key = jsonText(*data, "inkey");
      }
    }
  }
  if (!validVideoId(id) || key.size() > kMaxKeyBytes) return std::nullopt;
  return QuestionVideo{"naver", id, key, ""};
}

struct VideoWalk {
  VideoRegistry& registry;
  std::vector<QuestionVideo> found;
  std::set<std::string> seen;

  void add(std::optional<QuestionVideo> video) {
    // Rejected links and empty kinds are dropped; duplicates are keyed on kind, id and src joined,
    // so the first occurrence keeps its place.
    if (!video || video->kind.empty()) return;
    if (!seen.insert(video->kind + video->id + video->src).second) return;
    found.push_back(std::move(*video));
  }

  void element(const GumboNode* node) {
    // Module containers are handled as a whole and not inspected further as tags; their children
    // are still walked.
    if (html::hasClass(node, "kin_movie_info") || html::hasClass(node, "se-module-video")) {
      add(naverModule(node));
      return;
    }
    const bool iframe = html::isTag(node, GUMBO_TAG_IFRAME);
    const bool sourceOfVideo = html::isTag(node, GUMBO_TAG_SOURCE) && html::isTag(node->parent, GUMBO_TAG_VIDEO);
    // Static-content files count only from video elements and their sources; iframes, like links
    // below, can yield only embeds.
    if (iframe || html::isTag(node, GUMBO_TAG_VIDEO) || sourceOfVideo) {
      std::string_view src = html::attr(node, "src");
      if (src.empty()) src = html::attr(node, "data-src");
      add(linkVideo(src, !iframe, registry));
    } else if (html::isTag(node, GUMBO_TAG_A)) {
      add(linkVideo(html::attr(node, "href"), false, registry));
    }
  }

  // Depth first in document order, without recursion: hostile markup may nest deeply.
  void walk(const GumboNode* root) {
    std::vector<const GumboNode*> stack{root};
    // The count is checked per node and each node adds at most one video, so the result never
    // exceeds kMaxVideos.
    while (!stack.empty() && found.size() < kMaxVideos) {
      const GumboNode* node = stack.back();
      stack.pop_back();
      const GumboVector* children = nullptr;
      if (node->type == GUMBO_NODE_DOCUMENT) {
        children = &node->v.document.children;
      } else if (html::isElement(node)) {
        element(node);
        // The element itself was checked, but script, style and template content is not descended
        // into.
        if (node->type == GUMBO_NODE_TEMPLATE || html::isTag(node, GUMBO_TAG_SCRIPT) ||
            html::isTag(node, GUMBO_TAG_STYLE) || html::isTag(node, GUMBO_TAG_TEMPLATE))
          continue;
        children = &node->v.element.children;
      } else {
        continue;
      }
      // Children are pushed last to first so the first child is popped next, keeping document
      // order.
      for (unsigned i = children->length; i > 0; --i)
        stack.push_back(static_cast<const GumboNode*>(children->data[i - 1]));
    }
  }
};

}  // namespace

std::vector<QuestionVideo> authorVideos(std::string_view markup, VideoRegistry& registry) {
  html::Document document = html::parseDocument(markup);
  if (!document.root()) return {};
  VideoWalk walk{registry, {}, {}};
  walk.walk(document.root());
  return std::move(walk.found);
}

// --- play data -------------------------------------------------------------------------

std::optional<std::string> chooseSource(const Json& playData) {
  const Json* videos = jsonMember(playData, "Videos");
  const Json* list = videos ? jsonMember(*videos, "List") : nullptr;
  if (!list || !list->is_array()) return std::nullopt;
  std::optional<std::string> chosen;
  long best = -99999;
  for (const Json& entry : *list) {
    const Json* source = jsonMember(entry, "Source");
    if (!source || !source->is_string()) continue;
    auto url = secureURL(source->get<std::string>());
    // Sources that are not https or lie off the static-content domains are skipped.
    if (!cdn(url)) continue;
    long height = 0;
    const Json* option = jsonMember(entry, "EncodingOption");
    const Json* h = option ? jsonMember(*option, "Height") : nullptr;
    if (h && h->is_number_integer()) height = h->get<long>();
    // Heights up to 720 score themselves, taller ones score below zero by their excess: 480, 1080
    // and 720 score 480, -360 and 720, so 720 wins; between 1080 and 1440 alone, 1080 wins. A
    // missing height scores 0.
    long score = height <= 720 ? height : 720 - height;
    if (score > best) {
      best = score;
      chosen = url->written;
    }
  }
  return chosen;
}

}  // namespace tovel::reading

// --- endpoints -------------------------------------------------------------------------

namespace tovel::reading {
namespace {

constexpr std::size_t kResolveBodyCap = 4096;
constexpr std::size_t kPlayDataCap = 2097152;  // 2 MiB
constexpr std::string_view kNoPlayInfo = "네이버 재생 정보가 없어요. 원문에서 영상을 열어 주세요.";
constexpr std::string_view kNoPlayableFile =
    "네이버 재생 주소를 열 수 없어요. 원문 다시 읽기를 누르거나 원문에서 재생해 주세요.";

// The upstream of the video stream: no overall limit besides the 30 minutes
// a stream may take, reply headers within 12 seconds, idle connections kept
// 20 seconds, and redirects only onto the static-content servers. Bytes are
// passed through as sent (no decompression).
http::HttpClient& streamClient() {
  static http::HttpClient client([] {
    http::ClientOptions options;
    options.timeout = std::chrono::minutes(30);
    options.headerTimeout = std::chrono::seconds(12);
    options.maxIdle = std::chrono::seconds(20);
    options.maxRequests = 4;
    // Each redirect target must pass the same https and static-content test as a registered file.
    options.redirectAllowed = [](std::string_view, std::string_view target) { return cdn(secureURL(target)); };
    options.refusedRedirectFails = true;  // "unsupported video location"
    options.decompress = false;
    return options;
  }());
  return client;
}

std::string escapeQueryValue(std::string_view value) {
  // Percent-encodes the key so it stays one query value; a failed escape gives an empty value.
  char* escaped = curl_easy_escape(nullptr, value.data(), static_cast<int>(value.size()));
  if (!escaped) return "";
  std::string out(escaped);
  curl_free(escaped);
  return out;
}

// The media type of a Content-Type value: before the first ";", lower-cased.
std::string mediaType(std::string_view contentType) {
  // For example "Video/MP4 ; codecs=x" becomes "video/mp4".
  std::string type = lower(contentType.substr(0, contentType.find(';')));
  while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.pop_back();
  while (!type.empty() && (type.front() == ' ' || type.front() == '\t')) type.erase(type.begin());
  return type;
}

bool streamable(const http::ClientResponse& head, const std::string& type) {
  // Only full (200) or partial (206) content is passed on, and only with a video type or a generic
  // binary type.
  if (head.status != 200 && head.status != 206) return false;
  return type.rfind("video/", 0) == 0 || type == "application/octet-stream" || type == "binary/octet-stream";
}

}  // namespace

void handleVideoResolve(http::Request& request, http::ResponseWriter& w, VideoRegistry& registry) {
  w.header().set("Content-Type", "application/json");
  auto body = readJsonBody(request, kResolveBodyCap);
  QuestionVideo video;
  bool readable = body.ok();
  if (readable) {
    JsonFields in(*body);
    in.read("kind", video.kind);
    in.read("id", video.id);
    in.read("key", video.key);
    in.read("src", video.src);
    // A body that is not a JSON object counts as unreadable even when the field reads succeeded.
    readable = in.ok() && body->is_object();
  }
  // Answered with 400 unless the id passes validVideoId and the key is 1 to kMaxKeyBytes bytes.
  if (!readable || !validVideoId(video.id) || video.key.empty() || video.key.size() > kMaxKeyBytes) {
    sendError(w, 400, kNoPlayInfo);
    return;
  }

  const Ctx& ctx = request.context();
  http::ClientRequest play;
  // The id can only hold letters, digits, "_" and "-", so it goes into the path as is; the key is
  // escaped.
  play.url = "https://" + std::string(hosts::kVideoApi) + "/rmcnmv/rmcnmv/vod/play/v2.0/" + video.id +
             "?key=" + escapeQueryValue(video.key);
  play.maxBytes = kPlayDataCap;
  auto reply = search::siteClient().fetch(ctx, play);
  if (ctx->done()) return;  // the page went away: nothing to answer

  std::optional<std::string> source;
  // Only a complete 200 reply is parsed; a failed fetch, another status or a reply cut at
  // kPlayDataCap all end in 422.
  if (reply.ok() && reply->status == 200 && !reply->truncated) {
    auto data = parseJson(reply->body);
    if (data.ok() && data->is_object()) source = chooseSource(*data);
  }
  if (!source) {
    sendError(w, 422, kNoPlayableFile);
    return;
  }
  // The page gets the relative registry path, not the file's own address.
  sendJson(w, Json{{"src", registry.registerVideo(*source)}});
}

void handleVideoStream(http::Request& request, http::ResponseWriter& w, VideoRegistry& registry) {
  // The path value is the token; an unknown token and an expired one both get 410.
  auto url = registry.lookup(request.pathValue());
  if (!url) {
    http::writePlain(w, 410, "Expired");
    return;
  }

  http::ClientRequest upstream;
  upstream.url = *url;
  // Range is forwarded so the player can seek; the upstream's 206 and Content-Range come back
  // through onHead.
  if (request.headers().has("Range")) upstream.headers.push_back("Range: " + std::string(request.header("Range")));

  bool unavailable = false;
  http::StreamHandler handler;
  handler.onHead = [&](const http::ClientResponse& head) {
    const std::string type = mediaType(head.headers.get("Content-Type"));
    if (!streamable(head, type)) {
      unavailable = true;
      // Returning false stops the transfer before any header reaches the page, so a 502 can still
      // be sent afterwards.
      return false;
    }
    for (std::string_view name : {"Content-Length", "Content-Range", "Accept-Ranges"}) {
      if (head.headers.has(name)) w.header().set(name, head.headers.get(name));
    }
    // Generic binary types are relabelled video/mp4; a video type passes unchanged.
    w.header().set("Content-Type", type.rfind("video/", 0) == 0 ? type : std::string("video/mp4"));
    w.writeHeader(static_cast<int>(head.status));
    return w.flush();
  };
  // Each piece goes out as it arrives; nothing holds the whole file.
  handler.onData = [&](std::string_view bytes) { return w.write(bytes) && w.flush(); };

  const Ctx& ctx = request.context();
  auto result = streamClient().stream(ctx, upstream, handler);
  // Once headers are out the status cannot change, and a page that went away needs no answer.
  if (w.headerSent() || ctx->done()) return;
  if (unavailable) {
    http::writePlain(w, 502, "Video unavailable");
  } else if (!result.ok()) {
    http::writePlain(w, 502, "Video");
  } else {
    // A reply without a body: the head went through onHead already.
    w.flush();
  }
}

void prepareReading() {
  summarize("", "");  // compiles the summary's patterns
  search::setVideoFinder([](std::string_view markup) { return toJson(authorVideos(markup)); });
}

}  // namespace tovel::reading
