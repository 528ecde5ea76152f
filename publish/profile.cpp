/*
 * Keeps one answer profile (account and greeting) per field as a small JSON file in the data
 * folder and serves it over HTTP. Alongside it are the UTF-8 helpers the publishing checks use to
 * compare text; they decode with utf8proc and count each invalid byte as one replacement code
 * point. profilePath maps a field key to its file and default greeting. readProfile falls back to
 * those defaults, and serveProfile's POST trims and length-checks both fields before saveProfile
 * replaces the file.
 */
#include "publish/profile.hpp"

#include <curl/curl.h>
#include <utf8proc.h>

#include "core/files.hpp"
#include "core/json.hpp"
#include "core/query.hpp"
#include "core/reply.hpp"

namespace tovel::publishing {
namespace fs = std::filesystem;

namespace {

// Decodes one code point at `i`, advancing it; invalid bytes count as one
// code point each.
char32_t nextCodePoint(std::string_view text, std::size_t& i) {
  utf8proc_int32_t cp = 0;
  auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + i),
                            static_cast<utf8proc_ssize_t>(text.size() - i), &cp);
  // A non-positive result means no valid sequence starts here. Skipping exactly one byte keeps
  // every loop over the text moving forward; a lone 0xFF byte, for example, yields U+FFFD and
  // advances by 1.
  if (n <= 0) {
    i += 1;
    return 0xFFFD;
  }
  i += static_cast<std::size_t>(n);
  return static_cast<char32_t>(cp);
}

// Covers the ASCII white space, NEL, no-break space, ogham space, line and paragraph separators,
// narrow no-break space, medium mathematical space, ideographic space and U+2000 to U+200A. U+200B
// is not included.
bool isSpace(char32_t c) {
  switch (c) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}


Json profileJson(const profile& p) { return Json{{"account", p.account}, {"intro", p.intro}}; }

}  // namespace

std::string trimSpace(std::string_view text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end) {
    std::size_t i = begin;
    if (!isSpace(nextCodePoint(text, i))) break;
    begin = i;
  }
  // Walk back over whole code points: find the start of the last one.
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t i = start;
    if (!isSpace(nextCodePoint(text, i)) || i != end) break;
    end = start;
  }
  return std::string(text.substr(begin, end - begin));
}

// Counts code points, not bytes: U+3000 is 3 bytes but counts 1, while each invalid byte counts 1
// on its own.
std::size_t codePoints(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size();) {
    nextCodePoint(text, i);
    ++count;
  }
  return count;
}

std::string accountID(std::string_view account) {
  std::string trimmed = trimSpace(account);
  std::string lower;
  for (std::size_t i = 0; i < trimmed.size();) {
    std::size_t at = i;
    char32_t c = nextCodePoint(trimmed, i);
    // A real U+FFFD takes 3 bytes, so a one-byte step marks an invalid byte. That byte is copied
    // raw rather than re-encoded as U+FFFD, which keeps different invalid inputs distinct.
    if (c == 0xFFFD && i == at + 1) {  // keep a stray byte as it is
      lower += trimmed[at];
      continue;
    }
    utf8proc_uint8_t buffer[4];
    // Lower-cases one code point at a time with utf8proc's simple mapping.
    auto n = utf8proc_encode_char(utf8proc_tolower(static_cast<utf8proc_int32_t>(c)), buffer);
    lower.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
  }
  if (lower.size() > kPortalMailDomain.size() &&
      std::string_view(lower).substr(lower.size() - kPortalMailDomain.size()) == kPortalMailDomain)
    lower.resize(lower.size() - kPortalMailDomain.size());
  return lower;
}

Result<profileLocation> profilePath(std::string_view mode) {
  profileLocation location;
  std::string file;
  // An empty key reads as the dog field.
  if (mode.empty() || mode == "dog") {
    file = "profile.json";
    location.defaults.intro = std::string(kDogGreeting);
  } else if (mode == "jobs") {
    file = "jobs-profile.json";
    location.defaults.intro = std::string(kJobsGreeting);
  } else {
    return makeError("mode", "답변 분야를 확인해 주세요.");
  }
  auto dir = dataDir();
  if (!dir.ok()) return dir.error();
  location.path = *dir / file;
  return location;
}

