/*
 * Exercises tokens with real clocks and threads: callbacks, deadlines, parent and child, and
 * waiting. The upper time bounds lie far above the expected delays, so a slow machine should still
 * pass.
 */
#include "base/cancel_token.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace kavrin {
namespace {

using namespace std::chrono_literals;

TEST(CancelToken, DefaultTokenNeverEnds) {
  CancelToken t;
  EXPECT_FALSE(t.done());
  EXPECT_TRUE(t.errorText().empty());
  int calls = 0;
  auto reg = t.onCancel([&] { ++calls; });
  EXPECT_EQ(calls, 0);
}

TEST(CancelToken, CancelRunsEachCallbackOnceAndLateOnesAtOnce) {
  CancelSource src;
  // The different amounts show which callbacks ran: 1 from the kept one, nothing of the dropped
  // 100, then 10 from the late one, making 11.
  std::atomic<int> calls{0};
  auto reg = src.token().onCancel([&] { ++calls; });
  auto dropped = src.token().onCancel([&] { calls += 100; });
  dropped.reset();
  src.cancel();
  src.cancel();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(src.token().reason(), CancelReason::Canceled);
  EXPECT_EQ(src.token().errorText(), "operation canceled");
  auto late = src.token().onCancel([&] { calls += 10; });
  EXPECT_EQ(calls, 11);
}

TEST(CancelToken, DeadlineFiresCallbackWithoutAnyoneAsking) {
  CancelSource src(50ms);
  std::atomic<bool> fired{false};
  auto reg = src.token().onCancel([&] { fired = true; });
  const auto start = std::chrono::steady_clock::now();
  // waitFor can notice the deadline by itself and return before the callback has finished on the
  // timer thread, so `fired` is polled below, for roughly ten seconds at most.
  EXPECT_TRUE(src.token().waitFor(5s));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_EQ(src.token().reason(), CancelReason::DeadlineExceeded);
  EXPECT_EQ(src.token().errorText(), "deadline exceeded");
  // The timer thread ends the token too; either way the callback ran.
  for (int i = 0; i < 2000 && !fired; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(fired);
}

TEST(CancelToken, ChildFollowsParentAndKeepsTheEarlierDeadline) {
  CancelSource parent(10s);
  CancelSource child(parent.token(), 1h);
  // Exact equality holds because the child copies the parent's time point instead of computing its
  // own from the hour.
  EXPECT_EQ(child.token().deadline(), parent.token().deadline());
  CancelSource shorter(parent.token(), 20ms);
  EXPECT_LT(*shorter.token().deadline(), *parent.token().deadline());
  parent.cancel();
  // No wait is needed: cancel() ends the child on this thread before it returns.
  EXPECT_EQ(child.token().reason(), CancelReason::Canceled);
  // Cancelling a child leaves the parent alone.
  CancelSource p2;
  CancelSource c2(p2.token());
  c2.cancel();
  EXPECT_FALSE(p2.token().done());
}

TEST(CancelToken, WaitForWakesOnCancelFromAnotherThread) {
  CancelSource src;
  // Declared after `src`, so the thread is joined before the source it refers to is destroyed.
  std::jthread canceller([&] {
    std::this_thread::sleep_for(30ms);
    src.cancel();
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(src.token().waitFor(10s));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  CancelSource idle;
  // Running out of time is not an ending, so the result is false.
  EXPECT_FALSE(idle.token().waitFor(10ms));
}

}  // namespace
}  // namespace kavrin
