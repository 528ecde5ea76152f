#pragma once
// How long the process lives. The interface runs in an application window
// that is recognised by a tag in its title; once found, the process lives as
// long as that window. Without it, the process lives while a page keeps its
// event stream open, with short grace periods for loads and reloads.

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "core/context.hpp"
#include "core/http_server.hpp"
#include "platform/platform.hpp"

namespace tovel {

struct SessionTimings {
  Clock::duration startGrace = std::chrono::seconds(75);     // start until the first page
  Clock::duration loadGrace = std::chrono::seconds(4);       // a load until its stream connects
  Clock::duration closeGrace = std::chrono::milliseconds(1500);  // the last stream until a reload
  Clock::duration tick = std::chrono::milliseconds(100);     // the watcher's pace
  Clock::duration keepAlive = std::chrono::seconds(12);      // comment lines on the stream
  Clock::duration lookupLimit = std::chrono::seconds(75);    // how long to look for the window
};

class WindowSession {
 public:
  explicit WindowSession(SessionTimings timings = {});

  // A page is being served.
  void loading();
  // GET "live": one open page's event stream.
  void live(http::Request& request, http::ResponseWriter& w);
  // POST "closing": the page is going away.
  void closing(http::Request& request, http::ResponseWriter& w);
  // Returns when the process should end. `lookup` is empty when the window
  // was not opened in application mode.
  void wait(const Ctx& ctx, const platform::WindowLookup& lookup);

  // For tests and the watcher: the number of open streams.
  int openPages();
  bool identified();

 private:
  void markIdentified();
  void streamEnded();

  const SessionTimings timings_;
  std::mutex mu_;
  std::condition_variable changed_;
  int pages_ = 0;
  Clock::time_point deadline_;
  bool identified_ = false;
};

}  // namespace tovel
