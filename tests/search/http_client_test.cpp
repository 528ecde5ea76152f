// The outside-service client and the site's status rules, against the fake
// site over real HTTPS (its CA trusted through TOVELMARRO_CA_FILE).

#include <gtest/gtest.h>

#include <thread>

#include "core/http_client.hpp"
#include "search/naver.hpp"
#include "tests/fakes/shared_site.hpp"

namespace tovel::search {
namespace {

using testing::site;

// One fake-site route: the host and path it answers, plus its status, headers and body.
Json route(std::string host, std::string path, int status, Json headers = Json::object(), std::string body = "ok") {
  return Json{{"host", host}, {"path", path}, {"status", status}, {"headers", headers}, {"body", body}};
}

const std::string kDesk = "https://kin.naver.com";

TEST(SiteClient, StatusesAndRedirectsGiveTheirExactOutcome) {
  Json routes = Json::array({
      route("kin.naver.com", "/ok", 200, Json::object(), "page body"),
      route("kin.naver.com", "/forbidden", 403),
      route("kin.naver.com", "/busy", 429),
      route("kin.naver.com", "/missing", 404),
      route("kin.naver.com", "/broken", 500),
      route("kin.naver.com", "/same-host", 302, {{"Location", "/ok"}}),
      route("kin.naver.com", "/other-host", 301, {{"Location", "https://other.example/ok"}}),
      route("other.example", "/ok", 200),
      route("kin.naver.com", "/plain-http", 302, {{"Location", "http://kin.naver.com/ok"}}),
      route("kin.naver.com", "/hop1", 302, {{"Location", "/hop2"}}),
      route("kin.naver.com", "/hop2", 302, {{"Location", "/hop3"}}),
      route("kin.naver.com", "/hop3", 307, {{"Location", "/ok"}}),
      route("kin.naver.com", "/long1", 302, {{"Location", "/hop1"}}),
      route("kin.naver.com", "/no-location", 302),
  });
  site().load({{"routes", routes}});

  struct Case {
    std::string url;
    int wantStatus;  // 0: success
    std::string wantMessage;
  };
  const std::string refused = std::string(kRefusedMessage);
  // 403 and 429 both become 429 with the refusal message; other failures become 502 naming the
  // status. Same-host redirects are followed, while a redirect to another host, to plain http or
  // with no Location stops with its own status. Three hops are allowed: /hop1 reaches /ok, but
  // /long1 needs a fourth and fails at the 307. An unreachable host gives 503.
  const Case cases[] = {
      {kDesk + "/ok", 0, ""},
      {kDesk + "/forbidden", 429, refused},
      {kDesk + "/busy", 429, refused},
      {kDesk + "/missing", 502, "네이버가 검색 결과를 보내지 않았어요 (HTTP 404). 잠시 후 다시 시도해 주세요."},
      {kDesk + "/broken", 502, "네이버가 검색 결과를 보내지 않았어요 (HTTP 500). 잠시 후 다시 시도해 주세요."},
      {kDesk + "/same-host", 0, ""},
      {kDesk + "/other-host", 502, "네이버가 검색 결과를 보내지 않았어요 (HTTP 301). 잠시 후 다시 시도해 주세요."},
      {kDesk + "/plain-http", 502, "네이버가 검색 결과를 보내지 않았어요 (HTTP 302). 잠시 후 다시 시도해 주세요."},
      {kDesk + "/hop1", 0, ""},  // three redirects: the limit
      {kDesk + "/long1", 502, "네이버가 검색 결과를 보내지 않았어요 (HTTP 307). 잠시 후 다시 시도해 주세요."},
      {kDesk + "/no-location", 502, "네이버가 검색 결과를 보내지 않았어요 (HTTP 302). 잠시 후 다시 시도해 주세요."},
      {"https://unreachable.invalid/ok", 503, std::string(kUnreachableMessage)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    // The last argument caps the body size in bytes; 1 << 20 is 1 MiB.
    auto reply = openNaverPage(Context::root(), c.url, 1 << 20);
    if (c.wantStatus == 0) {
      ASSERT_TRUE(reply.ok()) << reply.error().message;
      EXPECT_EQ(reply->status, 200);
      // reply->url is the final address after redirects, so it ends in /ok for both direct and
      // redirected cases.
      EXPECT_EQ(reply->url.substr(reply->url.rfind('/')), "/ok");
    } else {
      ASSERT_FALSE(reply.ok());
      EXPECT_TRUE(isProviderError(reply.error()));
      EXPECT_EQ(reply.error().status, c.wantStatus);
      EXPECT_EQ(reply.error().message, c.wantMessage);
    }
  }
  // The other host was never asked.
  for (const auto& entry : site().stats()["log"]) EXPECT_NE(entry["host"], "other.example");
}

TEST(SiteClient, SendsTheFixedHeaders) {
  site().load({{"routes", Json::array({route("kin.naver.com", "/ok", 200)})}});
  ASSERT_TRUE(openNaverPage(Context::root(), kDesk + "/ok", 1024).ok());
  Json log = site().stats()["log"];
  ASSERT_EQ(log.size(), 1u);
  // The fake logs each request's headers; the client must send exactly these values.
  EXPECT_EQ(log[0]["userAgent"], "TovelMarro/1.18 (Windows desktop question search)");
  EXPECT_EQ(log[0]["accept"], "text/html");
  EXPECT_EQ(log[0]["acceptLanguage"], "ko-KR,ko;q=0.9");
}

TEST(SiteClient, ReusesItsConnection) {
  site().load({{"routes", Json::array({route("kin.naver.com", "/ok", 200)})}});
  ASSERT_TRUE(openNaverPage(Context::root(), kDesk + "/ok", 1024).ok());
  ASSERT_TRUE(openNaverPage(Context::root(), kDesk + "/ok", 1024).ok());
  Json log = site().stats()["log"];
  ASSERT_EQ(log.size(), 2u);
  // Two calls in a row go over the same connection, as shown by the fake's logged connection id.
  EXPECT_EQ(log[0]["conn"], log[1]["conn"]);
}

TEST(SiteClient, CutsTheBodyAtTheCap) {
  Json big = route("kin.naver.com", "/big", 200);
  big["repeat"] = {{"text", "abcdefgh"}, {"times", 400000}};  // 3.2 MB
  site().load({{"routes", Json::array({big})}});
  auto reply = openNaverPage(Context::root(), kDesk + "/big", 100000);
  ASSERT_TRUE(reply.ok()) << reply.error().message;
  // The body is cut at exactly the cap, 100,000 of 3,200,000 bytes, and flagged as truncated; this
  // still counts as a success.
  EXPECT_EQ(reply->body.size(), 100000u);
  EXPECT_TRUE(reply->truncated);
  EXPECT_EQ(reply->body.substr(0, 16), "abcdefghabcdefgh");
}

TEST(SiteClient, ABodyThatBreaksOffIsAPlainError) {
  Json cut = route("kin.naver.com", "/cut", 200, Json::object(), std::string(5000, 'x'));
  cut["breakAfter"] = 100;
  site().load({{"routes", Json::array({cut})}});
  auto reply = openNaverPage(Context::root(), kDesk + "/cut", 1 << 20);
  ASSERT_FALSE(reply.ok());
  // A body that breaks off after 100 bytes is a body error, not a provider error, so it carries no
  // site status message.
  EXPECT_FALSE(isProviderError(reply.error()));
  EXPECT_EQ(reply.error().kind, http::kErrBody);
}

TEST(SiteClient, ACancelledCallReturnsTheCancellationPromptly) {
  Json slow = route("kin.naver.com", "/slow", 200);
  slow["delayMs"] = 5000;
  site().load({{"routes", Json::array({slow})}});
  Ctx ctx = Context::root();
  // The fake holds its reply for 5 s; cancelling from another thread after 200 ms must end the
  // call well within 2 s with a cancelled error.
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ctx->cancel();
  });
  auto started = Clock::now();
  auto reply = openNaverPage(ctx, kDesk + "/slow", 1024);
  auto took = Clock::now() - started;
  canceller.join();
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error().kind, http::kErrCanceled);
  EXPECT_FALSE(isProviderError(reply.error()));
  EXPECT_LT(took, std::chrono::seconds(2));  // not the fake's 5 s delay
}

