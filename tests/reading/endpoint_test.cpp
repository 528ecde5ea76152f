// The reading endpoints over real sockets, against the fake question site.

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "reading/summary.hpp"
#include "reading/video.hpp"
#include "search/recent.hpp"
#include "tests/fakes/shared_site.hpp"
#include "tests/support/test_server.hpp"

namespace tovel::reading {
namespace {

using testing::site;

// The exact message strings the endpoints send back; every check compares them byte for byte, so a
// change of wording in the handlers must be repeated here.
constexpr const char* kBadAddress = "원문 주소를 확인할 수 없어요.";
constexpr const char* kUnreadable = "질문 본문을 읽지 못했어요. 원문을 열어 확인해 주세요.";
constexpr const char* kNoPlayInfo = "네이버 재생 정보가 없어요. 원문에서 영상을 열어 주세요.";
constexpr const char* kNoPlayable = "네이버 재생 주소를 열 수 없어요. 원문 다시 읽기를 누르거나 원문에서 재생해 주세요.";
constexpr const char* kRefused =
    "네이버가 지금 자동 조회를 제한하고 있어요. 잠시 후 다시 시도하거나 네이버에서 직접 확인해 주세요.";

// A clock the test moves by hand.
struct ManualClock {
  // Starts at the real current time and moves only when a test adds a duration to it, so token
  // expiry in the registry depends on the test alone and not on how long the test takes.
  Clock::time_point now = Clock::now();
};

// Each test gets its own router, video registry and server, built in SetUp; the question site from
// testing::site() is shared and reloaded by each test with load().
class ReadingEndpoints : public ::testing::Test {
 protected:
  void SetUp() override {
    // Runs before any route is bound, so every test starts the reading and search code from the
    // same module state.
    prepareReading();
    search::detail::clearCache();
    router_.handle("POST", "/summary", [](http::Request& r, http::ResponseWriter& w) { handleSummary(r, w); });
    // The video routes capture this fixture's registry_, so tokens that a test registers directly
    // through registerVideo are served by the stream route, and registry_.size() shows what
    // resolve added.
    router_.handle("POST", "/video-resolve",
                   [this](http::Request& r, http::ResponseWriter& w) { handleVideoResolve(r, w, registry_); });
    // Prefix route: whatever follows the video stream prefix in the path is the token looked up in
    // registry_.
    router_.handleSegment("GET", "/video-stream/",
                          [this](http::Request& r, http::ResponseWriter& w) { handleVideoStream(r, w, registry_); });
    // The server is created last, after every route exists; it passes each request's path to the
    // router.
    server_ = std::make_unique<testing::TestServer>(
        [this](http::Request& r, http::ResponseWriter& w) { router_.dispatch(r.path(), r, w); });
  }

  // Always sends a JSON content type, even with bodies that are not JSON, so a rejection can only
  // come from the body itself.
  testing::Reply post(const std::string& path, const std::string& body) {
    testing::Call call;
    call.method = "POST";
    call.url = server_->url(path);
    call.body = body;
    call.headers = {"Content-Type: application/json"};
    return testing::call(call);
  }
  // The method is left at the call's default; extra headers such as Range are passed through
  // unchanged.
  testing::Reply get(const std::string& path, std::vector<std::string> headers = {}) {
    testing::Call call;
    call.url = server_->url(path);
    call.headers = std::move(headers);
    return testing::call(call);
  }
  // A body that fails to parse gives an empty Json, so message() then yields an empty string and
  // the check reports a mismatch instead of throwing.
  static Json json(const testing::Reply& reply) {
    auto value = parseJson(reply.body);
    return value.ok() ? *value : Json();
  }
  static std::string message(const testing::Reply& reply) { return json(reply).value("message", ""); }

