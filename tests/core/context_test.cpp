/*
 * Tests Context's cancellation tree and the Semaphore that waits on it. Cancellation and deadlines
 * flow from a parent to every descendant but never upward. A child made from an ended context
 * starts ended. A blocked acquire gives up with false when its context ends.
 */
#include "core/context.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace tovel {
namespace {

using namespace std::chrono_literals;

TEST(Context, CancellingTheParentEndsEveryDescendant) {
  Ctx root = Context::root();
  Ctx child = root->child();
  Ctx grandchild = child->withTimeout(1h);
  root->cancel();
  EXPECT_TRUE(child->done());
  EXPECT_TRUE(grandchild->done());
  // The grandchild had its own 1 h timeout, yet it reports canceled because the parent's cancel
  // reached it first.
  EXPECT_EQ(grandchild->reason(), EndReason::canceled);
}

TEST(Context, CancellingAChildLeavesTheParentRunning) {
  Ctx root = Context::root();
  Ctx child = root->child();
  child->cancel();
  EXPECT_FALSE(root->done());
}

TEST(Context, DeadlineEndsTheContextOnTime) {
  Ctx root = Context::root();
  Ctx limited = root->withTimeout(50ms);
  auto start = Clock::now();
  limited->wait();
  auto took = Clock::now() - start;
  EXPECT_EQ(limited->reason(), EndReason::deadline);
  EXPECT_GE(took, 45ms);
  EXPECT_FALSE(root->done());
}

TEST(Context, ChildOfAnEndedContextIsBornEnded) {
  Ctx root = Context::root();
  root->cancel();
  EXPECT_TRUE(root->child()->done());
  EXPECT_EQ(root->onDone([] {}), 0u);
}

TEST(Context, EarlierParentDeadlineWins) {
  Ctx root = Context::root();
  Ctx soon = root->withTimeout(20ms);
  Ctx later = soon->withTimeout(1h);
  // A child's deadline is never later than its parent's, so a 1 h timeout under a 20 ms parent
  // ends in about 20 ms.
  EXPECT_LE(*later->deadline(), *soon->deadline());
  later->wait();
  EXPECT_TRUE(later->done());
}

TEST(Semaphore, AcquireGivesUpWhenTheContextEnds) {
  Semaphore gate(1);
  Ctx root = Context::root();
  ASSERT_TRUE(gate.acquire(root));
  Ctx waiter = root->child();
  std::thread canceller([&] {
    std::this_thread::sleep_for(30ms);
    waiter->cancel();
  });
  // The slot is held through root, so this acquire blocks until waiter is cancelled 30 ms later,
  // then returns false. After release the slot can be taken again.
  EXPECT_FALSE(gate.acquire(waiter));
  canceller.join();
  gate.release();
  EXPECT_TRUE(gate.acquire(root));
}

TEST(Semaphore, ReleaseWakesAWaiter) {
  Semaphore gate(1);
  Ctx root = Context::root();
  ASSERT_TRUE(gate.acquire(root));
  std::thread releaser([&] {
    std::this_thread::sleep_for(20ms);
    gate.release();
  });
  EXPECT_TRUE(gate.acquire(root));
  releaser.join();
  // The release handed its only slot to the waiting acquire, so none is left.
  EXPECT_FALSE(gate.tryAcquire());
}

}  // namespace
}  // namespace tovel