TEST(SiteClient, AnEndedContextMakesNoRequest) {
  site().load({{"routes", Json::array({route("kin.naver.com", "/ok", 200)})}});
  Ctx ctx = Context::root();
  ctx->cancel();
  // A context cancelled beforehand ends the call before any request is sent; the fake's total
  // stays zero.
  auto reply = openNaverPage(ctx, kDesk + "/ok", 1024);
  ASSERT_FALSE(reply.ok());
  EXPECT_TRUE(http::isContextEnd(reply.error()));
  EXPECT_EQ(site().stats()["total"], 0);
}

TEST(HttpClient, TheTimeLimitCoversTheWholeExchange) {
  Json slow = route("kin.naver.com", "/slow", 200);
  slow["delayMs"] = 3000;
  site().load({{"routes", Json::array({slow})}});
  http::ClientOptions options;
  // The 300 ms limit must cut off a reply held back for 3 s, so it covers the whole exchange.
  options.timeout = std::chrono::milliseconds(300);
  http::HttpClient client(options);
  auto reply = client.fetch(Context::root(), {.url = kDesk + "/slow"});
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error().kind, http::kErrTimeout);
}

TEST(HttpClient, RefusesPlainHttpAndCustomRedirectRules) {
  http::HttpClient client;
  auto plain = client.fetch(Context::root(), {.url = "http://kin.naver.com/ok"});
  ASSERT_FALSE(plain.ok());
  // A plain-http URL is refused as a request error before anything is sent.
  EXPECT_EQ(plain.error().kind, http::kErrRequest);

  site().load({{"routes", Json::array({route("kin.naver.com", "/elsewhere", 302, {{"Location", "https://v.pstatic.net/ok"}}),
                                       route("v.pstatic.net", "/ok", 200)})}});
  http::ClientOptions strict;
  // redirectAllowed decides each target; here a static-host target is followed to its 200.
  strict.redirectAllowed = [](std::string_view, std::string_view target) { return http::urlHost(target).ends_with(".pstatic.net"); };
  strict.refusedRedirectFails = true;
  http::HttpClient cdnOnly(strict);
  auto followed = cdnOnly.fetch(Context::root(), {.url = kDesk + "/elsewhere"});
  ASSERT_TRUE(followed.ok()) << followed.error().message;
  EXPECT_EQ(followed->status, 200);

  strict.redirectAllowed = [](std::string_view, std::string_view) { return false; };
  http::HttpClient none(strict);
  auto refused = none.fetch(Context::root(), {.url = kDesk + "/elsewhere"});
  ASSERT_FALSE(refused.ok());
  // With every target refused and refusedRedirectFails set, the redirect is reported as a redirect
  // error.
  EXPECT_EQ(refused.error().kind, http::kErrRedirect);
}

