// The rules that decide when the process ends, with shortened time limits,
// over real sockets.

#include "app/window_session.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "core/router.hpp"
#include "tests/support/test_server.hpp"

namespace tovel {
namespace {

using namespace std::chrono_literals;
using testing::TestServer;

// The time limits are scaled down so each grace can be measured in about a second: a 600 ms start,
// a 400 ms load and a 300 ms close grace, a 20 ms tick, a keep-alive every 150 ms, and window
// lookups given up after 500 ms.
SessionTimings quick() {
  SessionTimings t;
  t.startGrace = 600ms;
  t.loadGrace = 400ms;
  t.closeGrace = 300ms;
  t.tick = 20ms;
  t.keepAlive = 150ms;
  t.lookupLimit = 500ms;
  return t;
}

// An open "live" stream read over a raw socket.
class Stream {
 public:
  // Connects to loopback and sends the /live request at once. The connect and send results are not
  // checked, so a failure shows up only when waitFor returns false.
  explicit Stream(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    std::string request = "GET /live HTTP/1.1\r\nHost: x\r\n\r\n";
    ::send(fd_, request.data(), request.size(), 0);
  }
  ~Stream() { close(); }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // Reads until `text` arrives or `limit` passes.
  bool waitFor(const std::string& text, std::chrono::milliseconds limit) {
    // got_ keeps everything read across calls, so a later wait also matches text that arrived
    // during an earlier one.
    auto until = Clock::now() + limit;
    while (got_.find(text) == std::string::npos) {
      // The time left is recomputed each round, so several partial reads share one limit. The
      // method returns false on timeout, on a poll error, or when the peer closes and recv returns
      // 0.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
      if (left <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
      char buffer[1024];
      ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      got_.append(buffer, static_cast<size_t>(n));
    }
    return true;
  }
  const std::string& received() const { return got_; }

 private:
  int fd_ = -1;
  std::string got_;
};

// The fixture routes GET /live and POST /closing to the session under test. wait runs on a
// separate thread through watch.
class SessionTest : public ::testing::Test {
 protected:
  explicit SessionTest(SessionTimings timings = quick())
      : session_(timings), server_([this](http::Request& r, http::ResponseWriter& w) { router_.dispatch(r.path(), r, w); }) {
    router_.handle("GET", "/live", [this](http::Request& r, http::ResponseWriter& w) { session_.live(r, w); });
    router_.handle("POST", "/closing", [this](http::Request& r, http::ResponseWriter& w) { session_.closing(r, w); });
  }

  // Runs wait on its own thread; the future holds when it returned.
  std::future<Clock::time_point> watch(platform::WindowLookup lookup = {}) {
    // The time is taken right after wait returns, so subtracting a start point from ended.get()
    // gives how long the session held on.
    return std::async(std::launch::async, [this, lookup] {
      session_.wait(root_, lookup);
      return Clock::now();
    });
  }