  // Declared before registry_ so it is built first; members are initialised in declaration order,
  // and the registry's lambda reads clock_.now.
  ManualClock clock_;
  VideoRegistry registry_{[this] { return clock_.now; }};
  http::Router router_;
  std::unique_ptr<testing::TestServer> server_;
};

// Every malformed request must get 400, kBadAddress and a JSON content type, and the site's total
// of zero proves that validation rejects each one before any request goes out; ids must be digits
// of at most 20 characters, and dir, when present, the same.
TEST_F(ReadingEndpoints, SummaryRefusesBadRequests) {
  site().load(Json::object());
  const std::pair<const char*, std::string> cases[] = {
      {"over the cap", R"({"id":"1","title":")" + std::string(4100, 'x') + R"("})"},
      {"not JSON", "{id: 1"},
      {"empty body", ""},
      {"not an object", R"(["1"])"},
      {"id as a number", R"({"id":123})"},
      {"title as a number", R"({"id":"123","title":5})"},
      {"id missing", R"({"dir":"1"})"},
      {"id with a letter", R"({"id":"12a"})"},
      {"id of 21 digits", R"({"id":"123456789012345678901"})"},
      {"dir not digits", R"({"id":"1","dir":"-5"})"},
      {"dir of 21 digits", R"({"id":"1","dir":"123456789012345678901"})"},
  };
  for (const auto& [name, body] : cases) {
    auto reply = post("/summary", body);
    EXPECT_EQ(reply.status, 400) << name;
    EXPECT_EQ(message(reply), kBadAddress) << name;
    EXPECT_EQ(reply.header("content-type"), "application/json; charset=utf-8") << name;
  }
  EXPECT_EQ(site().stats()["total"], 0) << "nothing reached the site";
}

// A working desktop page gives a 200 whose body keeps every paragraph as a line, while text keeps
// only the summary sentences; there is no videos key when the question has none.
TEST_F(ReadingEndpoints, SummaryReadsTheDesktopPage) {
  site().load(Json{{"questions",
                           {{"101", {{"title", "강아지 밥"},
                                     {"contents", "<p>안녕하세요.</p><p>강아지가 밥을 안 먹어요.</p>"
                                                  "<p>병원에 가야 할까요?</p><p>답변 부탁드립니다.</p>"}}}}}});
  auto reply = post("/summary", R"({"id":"101","dir":"7","title":"강아지 밥"})");
  ASSERT_EQ(reply.status, 200) << reply.body;
  Json got = json(reply);
  EXPECT_EQ(got["text"], "강아지가 밥을 안 먹어요. 병원에 가야 할까요?");
  EXPECT_EQ(got["body"], "안녕하세요.\n강아지가 밥을 안 먹어요.\n병원에 가야 할까요?\n답변 부탁드립니다.");
  EXPECT_FALSE(got.contains("videos"));
  // Exactly one logged request: the desktop page answered, so no fallback page was fetched, and
  // its query carries dir as dirId before id as docId.
  Json log = site().stats()["log"];
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["path"], "/qna/detail.naver");
  EXPECT_EQ(log[0]["query"], "?dirId=7&docId=101");
}

// A question whose contents are only a video element gets the fixed kVideoOnlySummary text, an
// empty body, and one video whose id and key come from the element's data-vid and data-key
// attributes.
TEST_F(ReadingEndpoints, SummaryOfAVideoOnlyQuestion) {
  site().load(Json{{"questions",
                           {{"102", {{"contents", R"(<div class="se-module-video" data-vid="ABCDEF0123" data-key="KEY"></div>)"}}}}}});
  auto reply = post("/summary", R"({"id":"102","title":"영상"})");
  ASSERT_EQ(reply.status, 200) << reply.body;
  Json got = json(reply);
  EXPECT_EQ(got["text"], std::string(kVideoOnlySummary));
  EXPECT_EQ(got["body"], "");
  EXPECT_EQ(got["videos"], (Json::array({{{"kind", "naver"}, {"id", "ABCDEF0123"}, {"key", "KEY"}}})));
}

// 200 letters with no asking sentence: the text is the same line passed through shorten with the
// 145-character budget.
TEST_F(ReadingEndpoints, SummaryWithoutAnAskingSentenceShortensTheText) {
  const std::string line(200, 'a');
  site().load(Json{{"questions", {{"103", {{"contents", "<p>" + line + "</p>"}}}}}});
  auto reply = post("/summary", R"({"id":"103"})");
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(json(reply)["text"], shorten(line, 145));
}

TEST_F(ReadingEndpoints, SummaryFailures) {
  const std::string mobileBody = "<p>강아지 발톱은 얼마나 자주 깎아야 하나요?</p>";
  // Question 201 fails with 403 on the desktop page, 202 has no question element, 203 fails with
  // 500 on the desktop page but has contents for the mobile page, 204 puts the answer area before
  // the question, and 205 never closes the question element.
  site().load(Json{{"questions",
                           {{"201", {{"desktopStatus", 403}}},
                            {"202", {{"desktopHtml", "<html><body><div class='other'>x</div></body></html>"}}},
                            {"203", {{"desktopStatus", 500}, {"contents", mobileBody}}},
                            {"204", {{"desktopHtml", "<div class='answerArea'></div><div class='questionDetail'>늦음</div>"}}},
                            {"205", {{"desktopHtml", "<div class='questionDetail'><p>닫히지 않은 질문이에요?"}}}}}});
  struct Case {
    const char* name;
    std::string body;
    int status;
    // Compared with the text field for 200 replies and with the message field otherwise, as chosen
    // in the check below.
    std::string want;  // message, or the summary text
  };
  const Case cases[] = {
      {"the site refuses", R"({"id":"201","dir":"1"})", 429, kRefused},
      {"no question element, no dir", R"({"id":"202"})", 422, kUnreadable},
      {"no question element, fallback finds nothing", R"({"id":"202","dir":"1"})", 422, kUnreadable},
      {"desktop fails, the mobile page answers", R"({"id":"203","dir":"1"})", 200,
       "강아지 발톱은 얼마나 자주 깎아야 하나요?"},
      {"answer area first", R"({"id":"204"})", 422, kUnreadable},
      {"element never closed", R"({"id":"205"})", 422, kUnreadable},
      {"unknown question", R"({"id":"999"})", 422, kUnreadable},
  };
  for (const auto& c : cases) {
    auto reply = post("/summary", c.body);
    EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.body;
    Json got = json(reply);
    EXPECT_EQ(c.status == 200 ? got.value("text", "") : got.value("message", ""), c.want) << c.name;
  }
}

// The site holds the desktop answer for 4 s, but the client gives up after 500 ms; status 0 means
// no HTTP reply came back.
TEST_F(ReadingEndpoints, SummaryStopsWhenThePageLeaves) {
  site().load(Json{{"questions", {{"401", {{"contents", "<p>늦게 오는 질문인가요?</p>"}, {"delayMs", 4000}}}}}});
  testing::Call call;
  call.method = "POST";
  call.url = server_->url("/summary");
  call.body = R"({"id":"401","dir":"1"})";
  call.timeoutMs = 500;  // the page gives up while the site is still answering
  auto reply = testing::call(call);
  EXPECT_EQ(reply.status, 0);
  int inFlight = 1;
  // Polls for at most 40 × 50 ms = 2 s, well before the 4 s delay ends, so a count of zero can
  // only mean the server stopped its own upstream request once the client left.
  for (int i = 0; i < 40 && inFlight != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    inFlight = site().stats()["inFlight"].value("desktop", 0);
  }
  EXPECT_EQ(inFlight, 0) << "the site request outlived the page's request";
  EXPECT_EQ(site().count("mobile"), 0) << "no fallback after the page left";
}

// Every malformed resolve request gets 400 and kNoPlayInfo without reaching the site; a
// 7-character id is too short while the 10-character id is accepted elsewhere, and the key must be
// a non-empty string of at most 1024 bytes.
TEST_F(ReadingEndpoints, ResolveRefusesBadRequests) {
  site().load(Json::object());
  const std::pair<const char*, std::string> cases[] = {
      {"over the cap", R"({"id":"ABCDEF0123","key":")" + std::string(4100, 'k') + R"("})"},
      {"not JSON", "kind=naver"},
      {"id as a number", R"({"kind":"naver","id":12345678,"key":"k"})"},
      {"key as an object", R"({"kind":"naver","id":"ABCDEF0123","key":{}})"},
      {"id too short", R"({"kind":"naver","id":"ABCDEF0","key":"k"})"},
      {"id with a bad character", R"({"kind":"naver","id":"ABCDEF0123!","key":"k"})"},
      {"key empty", R"({"kind":"naver","id":"ABCDEF0123","key":""})"},
      {"key over 1024 bytes", R"({"kind":"naver","id":"ABCDEF0123","key":")" + std::string(1025, 'k') + R"("})"},
  };
  for (const auto& [name, body] : cases) {
    auto reply = post("/video-resolve", body);
    EXPECT_EQ(reply.status, 400) << name;
    EXPECT_EQ(message(reply), kNoPlayInfo) << name;
  }
  EXPECT_EQ(site().stats()["total"], 0);
}

// Of the three sources the 720 one is expected; the returned src is the relative path built from
// videoToken of that source, so the same URL always gives the same token.
TEST_F(ReadingEndpoints, ResolveThenStreamARange) {
  const std::string chosen = "https://video.pstatic.net/v/720.mp4";
  site().load(Json{
      {"play",
       {{"ABCDEF0123",
         {{"key", "k +/="},
          {"videos", Json::array({{{"source", "https://video.pstatic.net/v/480.mp4"}, {"height", 480}},
                                  {{"source", chosen}, {"height", 720}},
                                  {{"source", "https://video.pstatic.net/v/1080.mp4"}, {"height", 1080}}})}}}}},
      {"videos", {{"/v/720.mp4", {{"bytes", 5000}}}}}});
  auto resolved = post("/video-resolve", R"({"kind":"naver","id":"ABCDEF0123","key":"k +/="})");
  ASSERT_EQ(resolved.status, 200) << resolved.body;
  EXPECT_EQ(resolved.header("content-type"), "application/json");
  const std::string src = json(resolved).value("src", "");
  EXPECT_EQ(src, "video-stream/" + videoToken(chosen));

  // An inclusive range 100-1099 is 1000 bytes: 206, a content-range naming the 5000-byte total,
  // and an accept-ranges of bytes.
  auto ranged = get("/" + src, {"Range: bytes=100-1099"});
  EXPECT_EQ(ranged.status, 206);
  EXPECT_EQ(ranged.header("content-range"), "bytes 100-1099/5000");
  EXPECT_EQ(ranged.header("content-length"), "1000");
  EXPECT_EQ(ranged.header("accept-ranges"), "bytes");
  EXPECT_EQ(ranged.header("content-type"), "video/mp4");
  ASSERT_EQ(ranged.body.size(), 1000u);
  // The site fills each file so that the byte at offset n is n % 251, so byte i of this reply must
  // be (100 + i) % 251; this proves the right offset was fetched, not only the right length.
  for (std::size_t i = 0; i < ranged.body.size(); ++i)
    ASSERT_EQ(static_cast<unsigned char>(ranged.body[i]), (100 + i) % 251) << "byte " << i;

  auto whole = get("/" + src);
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.body.size(), 5000u);
  // The log order is the play-info request, then the ranged fetch, then the whole fetch; the
  // indexes below rely on that order, and an empty range means no Range header went upstream.
  Json log = site().stats()["log"];
  EXPECT_EQ(log[1]["range"], "bytes=100-1099") << "the page's Range reached the upstream";
  EXPECT_EQ(log[2]["range"], "");
}

