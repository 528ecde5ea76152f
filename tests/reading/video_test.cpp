/*
 * Checks the reading module's video helpers. secureURL normalises and filters addresses, and cdn
 * matches hosts by suffix. linkVideo turns one link into an embed or a registered file, and
 * authorVideos walks markup to collect videos in document order. VideoRegistry issues expiring
 * tokens, and chooseSource picks one rendition from video data. A file video passes from linkVideo
 * or authorVideos into a VideoRegistry, whose token becomes the "video-stream/" src; the tests
 * that need expiry move the registry's clock by hand through ManualClock.
 */
#include "reading/video.hpp"

#include <gtest/gtest.h>

namespace tovel::reading {
namespace {

// A clock the test moves by hand.
struct ManualClock {
  // Starts at a fixed point that the tests only ever move forward; the registry reads it afresh on
  // each call through reader().
  Clock::time_point now = Clock::time_point() + std::chrono::hours(1000);
  // The callable captures this, so the clock must outlive every registry built from it; in each
  // test both live in the same scope.
  VideoRegistry::Now reader() {
    return [this] { return now; };
  }
};

// Used as the registered file in several tests; its token is videoToken(kFile), and the
// scheme-relative form of the same address resolves to this same https string.
const std::string kFile = "https://v1.pstatic.net/video/a.mp4";

TEST(SecureURL, AcceptsOnlyPlainHttps) {
  // Only https or a scheme-relative address passes, and the scheme and host may be in any case; a
  // user part, an explicit port, another scheme, a relative path or an empty string each give
  // nullopt.
  const std::pair<const char*, bool> cases[] = {
      {"https://example.com/a", true},
      {"//example.com/a", true},
      {"HTTPS://Example.COM/a", true},
      {"http://example.com/a", false},
      {"https://user@example.com/a", false},
      {"https://user:pw@example.com/a", false},
      {"https://example.com:443/a", false},
      {"/relative/path", false},
      {"", false},
      {"javascript:alert(1)", false},
  };
  for (const auto& [address, ok] : cases) EXPECT_EQ(secureURL(address).has_value(), ok) << address;
  // The host is stored lower-cased even when the input has no scheme.
  EXPECT_EQ(secureURL("//Example.COM/a")->host, "example.com");
  // written is the normalised address: a space becomes %20, and an existing %20 is left alone, so
  // escaping is not applied twice.
  EXPECT_EQ(secureURL("https://v.pstatic.net/a b.mp4")->written, "https://v.pstatic.net/a%20b.mp4");
  EXPECT_EQ(secureURL("https://v.pstatic.net/a%20b.mp4")->written, "https://v.pstatic.net/a%20b.mp4");
}

// cdn takes an optional parsed URL and is true only for hosts ending in one of the dotted suffixes
// shown, so the bare domain and a name that merely ends in the same letters both fail; the http
// case fails because secureURL already returned nullopt.
TEST(Cdn, MatchesTheStaticSuffixesOnly) {
  EXPECT_TRUE(cdn(secureURL("https://v1.pstatic.net/x.mp4")));
  EXPECT_TRUE(cdn(secureURL("https://a.b.naver.net/x.mp4")));
  EXPECT_FALSE(cdn(secureURL("https://pstatic.net/x.mp4")));  // suffix begins with a dot
  EXPECT_FALSE(cdn(secureURL("https://evilpstatic.net/x.mp4")));
  EXPECT_FALSE(cdn(secureURL("http://v1.pstatic.net/x.mp4")));
  EXPECT_FALSE(cdn(std::nullopt));
}

// want is nullopt when the link must not be recognised at all.
struct LinkCase {
  const char* address;
  bool fileAllowed;
  std::optional<QuestionVideo> want;
};

TEST(LinkVideo, RecognisesEachHost) {
  VideoRegistry registry;
  const std::string yt = "https://www.youtube-nocookie.com/embed/";
  // YouTube ids must be exactly eleven characters (ten is refused) with nothing after them in the
  // path, and a watch link takes v from anywhere in the query. tv links need an all-digit number
  // after /v/ or /embed/; a serviceapi link needs a long enough vid and is kept verbatim. A file
  // is refused without fileAllowed, and even with it, it still needs a static host.
  const LinkCase cases[] = {
      {"https://youtu.be/abcdefghijk", false, QuestionVideo{"embed", "", "", yt + "abcdefghijk"}},
      {"https://youtu.be/abcdefghij", false, std::nullopt},  // 10 characters
      {"https://youtu.be/abcdefghijk/extra", false, std::nullopt},
      {"https://www.youtube.com/watch?v=A_b-CdEfGh1&t=3", false, QuestionVideo{"embed", "", "", yt + "A_b-CdEfGh1"}},
      {"https://m.youtube.com/watch?feature=x&v=abcdefghijk", false, QuestionVideo{"embed", "", "", yt + "abcdefghijk"}},
      {"https://youtube.com/watch?list=1", false, std::nullopt},
      {"https://www.youtube.com/shorts/abcdefghijk", false, QuestionVideo{"embed", "", "", yt + "abcdefghijk"}},
      {"https://www.youtube.com/embed/abcdefghijk", false, QuestionVideo{"embed", "", "", yt + "abcdefghijk"}},
      {"https://www.youtube-nocookie.com/embed/abcdefghijk", false, QuestionVideo{"embed", "", "", yt + "abcdefghijk"}},
      {"https://www.youtube.com/channel/abcdefghijk", false, std::nullopt},
      {"http://youtu.be/abcdefghijk", false, std::nullopt},
      {"https://tv.naver.com/v/12345", false, QuestionVideo{"embed", "", "", "https://tv.naver.com/embed/12345"}},
      {"https://tv.naver.com/embed/9", false, QuestionVideo{"embed", "", "", "https://tv.naver.com/embed/9"}},
      {"https://tv.naver.com/v/12a45", false, std::nullopt},
      {"https://tv.naver.com/l/12345", false, std::nullopt},
      {"https://serviceapi.nmv.naver.com/flash/convertIframeTag.nhn?vid=ABCDEF0123&outKey=k", false,
       QuestionVideo{"embed", "", "", "https://serviceapi.nmv.naver.com/flash/convertIframeTag.nhn?vid=ABCDEF0123&outKey=k"}},
      {"https://serviceapi.nmv.naver.com/flash/convertIframeTag.nhn?vid=short", false, std::nullopt},
      {"https://v1.pstatic.net/video/a.mp4", false, std::nullopt},  // files not allowed
      {"https://example.com/a.mp4", true, std::nullopt},
  };
  // Recognising links registers nothing here, because none of the file cases is accepted.
  for (const auto& c : cases) EXPECT_EQ(linkVideo(c.address, c.fileAllowed, registry), c.want) << c.address;
  EXPECT_EQ(registry.size(), 0u) << "nothing was registered";
}

TEST(LinkVideo, RegistersAllowedFiles) {
  VideoRegistry registry;
  // The scheme-relative address is accepted and stored in its https form, so both the src token
  // and the lookup agree with kFile.
  auto video = linkVideo("//v1.pstatic.net/video/a.mp4", true, registry);
  ASSERT_TRUE(video);
  EXPECT_EQ(video->kind, "file");
  EXPECT_EQ(video->src, "video-stream/" + videoToken(kFile));
  EXPECT_EQ(registry.lookup(videoToken(kFile)), kFile);
}

TEST(AuthorVideos, FindsVideosInMarkup) {
  const std::string yt = "https://www.youtube-nocookie.com/embed/abcdefghijk";
  const std::string fileSrc = "video-stream/" + videoToken(kFile);
  struct Case {
    const char* name;
    std::string markup;
    std::vector<QuestionVideo> want;
  };
  // Portal player blocks give kind "naver" with id and key taken from data attributes or the
  // data-module JSON, and an invalid id or a 1025-character key drops the block. Files count only
  // inside video or its source element, through src or data-src. Iframes and links give players
  // but never files, and a file repeated in another spelling is listed once.
  const Case cases[] = {
      {"portal player by attributes",
       R"(<div class="x kin_movie_info" data-vid="ABCDEF0123" data-key="K1"></div>)",
       {{"naver", "ABCDEF0123", "K1", ""}}},
      {"portal player by module JSON",
       R"(<div class="se-module-video" data-module='{"Data":{"VID":"ABCDEF0123","inKey":"K2"}}'></div>)",
       {{"naver", "ABCDEF0123", "K2", ""}}},
      {"invalid id and over-long key give nothing",
       R"(<div class="kin_movie_info" data-vid="short" data-key="K"></div><div class="kin_movie_info" data-vid="ABCDEF0123" data-key=")" +
           std::string(1025, 'k') + R"("></div>)",
       {}},
      {"file in video is registered", R"(<video src="https://v1.pstatic.net/video/a.mp4"></video>)",
       {{"file", "", "", fileSrc}}},
      {"file in source of a video, from data-src",
       R"(<video><source data-src="https://v1.pstatic.net/video/a.mp4"></video>)", {{"file", "", "", fileSrc}}},
      {"file in iframe is not taken", R"(<iframe src="https://v1.pstatic.net/video/a.mp4"></iframe>)", {}},
      {"player in iframe and link", R"(<iframe src="https://youtu.be/abcdefghijk"></iframe><a href="https://tv.naver.com/v/77">tv</a>)",
       {{"embed", "", "", yt}, {"embed", "", "", "https://tv.naver.com/embed/77"}}},
      {"file behind a link is not taken", R"(<a href="https://v1.pstatic.net/video/a.mp4">file</a>)", {}},
      {"same file twice yields one",
       R"(<video src="https://v1.pstatic.net/video/a.mp4"></video><p><video src="//v1.pstatic.net/video/a.mp4"></video>)",
       {{"file", "", "", fileSrc}}},
      {"script, style and template contents skipped",
       R"(<script><a href="https://youtu.be/abcdefghijk"></a></script><template><a href="https://youtu.be/abcdefghijk">x</a></template><style>a{}</style>)",
       {}},
      {"document order", R"(<a href="https://tv.naver.com/v/2">b</a><div><a href="https://tv.naver.com/v/1">a</a></div>)",
       {{"embed", "", "", "https://tv.naver.com/embed/2"}, {"embed", "", "", "https://tv.naver.com/embed/1"}}},
  };
  for (const auto& c : cases) {
    // A fresh registry per case keeps file registrations from carrying over between cases.
    VideoRegistry registry;
    EXPECT_EQ(authorVideos(c.markup, registry), c.want) << c.name;
  }
}

TEST(AuthorVideos, StopsAtTwentyFour) {
  std::string markup;
  // Twenty-five links; the result keeps the first twenty-four in document order, so the last one
  // kept is number 24.
  for (int i = 1; i <= 25; ++i) markup += "<a href=\"https://tv.naver.com/v/" + std::to_string(i) + "\">v</a>";
  VideoRegistry registry;
  auto videos = authorVideos(markup, registry);
  ASSERT_EQ(videos.size(), 24u);
  EXPECT_EQ(videos.back().src, "https://tv.naver.com/embed/24");
}

TEST(VideoRegistry, TokenExpiresThirtyMinutesAfterLastRegistration) {
  ManualClock clock;
  VideoRegistry registry(clock.reader());
  std::string src = registry.registerVideo(kFile);
  std::string token = src.substr(std::string("video-stream/").size());
  // Tokens are 32 characters and equal videoToken of the address, so registering the same address
  // always yields the same src.
  EXPECT_EQ(token.size(), 32u);
  EXPECT_EQ(token, videoToken(kFile));

  // Expiry is thirty minutes after the latest registration: registered at 0 and again at 20, the
  // token is still valid at 50, gone at 51, and registering once more brings the same token back.
  clock.now += std::chrono::minutes(20);
  EXPECT_EQ(registry.lookup(token), kFile);
  EXPECT_EQ(registry.registerVideo(kFile), src) << "same address, same token";
  clock.now += std::chrono::minutes(30);
  EXPECT_EQ(registry.lookup(token), kFile) << "refreshed by the second registration";
  clock.now += std::chrono::minutes(1);
  EXPECT_FALSE(registry.lookup(token));
  EXPECT_EQ(registry.registerVideo(kFile), src);
  EXPECT_EQ(registry.lookup(token), kFile) << "registering again revives the token";
}

// The registry holds at most 512 entries. Ten entries made at time 0 expire at minute 30; the
// clock moves to 31, and entries 10 to 511 are added one second apart, filling it to 512. Adding
// entry 512 first drops the ten expired ones (512 - 10 + 1 = 503). Nine more bring it back to 512,
// and entry 522 then finds nothing expired, so the entry expiring soonest, entry 10, is evicted.
TEST(VideoRegistry, EvictsExpiredThenEarliest) {
  ManualClock clock;
  VideoRegistry registry(clock.reader());
  auto url = [](int i) { return "https://v1.pstatic.net/" + std::to_string(i) + ".mp4"; };
  for (int i = 0; i < 10; ++i) registry.registerVideo(url(i));
  clock.now += std::chrono::minutes(31);  // the first ten have expired
  for (int i = 10; i < 512; ++i) {
    registry.registerVideo(url(i));
    clock.now += std::chrono::seconds(1);
  }
  EXPECT_EQ(registry.size(), 512u);
  registry.registerVideo(url(512));
  EXPECT_EQ(registry.size(), 503u) << "expired entries went first";
  for (int i = 513; i < 522; ++i) registry.registerVideo(url(i));
  EXPECT_EQ(registry.size(), 512u);
  registry.registerVideo(url(522));
  EXPECT_EQ(registry.size(), 512u);
  EXPECT_FALSE(registry.lookup(videoToken(url(10)))) << "the earliest expiry was removed";
  EXPECT_TRUE(registry.lookup(videoToken(url(11))));
  EXPECT_TRUE(registry.lookup(videoToken(url(522))));
}

TEST(ChooseSource, PrefersSevenTwentyThenLowerThenHigher) {
  // Builds the shape chooseSource reads: videos.list of objects, each with a source and an
  // encodingOption.height.
  auto data = [](std::vector<std::pair<std::string, int>> entries) {
    Json list = Json::array();
    for (auto& [src, h] : entries) list.push_back({{"source", src}, {"encodingOption", {{"height", h}}}});
    return Json{{"videos", {{"list", list}}}};
  };
  const std::string a = "https://v1.pstatic.net/480.mp4", b = "https://v1.pstatic.net/720.mp4",
                    c = "https://v1.pstatic.net/1080.mp4", d = "https://v1.pstatic.net/2160.mp4";
  // Height 720 wins when present. Otherwise a lower height is taken before a higher one, so 2160
  // and 1080 give 1080. Of equal heights the first listed wins. Sources off the static hosts or
  // over http are skipped, and a list that is not an array gives nullopt.
  EXPECT_EQ(chooseSource(data({{a, 480}, {b, 720}, {c, 1080}})), b);
  EXPECT_EQ(chooseSource(data({{d, 2160}, {c, 1080}})), c);
  EXPECT_EQ(chooseSource(data({{a, 480}, {"https://v1.pstatic.net/480b.mp4", 480}})), a) << "first of equals";
  EXPECT_EQ(chooseSource(data({{"https://example.com/720.mp4", 720}, {a, 480}})), a) << "off the static hosts";
  EXPECT_EQ(chooseSource(data({{"http://v1.pstatic.net/720.mp4", 720}})), std::nullopt);
  EXPECT_EQ(chooseSource(Json{{"videos", {{"list", "x"}}}}), std::nullopt);
}

}  // namespace
}  // namespace tovel::reading
