#pragma once
// Answer profiles: the site account that answers in a field and the greeting
// that opens every answer, one small JSON file per field in the data folder.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/http_server.hpp"
#include "core/result.hpp"

namespace tovel::publishing {

struct profile {
  std::string account;
  std::string intro;
};

// The portal's mail domain, dropped from the end of an account when
// accounts are compared.
inline constexpr std::string_view kPortalMailDomain = "@naver.com";

inline constexpr std::string_view kDogGreeting =
    "안녕하세요. 원하는 옷은 실시간으로 입혀 보고, 우리 강아지의 몸짓과 울음소리도 알아보는 앱, 루미온입니다.";
inline constexpr std::string_view kJobsGreeting = "안녕하세요 일자리 구인구직 새솔링 입니다";
// The dog greeting of earlier versions; a stored copy reads as the current one.
inline constexpr std::string_view kFormerDogGreeting = "안녕하세요. 강아지 옷 브랜드 루미온입니다.";

inline constexpr std::size_t kAccountLimit = 80;  // characters
inline constexpr std::size_t kIntroLimit = 160;   // characters

struct profileLocation {
  std::filesystem::path path;
  profile defaults;
};

// The file and defaults of a field key: "" or "dog", or "jobs". Any other key
// is an error ("답변 분야를 확인해 주세요."), and so is a missing
// configuration folder.
Result<profileLocation> profilePath(std::string_view mode);

// A missing file gives the defaults and no error; another read error or
// unreadable JSON gives the defaults together with the error.
struct profileRead {
  profile value;
  Status status;
};
profileRead readProfile(const std::filesystem::path& path, const profile& defaults);

// Writes the profile whole: a temporary "profile-*.tmp" in `folder`, renamed
// onto `path`. A failed write leaves the previous file untouched.
Status saveProfile(const std::filesystem::path& folder, const std::filesystem::path& path, std::string_view account,
                   std::string_view intro);

// The account as compared: trimmed, lower-cased, without a trailing portal
// mail domain.
std::string accountID(std::string_view account);

// Text helpers shared by the publishing checks: white space trimmed at both
// ends (Unicode white space), and the length in code points.
std::string trimSpace(std::string_view text);
std::size_t codePoints(std::string_view text);

// GET and POST "profile" (query key "mode").
void serveProfile(http::Request& request, http::ResponseWriter& w);

}  // namespace tovel::publishing