// Four distinct failures: a source on a host outside the static servers, a body that is not JSON,
// a 500 reply, and an id the site does not know; each gives 422 and kNoPlayable, and none adds an
// entry to the registry.
TEST_F(ReadingEndpoints, ResolveWithoutAPlayableFile) {
  site().load(Json{
      {"play",
       {{"NOCDN00001", {{"videos", Json::array({{{"source", "https://other.example/a.mp4"}, {"height", 720}}})}}},
        {"BROKEN0001", {{"body", "{not json"}}},
        {"REFUSED001", {{"status", 500}, {"videos", Json::array({{{"source", "https://video.pstatic.net/a.mp4"}}})}}}}}});
  for (const char* id : {"NOCDN00001", "BROKEN0001", "REFUSED001", "UNKNOWN001"}) {
    auto reply = post("/video-resolve", std::string(R"({"kind":"naver","id":")") + id + R"(","key":"k"})");
    EXPECT_EQ(reply.status, 422) << id;
    EXPECT_EQ(message(reply), kNoPlayable) << id;
  }
  EXPECT_EQ(registry_.size(), 0u);
}

// Tokens are registered directly, bypassing resolve, to test the stream route alone: an HTML reply
// or a 404 upstream gives 502 with one body, while a redirect off the static servers or an unknown
// host gives 502 with a shorter body.
TEST_F(ReadingEndpoints, StreamRefusals) {
  site().load(Json{
      {"videos",
       {{"/page.mp4", {{"type", "text/html; charset=utf-8"}}},
        {"/bin.mp4", {{"type", "Application/Octet-Stream"}, {"bytes", 10}}},
        {"/webm", {{"type", "video/webm"}, {"bytes", 10}}},
        {"/gone.mp4", {{"status", 404}, {"bytes", 10}}}}},
      {"routes",
       Json::array({{{"host", "v.pstatic.net"}, {"path", "/away.mp4"}, {"status", 302},
                     {"headers", {{"Location", "https://other.example/a.mp4"}}}},
                    {{"host", "v.pstatic.net"}, {"path", "/hop.mp4"}, {"status", 302},
                     {"headers", {{"Location", "https://video.pstatic.net/bin.mp4"}}}}})}});
  auto stream = [&](const std::string& url) {
    return get("/" + registry_.registerVideo(url));
  };
  struct Case {
    const char* url;
    int status;
    std::string type;
    std::string body;
  };
  const Case cases[] = {
      {"https://video.pstatic.net/page.mp4", 502, "text/plain; charset=utf-8", "Video unavailable\n"},
      {"https://video.pstatic.net/gone.mp4", 502, "text/plain; charset=utf-8", "Video unavailable\n"},
      {"https://v.pstatic.net/away.mp4", 502, "text/plain; charset=utf-8", "Video\n"},
      {"https://unknown-host.pstatic.net/a.mp4", 502, "text/plain; charset=utf-8", "Video\n"},
  };
  for (const auto& c : cases) {
    auto reply = stream(c.url);
    EXPECT_EQ(reply.status, c.status) << c.url;
    EXPECT_EQ(reply.header("content-type"), c.type) << c.url;
    EXPECT_EQ(reply.body, c.body) << c.url;
  }
  // A generic octet-stream type, even in mixed case, is served as video/mp4, while video/webm is
  // passed through as it is.
  auto octets = stream("https://video.pstatic.net/bin.mp4");
  EXPECT_EQ(octets.status, 200);
  EXPECT_EQ(octets.header("content-type"), "video/mp4");
  EXPECT_EQ(octets.body.size(), 10u);
  auto webm = stream("https://video.pstatic.net/webm");
  EXPECT_EQ(webm.header("content-type"), "video/webm");
  auto hop = stream("https://v.pstatic.net/hop.mp4");
  EXPECT_EQ(hop.status, 200) << "a redirect onto the static servers is followed";
  EXPECT_EQ(hop.body.size(), 10u);
}

// The route declares a 5000-byte body but breaks off after 3000 bytes, so the reply can never be
// complete.
TEST_F(ReadingEndpoints, StreamThatBreaksOffEndsTheConnection) {
  site().load(Json{{"routes", Json::array({{{"host", "v.pstatic.net"}, {"path", "/broken.mp4"},
                                                    {"headers", {{"Content-Type", "video/mp4"}}},
                                                    {"body", std::string(5000, 'v')}, {"breakAfter", 3000}}})}});
  testing::Call call;
  call.url = server_->url("/" + registry_.registerVideo("https://v.pstatic.net/broken.mp4"));
  call.timeoutMs = 8000;
  auto start = Clock::now();
  auto reply = testing::call(call);
  // The declared length cannot be met: the page's connection must end
  // rather than wait for bytes that will never come.
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(6));
  EXPECT_LT(reply.body.size(), 6000u);
}

