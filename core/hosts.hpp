#pragma once
// Host names of the outside services the question site and its videos are
// read from. They live here, in one place; tests keep them and only redirect
// the connections (TOVELMARRO_CONNECT_TO, see core/http_client.hpp).

#include <string_view>

namespace tovel::hosts {

// The question site: search list pages, question pages, canonical links.
inline constexpr std::string_view kSiteDesktop = "kin.naver.com";
// The question site's mobile pages, whose "__NEXT_DATA__" holds a question's data.
inline constexpr std::string_view kSiteMobile = "m.kin.naver.com";
// The portal home and its login (reached only in the dedicated browser).
inline constexpr std::string_view kPortal = "www.naver.com";
inline constexpr std::string_view kPortalLogin = "nid.naver.com";
// The portal's video play-data service.
inline constexpr std::string_view kVideoApi = "apis.naver.com";
// The portal's two static-content domain suffixes (video files live under them).
inline constexpr std::string_view kStaticSuffixes[] = {".pstatic.net", ".naver.net"};
// The portal's media-player service and its TV host (embedded players).
inline constexpr std::string_view kMediaPlayer = "serviceapi.nmv.naver.com";
inline constexpr std::string_view kNaverTv = "tv.naver.com";
// YouTube's hosts (links found in question bodies).
inline constexpr std::string_view kYoutubeShort = "youtu.be";
inline constexpr std::string_view kYoutubeMain = "youtube.com";
inline constexpr std::string_view kYoutubeNoCookie = "www.youtube-nocookie.com";

}  // namespace tovel::hosts
