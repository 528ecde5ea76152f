#pragma once
// Cancellation contexts. One root context lives for the whole process; each
// request gets a child that ends when its client goes away; work with a time
// limit takes a child with a deadline. Ending a context ends all of its
// descendants. Every blocking wait in the program takes a context and returns
// promptly once it ends.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tovel {

class Context;
using Ctx = std::shared_ptr<Context>;
using Clock = std::chrono::steady_clock;

enum class EndReason { none, canceled, deadline };

class Context : public std::enable_shared_from_this<Context> {
 public:
  // A fresh root: ends only when cancelled.
  static Ctx root();

  // A child that ends with this context, or when cancelled itself.
  Ctx child();
  // A child that also ends at `deadline` (or at this context's own deadline,
  // whichever comes first).
  Ctx withDeadline(Clock::time_point deadline);
  Ctx withTimeout(Clock::duration timeout) { return withDeadline(Clock::now() + timeout); }

  void cancel() { end(EndReason::canceled); }
  bool done() const;
  EndReason reason() const;
  std::optional<Clock::time_point> deadline() const { return deadline_; }

  // Runs `callback` once when the context ends. Returns 0, and neither keeps
  // nor runs the callback, when the context has already ended; otherwise an id
  // for `removeCallback`. Callbacks run on the thread that ends the context,
  // without the context's lock held; they must be quick.
  std::uint64_t onDone(std::function<void()> callback);
  void removeCallback(std::uint64_t id);

  // Blocks until the context ends or `until` passes. True when the context ended.
  bool waitUntil(Clock::time_point until) const;
  // Sleeps for `duration`; false when the context ended first.
  bool sleepFor(Clock::duration duration) const;
  // Blocks until the context ends.
  void wait() const;

  ~Context();

 private:
  Context() = default;
  void end(EndReason reason);
  void armDeadline();

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  EndReason reason_ = EndReason::none;
  std::optional<Clock::time_point> deadline_;
  std::map<std::uint64_t, std::function<void()>> callbacks_;
  std::uint64_t nextId_ = 1;
  // Link to the parent so that its end reaches us.
  std::weak_ptr<Context> parent_;
  std::uint64_t parentCallback_ = 0;
};

// Waits on `cv` with `lock` held until `ready()` is true or the context ends.
// Returns ready()'s final value. The context's end wakes the waiter.
template <typename Predicate>
bool waitFor(const Ctx& ctx, std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
             Predicate ready) {
  if (ready()) return true;
  std::mutex* mu = lock.mutex();
  auto id = ctx->onDone([mu, &cv] {
    // Taking the lock orders the notify after the waiter started waiting.
    std::lock_guard<std::mutex> guard(*mu);
    cv.notify_all();
  });
  if (id == 0) return false;  // already ended
  cv.wait(lock, [&] { return ready() || ctx->done(); });
  lock.unlock();
  ctx->removeCallback(id);
  lock.lock();
  return ready();
}

// A counting semaphore whose acquire gives up when a context ends.
class Semaphore {
 public:
  explicit Semaphore(int slots) : free_(slots) {}
  // True when a slot was taken; false when the context ended first.
  bool acquire(const Ctx& ctx);
  bool tryAcquire();
  void release();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int free_;
};

// Holds one slot of a semaphore for a scope.
class SemaphoreSlot {
 public:
  SemaphoreSlot() = default;
  explicit SemaphoreSlot(Semaphore& semaphore) : semaphore_(&semaphore) {}
  SemaphoreSlot(SemaphoreSlot&& other) noexcept : semaphore_(other.semaphore_) { other.semaphore_ = nullptr; }
  SemaphoreSlot& operator=(SemaphoreSlot&& other) noexcept {
    if (this != &other) {
      reset();
      semaphore_ = other.semaphore_;
      other.semaphore_ = nullptr;
    }
    return *this;
  }
  ~SemaphoreSlot() { reset(); }
  void reset() {
    if (semaphore_) semaphore_->release();
    semaphore_ = nullptr;
  }
  bool held() const { return semaphore_ != nullptr; }

 private:
  Semaphore* semaphore_ = nullptr;
};

}  // namespace tovel