profileRead readProfile(const fs::path& path, const profile& defaults) {
  profileRead read{defaults, Status::success()};
  auto bytes = readWholeFile(path);
  if (!bytes.ok()) {
    // A missing file is the normal first-run case and yields the defaults with no error. Any other
    // read failure also yields the defaults, together with the error.
    if (bytes.error().kind != "not_found") read.status = bytes.error();
    return read;
  }
  auto parsed = parseJson(*bytes);
  if (!parsed.ok()) {
    read.status = parsed.error();
    return read;
  }
  profile decoded = defaults;
  JsonFields in(*parsed);
  in.read("account", decoded.account);
  in.read("intro", decoded.intro);
  // Valid JSON that is not an object, such as an array or a number, is rejected as not a profile.
  if (!in.ok() || !parsed->is_object()) {
    read.status = makeError("json", path.string() + ": not a profile");
    return read;
  }
  // Only the dog field's file upgrades a stored former greeting, compared after trimming, to the
  // current one.
  if (path.filename() == "profile.json" && trimSpace(decoded.intro) == kFormerDogGreeting)
    decoded.intro = std::string(kDogGreeting);
  read.value = std::move(decoded);
  return read;
}

Status saveProfile(const fs::path& folder, const fs::path& path, std::string_view account, std::string_view intro) {
  // The folder is created with private permissions before the temporary file is written into it.
  auto made = makePrivateDirs(folder);
  if (!made.ok()) return made;
  profile p{std::string(account), std::string(intro)};
  return replaceFile(path, writeJson(profileJson(p)) + "\n", "profile-", ".tmp");
}

void serveProfile(http::Request& request, http::ResponseWriter& w) {
  w.header().set("Content-Type", kJsonContentType);
  auto location = profilePath(queryValue(request.query(), "mode"));
  if (!location.ok()) {
    sendError(w, 400, "프로필 경로와 분야를 확인해 주세요.");
    return;
  }
  // Any method other than GET is handled as a save.
  if (request.method() == "GET") {
    auto read = readProfile(location->path, location->defaults);
    if (!read.status.ok()) {
      sendError(w, 500, "프로필을 읽지 못했어요.");
      return;
    }
    sendJson(w, profileJson(read.value));
    return;
  }

  // The body is capped at 4096 bytes; fields not given keep the field's defaults.
  auto body = readJsonBody(request, 4096);
  profile wanted = location->defaults;
  bool readable = body.ok() && body->is_object();
  if (readable) {
    JsonFields in(*body);
    in.read("account", wanted.account);
    in.read("intro", wanted.intro);
    readable = in.ok();
  }
  if (!readable) {
    sendError(w, 400, "프로필 입력을 확인해 주세요.");
    return;
  }
  // Both fields are trimmed before checking and saving. The account may be empty but must have no
  // inner ASCII space, tab or line break. The intro must be non-empty. Limits are in code points
  // (80 and 160), not bytes.
  wanted.account = trimSpace(wanted.account);
  wanted.intro = trimSpace(wanted.intro);
  bool accountFits = codePoints(wanted.account) <= kAccountLimit &&
                     wanted.account.find_first_of(" \t\r\n") == std::string::npos;
  bool introFits = !wanted.intro.empty() && codePoints(wanted.intro) <= kIntroLimit;
  if (!accountFits || !introFits) {
    sendError(w, 400, "아이디와 첫 인사(160자 이내)를 확인해 주세요.");
    return;
  }
  if (!saveProfile(location->path.parent_path(), location->path, wanted.account, wanted.intro).ok()) {
    sendError(w, 500, "이 기기에 프로필을 저장하지 못했어요.");
    return;
  }
  sendJson(w, profileJson(wanted));
}

}  // namespace tovel::publishing