// A raw socket rather than testing::call, so the test can stop after 1 MiB and hang up in the
// middle of the body.
TEST_F(ReadingEndpoints, PageHangingUpStopsTheUpstream) {
  // 256 MiB: far more than the test reads, so only a stopped transfer ends it.
  site().load(Json{{"videos", {{"/big.mp4", {{"bytes", 256 << 20}}}}}});
  const std::string src = registry_.registerVideo("https://video.pstatic.net/big.mp4");

  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(server_->port());
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const std::string request = "GET /" + src + " HTTP/1.1\r\nHost: " + server_->host() + "\r\n\r\n";
  ASSERT_EQ(::send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
  char buffer[65536];
  std::size_t got = 0;
  // Reads until at least 1 MiB has arrived; a closed connection or an error before that fails at
  // once.
  while (got < (1u << 20)) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    ASSERT_GT(n, 0);
    got += static_cast<std::size_t>(n);
  }
  // While the client is still connected, the site must report exactly one video transfer in
  // progress.
  EXPECT_EQ(site().stats()["inFlight"].value("video", 0), 1);
  ::close(fd);

  int inFlight = 1;
  // Allows up to 100 × 50 ms = 5 s for the server to notice the closed socket and end its own
  // upstream transfer.
  for (int i = 0; i < 100 && inFlight != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    inFlight = site().stats()["inFlight"].value("video", 0);
  }
  EXPECT_EQ(inFlight, 0) << "the upstream transfer went on after the page left";
}

// 31 minutes past registration the token gives 410 with an Expired body, and an unknown 32-hex
// token also gives 410; registering the same URL again returns the identical token and makes it
// servable once more.
TEST_F(ReadingEndpoints, StreamTokenExpires) {
  site().load(Json{{"videos", {{"/a.mp4", {{"bytes", 10}}}}}});
  const std::string src = registry_.registerVideo("https://video.pstatic.net/a.mp4");
  EXPECT_EQ(get("/" + src).status, 200);
  clock_.now += std::chrono::minutes(31);
  auto expired = get("/" + src);
  EXPECT_EQ(expired.status, 410);
  EXPECT_EQ(expired.body, "Expired\n");
  EXPECT_EQ(get("/video-stream/0123456789abcdef0123456789abcdef").status, 410);
  EXPECT_EQ(registry_.registerVideo("https://video.pstatic.net/a.mp4"), src);
  EXPECT_EQ(get("/" + src).status, 200) << "registering again revives the token";
}

}  // namespace
}  // namespace tovel::reading