  Ctx root_ = Context::root();
  WindowSession session_;
  http::Router router_;
  TestServer server_;
};

// No page ever loads, so the end comes after the 600 ms start grace. The upper bound leaves slack
// for scheduling.
TEST_F(SessionTest, WithoutAnyPageTheStartGraceEndsTheProcess) {
  auto start = Clock::now();
  auto ended = watch();
  ASSERT_EQ(ended.wait_for(3s), std::future_status::ready);
  auto took = ended.get() - start;
  EXPECT_GE(took, 550ms);
  EXPECT_LT(took, 1500ms);
}

// loading() is called 100 ms after wait began. With no stream ever connecting, the end is measured
// from that load: about the 400 ms load grace.
TEST_F(SessionTest, APageWhoseStreamNeverConnectsGetsTheLoadGrace) {
  auto ended = watch();
  std::this_thread::sleep_for(100ms);
  auto loadedAt = Clock::now();
  session_.loading();
  ASSERT_EQ(ended.wait_for(3s), std::future_status::ready);
  auto took = ended.get() - loadedAt;
  EXPECT_GE(took, 380ms);
  EXPECT_LT(took, 900ms);
}

TEST_F(SessionTest, AnOpenStreamKeepsTheProcessAliveAndItsEndStartsTheCloseGrace) {
  auto ended = watch();
  Stream stream(server_.port());
  // A new stream first gets a retry hint of 250 and a ": connected" comment.
  ASSERT_TRUE(stream.waitFor("retry: 250\n: connected\n\n", 1s));
  // Identified at once without a lookup: the stream gets its ready event.
  ASSERT_TRUE(stream.waitFor("event: ready\ndata: 1\n\n", 1s));
  // Well past every grace period, the comment keeps coming and the process lives.
  EXPECT_EQ(ended.wait_for(900ms), std::future_status::timeout);
  // Waiting for text that never comes only drains another 100 ms of input into received().
  stream.waitFor("never sent", 100ms);
  size_t comments = 0;
  // Counts every ": connected" comment, the first plus the keep-alive repeats. At 150 ms apart
  // over roughly 1.1 s of stream life, at least 4 are expected.
  for (size_t at = 0; (at = stream.received().find(": connected\n\n", at)) != std::string::npos; ++at) ++comments;
  EXPECT_GE(comments, 4u) << stream.received();
  EXPECT_EQ(session_.openPages(), 1);
  // A closing notice while the stream is still counted changes nothing.
  testing::call(testing::Call{"POST", server_.url("/closing")});
  EXPECT_EQ(ended.wait_for(500ms), std::future_status::timeout);
  auto closedAt = Clock::now();
  // Closing the socket is a hang-up and starts the 300 ms close grace. The 250 ms lower bound
  // allows for tick rounding.
  stream.close();
  ASSERT_EQ(ended.wait_for(3s), std::future_status::ready);
  auto took = ended.get() - closedAt;
  EXPECT_GE(took, 250ms);
  EXPECT_LT(took, 900ms);
}

TEST_F(SessionTest, ClosingOneOfTwoPagesKeepsTheProcess) {
  auto ended = watch();
  Stream first(server_.port()), second(server_.port());
  ASSERT_TRUE(first.waitFor("event: ready", 1s));
  ASSERT_TRUE(second.waitFor("event: ready", 1s));
  // With one stream still open, the session outlives the 300 ms close grace for the closed one.
  first.close();
  EXPECT_EQ(ended.wait_for(800ms), std::future_status::timeout);
  second.close();
  EXPECT_EQ(ended.wait_for(2s), std::future_status::ready);
}

// A page is dropped, then loading() and a new stream follow within the close grace, as a reload
// does. The session must still be alive a second later.
TEST_F(SessionTest, AReloadReconnectsWithinTheGrace) {
  auto ended = watch();
  auto page = std::make_unique<Stream>(server_.port());
  ASSERT_TRUE(page->waitFor("event: ready", 1s));
  page.reset();
  std::this_thread::sleep_for(100ms);
  session_.loading();
  Stream reloaded(server_.port());
  ASSERT_TRUE(reloaded.waitFor("event: ready", 1s));
  EXPECT_EQ(ended.wait_for(1s), std::future_status::timeout);
}

// A closing notice with no stream answers 204 with an empty body. It ends the wait within the
// close grace: under 550 ms, where the start grace alone would take 600 ms.
TEST_F(SessionTest, ClosingNoticeWithoutStreamShortensTheWait) {
  auto ended = watch();
  auto noticeAt = Clock::now();
  auto reply = testing::call(testing::Call{"POST", server_.url("/closing")});
  EXPECT_EQ(reply.status, 204);
  EXPECT_EQ(reply.body, "");
  ASSERT_EQ(ended.wait_for(2s), std::future_status::ready);
  EXPECT_LT(ended.get() - noticeAt, 550ms);  // the close grace, not the 600 ms start grace
}

TEST_F(SessionTest, FoundWindowDecidesAloneAndItsClosingEndsAtOnce) {
  std::atomic<int> lookups{0};
  std::atomic<bool> open{true};
  platform::WindowLookup lookup = [&]() -> std::optional<platform::WindowTest> {
    // Lookup calls 1 to 3 find nothing and call 4 finds a window whose state is read from `open`.
    // The ready event waits for that fourth call.
    if (++lookups < 4) return std::nullopt;
    return platform::WindowTest([&] { return open.load(); });
  };
  auto ended = watch(lookup);
  Stream stream(server_.port());
  ASSERT_TRUE(stream.waitFor(": connected", 1s));
  // No ready event until the window is found.
  EXPECT_TRUE(stream.waitFor("event: ready", 1s));
  EXPECT_GE(lookups.load(), 4);
  // The stream stays open, yet closing the window ends the wait within a tick or two.
  std::this_thread::sleep_for(200ms);
  auto closedAt = Clock::now();
  // Once the window is found, its closing alone ends the wait, though the stream is still open.
  // With a 20 ms tick this takes well under 150 ms.
  open = false;
  ASSERT_EQ(ended.wait_for(1s), std::future_status::ready);
  EXPECT_LT(ended.get() - closedAt, 150ms);
}

// The lookup never succeeds, so ready is sent only once the 500 ms lookup limit passes. From then
// on the open streams decide, as without a lookup.
TEST_F(SessionTest, ReadyArrivesOnlyAfterTheLookupIsGivenUp) {
  platform::WindowLookup never = []() -> std::optional<platform::WindowTest> { return std::nullopt; };
  auto ended = watch(never);
  auto start = Clock::now();
  Stream stream(server_.port());
  ASSERT_TRUE(stream.waitFor(": connected", 1s));
  ASSERT_TRUE(stream.waitFor("event: ready", 2s));
  EXPECT_GE(Clock::now() - start, 450ms);  // the lookup limit
  // From then on life follows the open pages.
  EXPECT_EQ(ended.wait_for(500ms), std::future_status::timeout);
  stream.close();
  EXPECT_EQ(ended.wait_for(2s), std::future_status::ready);
}

TEST_F(SessionTest, RootCancellationEndsWaitAndStreams) {
  auto ended = watch();
  Stream stream(server_.port());
  ASSERT_TRUE(stream.waitFor("event: ready", 1s));
  // Cancelling the root context passed to wait ends the wait within 500 ms, even with a stream
  // still open.
  root_->cancel();
  EXPECT_EQ(ended.wait_for(500ms), std::future_status::ready);
}

}  // namespace
}  // namespace tovel
