/*
 * Implements cancellation contexts. Each context keeps its end reason, a condition variable that
 * end wakes, and a map of callbacks that run once when it ends. A child registers a callback on
 * its parent that cancels it, and drops that callback again in its destructor. A context with a
 * deadline is a child whose deadline goes to one detached timer thread; the thread holds only weak
 * references and ends the context when its time comes. Semaphore's acquire waits through the same
 * waitFor helper, so ending the context wakes it.
 */
#include "core/context.hpp"

#include <queue>
#include <thread>
#include <vector>

namespace tovel {
namespace {

// One thread ends contexts whose deadline passed. Contexts register when they
// are made; the queue holds weak references so it keeps nothing alive.
class DeadlineTimer {
 public:
  // Heap-allocated and never deleted, so the detached thread never uses a timer that static
  // destruction has already torn down.
  static DeadlineTimer& instance() {
    static DeadlineTimer* timer = new DeadlineTimer();  // lives until exit
    return *timer;
  }

  // The thread starts on the first add. The notify wakes a loop that may be sleeping until a later
  // deadline, so a new, earlier entry is honoured.
  void add(Clock::time_point when, std::weak_ptr<Context> ctx) {
    std::lock_guard<std::mutex> guard(mu_);
    queue_.push(Entry{when, std::move(ctx)});
    if (!started_) {
      started_ = true;
      std::thread([this] { loop(); }).detach();
    }
    cv_.notify_one();
  }

  // Set by armDeadline before its first add, so it is in place before any entry can expire.
  std::function<void(Context&)> expire;

 private:
  struct Entry {
    Clock::time_point when;
    std::weak_ptr<Context> ctx;
    // Together with std::greater, this turns the priority queue into a min-heap: top() is the
    // earliest deadline.
    bool operator>(const Entry& other) const { return when > other.when; }
  };

  // Each wake-up re-reads the top, because add may have pushed an earlier entry. Entries whose
  // context is already gone are dropped. The lock is released around expire, so callbacks run by
  // end never run under the timer's lock and add on other threads is not held up.
  void loop() {
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
      if (queue_.empty()) {
        cv_.wait(lock);
        continue;
      }
      auto when = queue_.top().when;
      if (Clock::now() < when) {
        cv_.wait_until(lock, when);
        continue;
      }
      auto ctx = queue_.top().ctx.lock();
      queue_.pop();
      if (!ctx) continue;
      lock.unlock();
      expire(*ctx);
      lock.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue_;
  bool started_ = false;
};

}  // namespace

// std::make_shared cannot call the private constructor, hence the plain new.
Ctx Context::root() { return Ctx(new Context()); }

// The child copies the parent's deadline but does not arm it; when the parent ends, its callback
// cancels the child. That callback holds only a weak pointer, so the parent never keeps the child
// alive. If onDone returns 0 the parent has already ended, and the child ends at once with the
// parent's reason.
Ctx Context::child() {
  Ctx kid(new Context());
  {
    std::lock_guard<std::mutex> guard(mu_);
    kid->deadline_ = deadline_;
  }
  kid->parent_ = weak_from_this();
  std::weak_ptr<Context> weakKid = kid;
  auto id = onDone([weakKid] {
    if (auto k = weakKid.lock()) k->end(EndReason::canceled);
  });
  if (id == 0) {
    kid->end(reason());
  } else {
    kid->parentCallback_ = id;
  }
  return kid;
}

Ctx Context::withDeadline(Clock::time_point deadline) {
  Ctx kid = child();
  {
    std::lock_guard<std::mutex> guard(kid->mu_);
    // For example, if the parent ends at t+2s and the caller asks for t+5s, the child keeps t+2s
    // unarmed and ends through its link to the parent.
    if (kid->deadline_ && *kid->deadline_ <= deadline) return kid;  // the earlier one holds
    kid->deadline_ = deadline;
  }
  kid->armDeadline();
  return kid;
}

// The static initializer wires expire once, thread-safely. A deadline that has already passed ends
// the context at once and is never queued.
void Context::armDeadline() {
  static const bool wired = [] {
    DeadlineTimer::instance().expire = [](Context& ctx) { ctx.end(EndReason::deadline); };
    return true;
  }();
  (void)wired;
  if (Clock::now() >= *deadline_) {
    end(EndReason::deadline);
    return;
  }
  DeadlineTimer::instance().add(*deadline_, weak_from_this());
}

// Without this, a long-lived parent such as the root would keep one callback for every dead child.
Context::~Context() {
  if (parentCallback_ != 0) {
    if (auto parent = parent_.lock()) parent->removeCallback(parentCallback_);
  }
}

bool Context::done() const {
  std::lock_guard<std::mutex> guard(mu_);
  return reason_ != EndReason::none;
}

EndReason Context::reason() const {
  std::lock_guard<std::mutex> guard(mu_);
  return reason_;
}

// Only the first end sets the reason. Callbacks are swapped out under the lock and run after it is
// released, so a callback can call done, reason or removeCallback on this context without
// deadlock. They run in id order, that is, in the order they were registered.
void Context::end(EndReason why) {
  std::map<std::uint64_t, std::function<void()>> callbacks;
  {
    std::lock_guard<std::mutex> guard(mu_);
    if (reason_ != EndReason::none) return;
    reason_ = why;
    callbacks.swap(callbacks_);
    cv_.notify_all();
  }
  for (auto& [id, callback] : callbacks) callback();
}

// Id 0 means "already ended", so ids start at 1.
std::uint64_t Context::onDone(std::function<void()> callback) {
  std::lock_guard<std::mutex> guard(mu_);
  if (reason_ != EndReason::none) return 0;
  auto id = nextId_++;
  callbacks_.emplace(id, std::move(callback));
  return id;
}

void Context::removeCallback(std::uint64_t id) {
  std::lock_guard<std::mutex> guard(mu_);
  callbacks_.erase(id);
}

bool Context::waitUntil(Clock::time_point until) const {
  std::unique_lock<std::mutex> lock(mu_);
  // Returns the predicate's last value: true if the context ended, false on timeout.
  return cv_.wait_until(lock, until, [this] { return reason_ != EndReason::none; });
}

bool Context::sleepFor(Clock::duration duration) const { return !waitUntil(Clock::now() + duration); }

void Context::wait() const {
  std::unique_lock<std::mutex> lock(mu_);
  cv_.wait(lock, [this] { return reason_ != EndReason::none; });
}

// waitFor returns ready() even when the context has also ended, and its first check looks only at
// ready(). The done() test makes an ended context fail even when a slot is free.
bool Semaphore::acquire(const Ctx& ctx) {
  std::unique_lock<std::mutex> lock(mu_);
  if (!waitFor(ctx, cv_, lock, [this] { return free_ > 0; })) return false;
  if (ctx->done()) return false;
  --free_;
  return true;
}

bool Semaphore::tryAcquire() {
  std::lock_guard<std::mutex> guard(mu_);
  if (free_ <= 0) return false;
  --free_;
  return true;
}

// One freed slot can satisfy only one waiter, so notify_one is enough.
void Semaphore::release() {
  std::lock_guard<std::mutex> guard(mu_);
  ++free_;
  cv_.notify_one();
}

}  // namespace tovel
