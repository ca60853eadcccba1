#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace kavrin {

// Runs `work` on a thread of its own, not awaited; where no thread can be
// had, here and now rather than never.
void runOffMainThread(std::function<void()> work);

// Hands work to the GTK main thread. Items run in the order they were
// posted, one at a time, from an idle source of the default main context.
// Once closed (the main loop has ended) nothing runs any more: posted items
// are dropped and waiting callers are released with a failure, so no thread
// can hang on a main loop that will not turn again.
class MainThreadQueue {
 public:
  // Calls `done` exactly once when the work is finished (it may do so later,
  // from a signal handler, e.g. when a dialog answers).
  using Done = std::function<void()>;
  using AsyncWork = std::function<void(Done done)>;

  // Must be constructed on the main thread.
  MainThreadQueue();
  ~MainThreadQueue();
  MainThreadQueue(const MainThreadQueue&) = delete;
  MainThreadQueue& operator=(const MainThreadQueue&) = delete;

  bool onMainThread() const { return std::this_thread::get_id() == mainThread_; }

  // Fire and forget; never waits. Dropped once closed.
  void post(std::function<void()> work);

  // Runs `work` on the main thread and waits for it: directly when called
  // there, else through the queue. False when it could not run (closed).
  bool run(const std::function<void()>& work);

  // Like run, but the work finishes when it calls `done`. Called on the
  // main thread itself, the work must call `done` before it returns (run a
  // nested loop if it has to wait for the user).
  bool runAsync(const AsyncWork& work);

  // Stops the queue (main thread, after the loop has returned).
  void close();
  bool closed() const;

 private:
  struct Waiter;
  struct Item {
    std::function<void()> work;
    std::shared_ptr<Waiter> waiter;  // null for posted items
  };

  static int drainCallback(void* self);
  void drain();
  bool enqueue(Item item);

  std::thread::id mainThread_;
  mutable std::mutex mu_;
  std::deque<Item> items_;
  std::deque<std::shared_ptr<Waiter>> waiting_;  // for release at close
  bool scheduled_ = false;
  bool closed_ = false;
  unsigned sourceId_ = 0;
};

}  // namespace kavrin