TEST(HttpClient, StreamsARangeWithTheUpstreamHead) {
  site().load({{"videos", {{"/v/clip.mp4", {{"bytes", 3000000}}}}}});
  http::ClientOptions options;
  options.decompress = false;
  http::HttpClient client(options);
  http::ClientResponse head;
  std::string bytes;
  int heads = 0;
  http::StreamHandler handler{
      [&](const http::ClientResponse& h) {
        head = h;
        ++heads;
        return true;
      },
      [&](std::string_view chunk) {
        bytes.append(chunk);
        return true;
      }};
  // The range covers bytes 1000 to 1999999 inclusive, which is 1,999,000 bytes; the head handler
  // runs once with the 206 before any chunk arrives.
  http::ClientRequest request{.url = "https://video.pstatic.net/v/clip.mp4", .headers = {"Range: bytes=1000-1999999"}};
  auto reply = client.stream(Context::root(), request, handler);
  ASSERT_TRUE(reply.ok()) << reply.error().message;
  EXPECT_EQ(heads, 1);
  EXPECT_EQ(head.status, 206);
  EXPECT_EQ(head.headers.get("Content-Range"), "bytes 1000-1999999/3000000");
  EXPECT_EQ(head.headers.get("Content-Type"), "video/mp4");
  ASSERT_EQ(bytes.size(), 1999000u);
  bool same = true;
  for (std::size_t i = 0; i < bytes.size() && same; ++i)
    same = static_cast<unsigned char>(bytes[i]) == (1000 + i) % 251;
  EXPECT_TRUE(same);
}

TEST(HttpClient, AStreamStopsWhenTheReceiverStops) {
  site().load({{"videos", {{"/v/clip.mp4", {{"bytes", 20000000}}}}}});
  http::HttpClient client;
  std::size_t got = 0;
  // No head handler is given. The receiver returns false once 100,000 bytes have arrived, and the
  // stream ends with a stopped error well short of 20,000,000 bytes.
  http::StreamHandler handler{nullptr, [&](std::string_view chunk) {
                                got += chunk.size();
                                return got < 100000;
                              }};
  auto reply = client.stream(Context::root(), {.url = "https://video.pstatic.net/v/clip.mp4"}, handler);
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error().kind, http::kErrStopped);
  EXPECT_LT(got, 20000000u);
}

}  // namespace
}  // namespace tovel::search

namespace tovel::search {
namespace {

TEST(HttpClient, PostsABodyWithItsHeaders) {
  Json echo = {{"host", "kin.naver.com"}, {"path", "/echo"}, {"status", 200}, {"echo", true}};
  site().load({{"routes", Json::array({echo})}});
  http::ClientOptions options;
  // A header set in the client options is sent with each request; the fake echoes the method, body
  // and content type back as JSON, and the 5000-byte body must arrive whole.
  options.headers = {"Content-Type: application/json"};
  http::HttpClient client(options);
  std::string body(5000, 'b');
  auto reply = client.fetch(Context::root(), {.method = "POST", .url = "https://kin.naver.com/echo", .body = body});
  ASSERT_TRUE(reply.ok()) << reply.error().message;
  auto echoed = parseJson(reply->body);
  ASSERT_TRUE(echoed.ok()) << reply->body;
  EXPECT_EQ((*echoed)["method"], "POST");
  EXPECT_EQ((*echoed)["body"], body);
  EXPECT_EQ((*echoed)["contentType"], "application/json");
}

}  // namespace
}  // namespace tovel::search
