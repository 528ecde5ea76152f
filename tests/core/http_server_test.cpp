// The loopback server over real sockets: routing, plain failures, body caps,
// streaming, the header time limit and hang-up detection.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "core/reply.hpp"
#include "core/router.hpp"
#include "tests/support/test_server.hpp"

namespace tovel {
namespace {

using namespace std::chrono_literals;
using testing::call;
using testing::Call;
using testing::TestServer;

// A raw client socket, for what libcurl would hide (hang-ups, slow headers).
int connectTo(std::uint16_t port) {
  // On a failed connect the socket is closed and -1 returned; some tests assert on that value.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::string readAll(int fd) {
  std::string out;
  char buffer[4096];
  for (;;) {
    // Reads until the peer closes or an error occurs. It therefore returns only once the server
    // ends the connection, and a kept-alive connection would block here.
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  return out;
}

// Patterns are given without a leading slash, so each dispatcher strips it first. The routes are
// the exact paths "" and "echo", a single segment under "item/", and a subtree fallback for every
// other path.
http::Router sampleRouter() {
  http::Router router;
  router.handle("GET", "", [](http::Request&, http::ResponseWriter& w) { w.write("index"); });
  router.handle("POST", "echo", [](http::Request& r, http::ResponseWriter& w) {
    w.header().set("Content-Type", std::string(kJsonContentType));
    // Reads at most 16 bytes of body. A longer body gives an error whose kind, "too_large", is
    // sent back with 400.
    auto body = r.readBody(16);
    if (!body.ok()) {
      sendError(w, 400, body.error().kind);
      return;
    }
    w.write(*body);
  });
  // Only "item/" followed by one non-empty segment matches, and pathValue is that segment.
  // "/item/" and "/item/a/b" fall through to the subtree route.
  router.handleSegment("GET", "item/", [](http::Request& r, http::ResponseWriter& w) { w.write(r.pathValue()); });
  router.handleSubtree("GET", [](http::Request& r, http::ResponseWriter& w) { w.write("file:" + std::string(r.path())); });
  return router;
}

TEST(Router, RoutesByPathAndMethod) {
  http::Router router = sampleRouter();
  TestServer server([&](http::Request& r, http::ResponseWriter& w) { router.dispatch(r.path().substr(1), r, w); });
  struct Case {
    std::string method, path, body;
    long status;
    std::string reply;
  } cases[] = {
      {"GET", "/", "", 200, "index"},
      {"POST", "/", "", 405, "Method Not Allowed\n"},
      {"POST", "/echo", "hello", 200, "hello"},
      {"GET", "/echo", "", 405, "Method Not Allowed\n"},
      {"GET", "/item/abc", "", 200, "abc"},
      {"GET", "/item/", "", 200, "file:/item/"},
      {"GET", "/item/a/b", "", 200, "file:/item/a/b"},
      {"GET", "/style.css", "", 200, "file:/style.css"},
      {"POST", "/style.css", "x", 405, "Method Not Allowed\n"},
  };
  // A known path with the wrong method gets 405 and does not fall through to the subtree, as the
  // POST cases for "/" and "/style.css" show.
  for (const auto& c : cases) {
    auto reply = call(Call{c.method, server.url(c.path), c.body});
    EXPECT_EQ(reply.status, c.status) << c.method << " " << c.path;
    EXPECT_EQ(reply.body, c.reply) << c.method << " " << c.path;
  }
}

TEST(Router, EmptyRouterAnswersPlainNotFound) {
  http::Router router;
  TestServer server([&](http::Request& r, http::ResponseWriter& w) { router.dispatch(r.path(), r, w); });
  auto reply = call(Call{"GET", server.url("/nothing")});
  EXPECT_EQ(reply.status, 404);
  // With no routes at all, dispatch answers a plain-text 404 rather than JSON.
  EXPECT_EQ(reply.body, "404 page not found\n");
  EXPECT_EQ(reply.header("content-type"), "text/plain; charset=utf-8");
}

TEST(HttpServer, ErrorReplyIsOneJsonLine) {
  TestServer server([](http::Request&, http::ResponseWriter& w) {
    w.header().set("Content-Type", std::string(kJsonContentType));
    // The message mixes Korean text, angle brackets, an ampersand and U+2028, to show how each is
    // written out.
    sendError(w, 422, "질문을 <읽지> 못했어요 & \xE2\x80\xA8");
  });
  auto reply = call(Call{"GET", server.url("/")});
  EXPECT_EQ(reply.status, 422);
  EXPECT_EQ(reply.body, "{\"message\":\"질문을 \\u003c읽지\\u003e 못했어요 \\u0026 \\u2028\"}\n");
  EXPECT_EQ(reply.header("content-type"), "application/json; charset=utf-8");
}

TEST(HttpServer, BodyOverTheCapIsRefusedAndTheConnectionClosed) {
  http::Router router = sampleRouter();
  TestServer server([&](http::Request& r, http::ResponseWriter& w) { router.dispatch(r.path().substr(1), r, w); });
  // 17 bytes is one over the 16-byte cap. The reply is 400 "too_large", and the server closes the
  // connection after it.
  auto reply = call(Call{"POST", server.url("/echo"), std::string(17, 'x')});
  EXPECT_EQ(reply.status, 400);
  EXPECT_EQ(reply.body, "{\"message\":\"too_large\"}\n");
  EXPECT_EQ(reply.header("connection"), "close");
  // Exactly at the cap is fine.
  EXPECT_EQ(call(Call{"POST", server.url("/echo"), std::string(16, 'y')}).body, std::string(16, 'y'));
}

TEST(HttpServer, KeepAliveServesSeveralRequestsOnOneConnection) {
  TestServer server([](http::Request& r, http::ResponseWriter& w) { w.write(r.path()); });
  int fd = connectTo(server.port());
  ASSERT_GE(fd, 0);
  // Both requests go in one send. The second asks for Connection: close, so the server ends the
  // connection and readAll returns.
  std::string two = "GET /a HTTP/1.1\r\nHost: x\r\n\r\nGET /b HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  ASSERT_EQ(::send(fd, two.data(), two.size(), 0), static_cast<ssize_t>(two.size()));
  std::string out = readAll(fd);
  ::close(fd);
  // The plain reply is sized with Content-Length 2 for "/a" rather than chunked.
  EXPECT_NE(out.find("Content-Length: 2\r\n\r\n/a"), std::string::npos) << out;
  EXPECT_NE(out.find("\r\n\r\n/b"), std::string::npos) << out;
}

TEST(HttpServer, FlushedRepliesArriveInPiecesBeforeTheHandlerEnds) {
  std::promise<void> firstSeen;
  auto seen = firstSeen.get_future();
  TestServer server([&](http::Request&, http::ResponseWriter& w) {
    w.header().set("Content-Type", "text/event-stream");
    w.write("first\n");
    w.flush();
    // The handler stays blocked until the client has read "first". Its arrival therefore proves
    // the flush sent it while the handler was still running; the 5 s cap keeps a failure from
    // hanging.
    seen.wait_for(5s);  // the client must read this before the handler goes on
    w.write("second\n");
  });
  int fd = connectTo(server.port());
  std::string request = "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  ::send(fd, request.data(), request.size(), 0);
  std::string got;
  char buffer[1024];
  while (got.find("first\n") == std::string::npos) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    ASSERT_GT(n, 0);
    got.append(buffer, static_cast<size_t>(n));
  }
  // A flush before the handler ends switches the reply to chunked encoding, and the final
  // zero-length chunk "0\r\n\r\n" closes it.
  EXPECT_NE(got.find("Transfer-Encoding: chunked"), std::string::npos);
  firstSeen.set_value();
  got += readAll(fd);
  ::close(fd);
  EXPECT_NE(got.find("second\n"), std::string::npos);
  EXPECT_NE(got.find("0\r\n\r\n"), std::string::npos);
}

TEST(HttpServer, ClientHangUpEndsTheRequestContext) {
  std::promise<Clock::time_point> ended;
  TestServer server([&](http::Request& r, http::ResponseWriter&) {
    const Ctx& ctx = r.context();
    // The handler waits up to 10 s on its request context. Closing the client socket must end that
    // context within 1 s.
    ctx->waitUntil(Clock::now() + 10s);
    ended.set_value(Clock::now());
  });
  int fd = connectTo(server.port());
  std::string request = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
  ::send(fd, request.data(), request.size(), 0);
  std::this_thread::sleep_for(100ms);
  auto closedAt = Clock::now();
  ::close(fd);
  auto future = ended.get_future();
  ASSERT_EQ(future.wait_for(5s), std::future_status::ready);
  EXPECT_LT(future.get() - closedAt, 1s);
}

TEST(HttpServer, ContextEndsWhenTheBaseContextEnds) {
  Ctx base = Context::root();
  std::atomic<bool> sawEnd{false};
  TestServer server(
      [&](http::Request& r, http::ResponseWriter& w) {
        r.context()->waitUntil(Clock::now() + 10s);
        // The request context is made under base, so cancelling base wakes the handler with its
        // context done.
        sawEnd = r.context()->done();
        w.write("late");
      },
      base);
  std::thread canceller([&] {
    std::this_thread::sleep_for(100ms);
    base->cancel();
  });
  call(Call{"GET", server.url("/"), "", {}, 3000});
  canceller.join();
  EXPECT_TRUE(sawEnd);
}

TEST(HttpServer, SlowHeadersAreCutOffButIdleKeepAliveIsNot) {
  // The production limit is 5 s; a short one keeps the test quick.
  auto listened = http::Server::listenLoopback();
  ASSERT_TRUE(listened.ok());
  auto server = std::move(*listened);
  std::thread serving([&] {
    server->serve(http::ServerOptions{300ms, Context::root(), [](http::Request&, http::ResponseWriter& w) { w.write("ok"); }});
  });
  int slow = connectTo(server->port());
  ::send(slow, "GET / HTTP/1.1\r\n", 16, 0);
  auto start = Clock::now();
  // Only the request line was sent, so the server closes without any reply once the 300 ms header
  // limit passes.
  std::string out = readAll(slow);  // the server gives up and closes
  EXPECT_LT(Clock::now() - start, 2s);
  EXPECT_EQ(out, "");
  ::close(slow);

  int idle = connectTo(server->port());
  std::string first = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
  ::send(idle, first.data(), first.size(), 0);
  // The connection sits idle 600 ms between two requests, twice the header limit, yet the second
  // request is still served.
  std::this_thread::sleep_for(600ms);  // idle longer than the header limit
  std::string second = "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  ::send(idle, second.data(), second.size(), 0);
  out = readAll(idle);
  ::close(idle);
  size_t first200 = out.find("HTTP/1.1 200 OK");
  ASSERT_NE(first200, std::string::npos) << out;
  // Both 200 replies arrive on the one connection, so the idle gap did not close it.
  EXPECT_NE(out.find("HTTP/1.1 200 OK", first200 + 1), std::string::npos) << out;

  // close ends the serve loop, and only then can its thread be joined.
  server->close();
  serving.join();
}

TEST(HttpServer, CloseDropsOpenConnections) {
  auto listened = http::Server::listenLoopback();
  ASSERT_TRUE(listened.ok());
  auto server = std::move(*listened);
  Ctx base = Context::root();
  std::thread serving([&] {
    server->serve(http::ServerOptions{5s, base, [](http::Request& r, http::ResponseWriter& w) {
      // The handler blocks until its request context ends.
      r.context()->wait();
    }});
  });
  int fd = connectTo(server->port());
  std::string request = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
  ::send(fd, request.data(), request.size(), 0);
  std::this_thread::sleep_for(50ms);
  auto start = Clock::now();
  // Cancelling base releases the blocked handler, and close then drops the open connection.
  // readAll returns within 2 s instead of waiting on the kept-alive socket.
  base->cancel();
  server->close();
  serving.join();
  readAll(fd);  // returns once the server dropped the connection
  EXPECT_LT(Clock::now() - start, 2s);
  ::close(fd);
}

}  // namespace
}  // namespace tovel
