// The request guard over real sockets: a table of Host and Origin forms.

#include "app/guard.hpp"

#include <gtest/gtest.h>

#include "core/router.hpp"
#include "tests/support/test_server.hpp"

namespace tovel {
namespace {

using testing::call;
using testing::Call;
using testing::TestServer;

// Each test gets its own loopback TestServer whose handler forwards every request to guarded_.
// guarded_ is the inner handler wrapped by guardRequests and built for this server's own address.
class GuardTest : public ::testing::Test {
 protected:
  GuardTest()
      : server_([this](http::Request& r, http::ResponseWriter& w) { guarded_(r, w); }) {
    std::string host = server_.host();
    guarded_ = guardRequests(GuardValues{host, "http://" + host}, [](http::Request& r, http::ResponseWriter& w) {
      if (r.path() == "/missing") {
        http::notFound(w);
        return;
      }
      w.write("passed");
    });
  }
  std::string port() const { return std::to_string(server_.port()); }
  http::Handler guarded_;
  TestServer server_;
};

// Only the exact host string the guard was given passes. Other names for the same address,
// trailing dots, a wrong or missing port, case changes, the IPv6 loopback, zero-padded octets and
// surrounding junk are all refused with 403.
TEST_F(GuardTest, HostMustMatchExactly) {
  struct Case {
    std::string host;
    long status;
  } cases[] = {
      {"127.0.0.1:" + port(), 200},
      {"localhost:" + port(), 403},
      {"127.0.0.1.:" + port(), 403},
      {"127.0.0.1:" + port() + ".", 403},
      {"localhost.:" + port(), 403},
      {"127.0.0.1:1", 403},
      {"127.0.0.1", 403},
      {"LOCALHOST:" + port(), 403},
      {"[::1]:" + port(), 403},
      {"127.000.000.001:" + port(), 403},
      {" 127.0.0.1:" + port() + "x", 403},
  };
  for (const auto& c : cases) {
    // The Host header given here replaces the one taken from the URL, so the request still reaches
    // the test server while claiming another host.
    auto reply = call(Call{"GET", server_.url("/x"), "", {"Host: " + c.host}});
    EXPECT_EQ(reply.status, c.status) << c.host;
    // Only refused cases check the body, "Forbidden\n". Accepted ones carry the inner handler's
    // "passed".
    if (c.status == 403) EXPECT_EQ(reply.body, "Forbidden\n") << c.host;
  }
  // No Host header at all.
  auto reply = call(Call{"GET", server_.url("/x"), "", {"Host:"}});
  EXPECT_EQ(reply.status, 403);
}

TEST_F(GuardTest, PostNeedsTheExactOrigin) {
  std::string host = "Host: 127.0.0.1:" + port();
  struct Case {
    std::vector<std::string> headers;
    long status;
  } cases[] = {
      {{host, "Origin: http://127.0.0.1:" + port()}, 200},
      {{host}, 403},
      {{host, "Origin: null"}, 403},
      {{host, "Origin: http://127.0.0.1:1"}, 403},
      {{host, "Origin: http://localhost:" + port()}, 403},
      {{host, "Origin: HTTP://127.0.0.1:" + port()}, 403},
      {{host, "Origin: http://127.0.0.1:" + port() + "/"}, 403},
      {{host, "Origin: https://127.0.0.1:" + port()}, 403},
      {{"Host: localhost:" + port(), "Origin: http://127.0.0.1:" + port()}, 403},
  };
  for (const auto& c : cases) {
    auto reply = call(Call{"POST", server_.url("/x"), "{}", c.headers});
    // The failure message names the Origin line when there is one, else the Host line of the
    // Origin-less case.
    EXPECT_EQ(reply.status, c.status) << (c.headers.size() > 1 ? c.headers[1] : c.headers[0]);
  }
  // GET is not tested for origin.
  auto reply = call(Call{"GET", server_.url("/x"), "", {host, "Origin: null"}});
  // An Origin of "null" on a GET still passes, so the origin rule applies to the method, not to
  // every request.
  EXPECT_EQ(reply.status, 200);
}

// These headers appear on every reply past the guard, including the 404 the inner handler sends
// for /missing.
TEST_F(GuardTest, AcceptedRepliesCarryTheSecurityHeadersEvenWhenNotFound) {
  std::string host = "Host: 127.0.0.1:" + port();
  for (const char* path : {"/x", "/missing"}) {
    auto reply = call(Call{"GET", server_.url(path), "", {host}});
    EXPECT_EQ(reply.header("cache-control"), "no-store") << path;
    EXPECT_EQ(reply.header("referrer-policy"), "no-referrer") << path;
    EXPECT_EQ(reply.header("x-content-type-options"), "nosniff") << path;
    EXPECT_EQ(reply.header("content-security-policy"),
              "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
              "media-src 'self' blob:; frame-src https://www.youtube-nocookie.com https://tv.naver.com "
              "https://serviceapi.nmv.naver.com; connect-src 'self'; object-src 'none'; "
              "frame-ancestors 'none'; base-uri 'none'; form-action 'none'")
        << path;
  }
  auto refused = call(Call{"GET", server_.url("/x"), "", {"Host: localhost:" + port()}});
  // An empty value means the refused reply carries no policy header, so these headers come only
  // with replies that pass the Host check.
  EXPECT_EQ(refused.header("content-security-policy"), "");
}

}  // namespace
}  // namespace tovel
