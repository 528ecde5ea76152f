/*
 * Decides when the process should end. Each "live" stream counts as one open page. Loads and
 * "closing" posts move the deadline only while no stream is open, and the last stream to end sets
 * it closeGrace ahead. `wait` polls each tick and looks for the app window until it is found or
 * lookupLimit passes. Once found, it follows the window's lifetime. Otherwise it returns when no
 * page is open and the deadline has passed. markIdentified wakes every stream so each sends one
 * "ready" event, and mu_ guards all shared state.
 */
#include "app/window_session.hpp"

namespace tovel {

// Allows up to startGrace before a first page must appear.
WindowSession::WindowSession(SessionTimings timings)
    : timings_(timings), deadline_(Clock::now() + timings.startGrace) {}

void WindowSession::loading() {
  std::lock_guard<std::mutex> guard(mu_);
  // While streams are open the deadline is ignored, so it is left alone.
  if (pages_ == 0) deadline_ = Clock::now() + timings_.loadGrace;
}

void WindowSession::closing(http::Request&, http::ResponseWriter& w) {
  {
    std::lock_guard<std::mutex> guard(mu_);
    if (pages_ == 0) deadline_ = Clock::now() + timings_.closeGrace;
  }
  w.writeHeader(204);
}

int WindowSession::openPages() {
  std::lock_guard<std::mutex> guard(mu_);
  return pages_;
}

bool WindowSession::identified() {
  std::lock_guard<std::mutex> guard(mu_);
  return identified_;
}

void WindowSession::markIdentified() {
  std::lock_guard<std::mutex> guard(mu_);
  identified_ = true;
  changed_.notify_all();
}

void WindowSession::streamEnded() {
  std::lock_guard<std::mutex> guard(mu_);
  // Called from Leave's destructor, so every return from live counts down.
  if (--pages_ == 0) deadline_ = Clock::now() + timings_.closeGrace;
}

void WindowSession::live(http::Request& request, http::ResponseWriter& w) {
  const Ctx& ctx = request.context();
  {
    std::lock_guard<std::mutex> guard(mu_);
    ++pages_;
  }
  struct Leave {
    WindowSession* session;
    ~Leave() { session->streamEnded(); }
  } leave{this};

  w.header().set("Content-Type", "text/event-stream");
  // The "retry" line asks the browser to reconnect after 250 ms. On a failed first write, Leave
  // still decrements.
  if (!w.write("retry: 250\n: connected\n\n") || !w.flush()) return;

  // The context's end must wake the wait below.
  auto wake = ctx->onDone([this] {
    std::lock_guard<std::mutex> guard(mu_);
    changed_.notify_all();
  });
  // With a zero id the stream returns without waiting or unhooking.
  if (wake == 0) return;
  struct Unhook {
    const Ctx& ctx;
    std::uint64_t id;
    ~Unhook() { ctx->removeCallback(id); }
  } unhook{ctx, wake};

  bool readySent = false;
  auto nextTick = Clock::now() + timings_.keepAlive;
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    // Times out at nextTick with the predicate false, which triggers a keep-alive.
    changed_.wait_until(lock, nextTick, [&] { return ctx->done() || (!readySent && identified_); });
    if (ctx->done()) return;
    std::string_view event;
    if (!readySent && identified_) {
      readySent = true;
      event = "event: ready\ndata: 1\n\n";
    } else if (Clock::now() >= nextTick) {
      nextTick += timings_.keepAlive;
      event = ": connected\n\n";
    } else {
      // Woken before the tick with nothing to send.
      continue;
    }
    // Writing without mu_ keeps a slow client from blocking loading, closing and wait.
    lock.unlock();
    bool ok = w.write(event) && w.flush();
    lock.lock();
    if (!ok) return;
  }
}

void WindowSession::wait(const Ctx& ctx, const platform::WindowLookup& lookup) {
  auto start = Clock::now();
  auto limit = start + timings_.lookupLimit;
  bool pending = static_cast<bool>(lookup);
  std::optional<platform::WindowTest> window;
  if (!pending) markIdentified();

  auto tick = start;
  for (;;) {
    tick += timings_.tick;
    // The tick advances from start in fixed steps. A true result from waitUntil ends the wait.
    if (ctx->waitUntil(tick)) return;
    auto now = Clock::now();
    if (pending) {
      if (auto found = lookup()) {
        window = std::move(found);
        pending = false;
        markIdentified();
      } else if (now > limit) {
        pending = false;
        markIdentified();
      }
    }
    if (window) {
      // Once the window is found, only its test decides; pages_ and deadline_ are ignored.
      if (!(*window)()) return;
      continue;
    }
    std::lock_guard<std::mutex> guard(mu_);
    // Example: the last stream ends at t, so the deadline is t+1.5 s. A reload whose stream
    // connects before then keeps pages_ above zero.
    if (pages_ == 0 && now >= deadline_) return;
  }
}

}  // namespace tovel
