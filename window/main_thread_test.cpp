#include "window/main_thread.h"

#include <atomic>
#include <chrono>
#include <glib.h>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

namespace kavrin {
namespace {

using namespace std::chrono_literals;

// Turns the default main context (as the window's loop would) until `done`.
template <typename Pred>
bool spinUntil(Pred done, std::chrono::milliseconds limit = 10s) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(MainThreadQueue, WorkersGetAnswersFromTheMainThreadInPostingOrder) {
  MainThreadQueue queue;
  const auto mainId = std::this_thread::get_id();
  std::vector<int> seen;  // main thread only
  std::atomic<int> finished{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w) {
    workers.emplace_back([&, w] {
      for (int i = 0; i < 50; ++i) queue.post([&seen, w, i] { seen.push_back(w * 1000 + i); });
      bool onMain = false;
      int answer = 0;
      EXPECT_TRUE(queue.run([&] {
        onMain = std::this_thread::get_id() == mainId;
        answer = 40 + w;
      }));
      EXPECT_TRUE(onMain);
      EXPECT_EQ(answer, 40 + w);
      ++finished;
    });
  }
  ASSERT_TRUE(spinUntil([&] { return finished == 4; }));
  for (auto& t : workers) t.join();
  ASSERT_TRUE(spinUntil([&] { return seen.size() == 200; }));
  // Each worker's posts arrive in its own order.
  std::vector<int> next(4, 0);
  for (int v : seen) {
    int w = v / 1000;
    EXPECT_EQ(v % 1000, next[w]++) << "worker " << w;
  }
}

TEST(MainThreadQueue, RunsDirectlyOnTheMainThread) {
  MainThreadQueue queue;
  bool ran = false;
  // No loop turns here: a queued item would never run.
  EXPECT_TRUE(queue.run([&] { ran = true; }));
  EXPECT_TRUE(ran);
  EXPECT_TRUE(queue.onMainThread());
}

TEST(MainThreadQueue, AsyncWorkFinishesWhenItSaysSo) {
  MainThreadQueue queue;
  MainThreadQueue::Done later;
  std::atomic<bool> returned{false};
  std::thread worker([&] {
    EXPECT_TRUE(queue.runAsync([&](MainThreadQueue::Done done) { later = std::move(done); }));
    returned = true;
  });
  ASSERT_TRUE(spinUntil([&] { return static_cast<bool>(later); }));
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(returned) << "the caller must wait for done";
  later();
  ASSERT_TRUE(spinUntil([&] { return returned.load(); }));
  worker.join();
}

TEST(MainThreadQueue, ClosingReleasesWaitersAndDropsWork) {
  MainThreadQueue queue;
  std::atomic<int> ran{0};
  std::atomic<int> released{0};
  std::atomic<int> failed{0};
  MainThreadQueue::Done neverCalled;
  std::vector<std::thread> workers;
  // One caller whose work started but never finishes (a dialog left open),
  // and callers whose work never got to run.
  workers.emplace_back([&] {
    if (!queue.runAsync([&](MainThreadQueue::Done done) { neverCalled = std::move(done); })) ++failed;
    ++released;
  });
  ASSERT_TRUE(spinUntil([&] { return static_cast<bool>(neverCalled); }));
  for (int i = 0; i < 3; ++i) {
    workers.emplace_back([&] {
      if (!queue.run([&] { ++ran; })) ++failed;
      ++released;
    });
  }
  queue.post([&] { ++ran; });
  // Wait until the three callers have queued their work, then close without
  // turning the loop again.
  std::this_thread::sleep_for(200ms);
  queue.close();
  for (auto& t : workers) t.join();
  EXPECT_EQ(released, 4);
  EXPECT_EQ(failed, 4);
  spinUntil([] { return false; }, 100ms);
  EXPECT_EQ(ran, 0);
  // After the close nothing waits and nothing runs, also on the main thread.
  EXPECT_FALSE(queue.run([&] { ++ran; }));
  std::thread late([&] { EXPECT_FALSE(queue.run([&] { ++ran; })); });
  late.join();
  EXPECT_EQ(ran, 0);
  neverCalled();  // a late answer is harmless
}

}  // namespace
}  // namespace kavrin
