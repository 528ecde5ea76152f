// The process entry: a private HTTP server on the loopback interface under a
// random path prefix, the interface opened in an application window, and
// serving until that window (or the last page) goes away.

#include <cstdio>
#include <thread>

#include "app/guard.hpp"
#include "app/static_files.hpp"
#include "app/window_session.hpp"
#include "core/context.hpp"
#include "core/embedded.hpp"
#include "core/http_server.hpp"
#include "core/page_template.hpp"
#include "core/router.hpp"
#include "publish/profile.hpp"
#include "publish/publish.hpp"
#include "platform/platform.hpp"
#include "reading/summary.hpp"
#include "reading/video.hpp"
#include "search/completed.hpp"
#include "search/naver.hpp"

namespace tovel {
namespace {

Result<std::string> randomPrefix() {
  unsigned char bytes[24];
  if (auto read = platform::randomBytes(bytes, sizeof bytes); !read.ok()) return read.error();
  static constexpr char digits[] = "0123456789abcdef";
  std::string prefix = "/";
  for (unsigned char b : bytes) {
    prefix += digits[b >> 4];
    prefix += digits[b & 15];
  }
  prefix += '/';
  return prefix;
}

Status run() {
  // 1. The listener; it closes whenever run returns.
  auto listened = http::Server::listenLoopback();
  if (!listened.ok()) return listened.error();
  std::unique_ptr<http::Server> server = std::move(*listened);

  // 2-3. Prefix, host and origin.
  auto prefixResult = randomPrefix();
  if (!prefixResult.ok()) return prefixResult.error();
  const std::string prefix = *prefixResult;
  const std::string host = "127.0.0.1:" + std::to_string(server->port());
  const std::string origin = "http://" + host;
  const std::string startAddress = origin + prefix;

  // 4. The root context: cancelling it stops all work in flight.
  Ctx root = Context::root();
  // The publishing service closes every dedicated browser when run returns:
  // after the root context is cancelled (below) and before the listener.
  publishing::publisher publisher(root);
  struct Shutdown {
    Ctx root;
    ~Shutdown() { root->cancel(); }
  } shutdown{root};

  // 5. Services and the route table.
  search::SearchService searchService;
  reading::prepareReading();
  http::Router router;
  WindowSession session;

  // 6. The page template.
  auto index = embeddedFile("index.html");
  if (!index) return makeError("template", "index.html is missing");
  auto page = PageTemplate::parse(*index);
  if (!page.ok()) return page.error();
  std::string titleTag;  // set below, before serving starts

  // 7. Routes, in table order.
  router.handle("GET", "", [&](http::Request&, http::ResponseWriter& w) {
    session.loading();
    w.header().set("Content-Type", "text/html; charset=utf-8");
    w.write(page->execute(titleTag));
  });
  router.handle("GET", "live", [&](http::Request& r, http::ResponseWriter& w) { session.live(r, w); });
  router.handle("POST", "closing", [&](http::Request& r, http::ResponseWriter& w) { session.closing(r, w); });
  router.handle("POST", "search", [&](http::Request& r, http::ResponseWriter& w) { searchService.handle(r, w); });
  router.handle("POST", "summary", reading::handleSummary);
  router.handle("POST", "video-resolve",
                [](http::Request& r, http::ResponseWriter& w) { reading::handleVideoResolve(r, w); });
  router.handleSegment("GET", "video-stream/",
                       [](http::Request& r, http::ResponseWriter& w) { reading::handleVideoStream(r, w); });
  router.handle("POST", "publish", [&](http::Request& r, http::ResponseWriter& w) { publisher.serve(r, w); });
  router.handle("GET", "completed", search::handleCompletedList);
  router.handle("POST", "completed", search::handleCompletedUpdate);
  router.handle("GET", "profile", publishing::serveProfile);
  router.handle("POST", "profile", publishing::serveProfile);

  // 8. Static files, and the guard in front of everything.
  router.handleSubtree("GET", [&](http::Request& r, http::ResponseWriter& w) {
    serveStatic(r, w, r.path().substr(prefix.size()));
  });
  http::Handler routed = [&](http::Request& r, http::ResponseWriter& w) {
    if (r.path().substr(0, prefix.size()) != prefix) {
      http::notFound(w);
      return;
    }
    router.dispatch(r.path().substr(prefix.size()), r, w);
  };
  http::Handler guarded = guardRequests(GuardValues{host, origin}, routed);

  // 10-11. The window, before serving: the listener holds its first connection.
  auto opened = platform::openWindow(startAddress);
  if (!opened.ok()) return opened.error();
  platform::WindowLookup lookup;
  if (*opened) {
    titleTag = "[Tovel-" + std::to_string(server->port()) + "]";
    lookup = platform::findAppWindow(titleTag);
  }

  // 12. The watcher ends the process.
  std::thread watcher([&] {
    session.wait(root, lookup);
    root->cancel();
    server->close();
  });

  // 13. Serve until closed.
  Status served = server->serve(http::ServerOptions{std::chrono::seconds(5), root, guarded});
  root->cancel();
  server->close();
  watcher.join();
  return served;
}

}  // namespace
}  // namespace tovel

int main() {
  tovel::Status status = tovel::run();
  if (!status.ok()) {
    tovel::platform::showError("창을 열지 못했습니다.\n" + status.error().message);
    return 1;
  }
  return 0;
}
