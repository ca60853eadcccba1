/*
 * Carries work from other threads to the GTK main thread and can block a caller until its work is
 * finished. Queued items are drained by an idle source, while the caller sleeps on its own Waiter
 * until done or close sets finished. mu_ guards the queue's changing state.
 */
#include "window/main_thread.h"

#include <algorithm>
#include <glib.h>
#include <system_error>

namespace kavrin {

void runOffMainThread(std::function<void()> work) {
  try {
    std::thread(work).detach();
  } catch (const std::system_error&) {
    // No thread to be had: run it here rather than drop a hook.
    work();
  }
}

struct MainThreadQueue::Waiter {
  std::mutex mu;
  std::condition_variable cv;
  bool finished = false;
  // Tells the two endings apart: done sets it, close leaves it false, and runAsync returns it.
  bool ran = false;
};

MainThreadQueue::MainThreadQueue() : mainThread_(std::this_thread::get_id()) {}

MainThreadQueue::~MainThreadQueue() {
  close();
  std::lock_guard lock(mu_);
  if (sourceId_ != 0) g_source_remove(sourceId_);
}

bool MainThreadQueue::closed() const {
  std::lock_guard lock(mu_);
  return closed_;
}

bool MainThreadQueue::enqueue(Item item) {
  std::lock_guard lock(mu_);
  if (closed_) return false;
  if (item.waiter) {
    // Forget callers that have their answer; the rest are released at close.
    std::erase_if(waiting_, [](const std::shared_ptr<Waiter>& w) {
      // Lock order is mu_ first, then the waiter's mu; the reverse elsewhere could deadlock.
      std::lock_guard wl(w->mu);
      return w->finished;
    });
    waiting_.push_back(item.waiter);
  }
  items_.push_back(std::move(item));
  // One source serves a burst: three posts before the loop turns add one source, whose drain runs
  // all three.
  if (!scheduled_) {
    scheduled_ = true;
    sourceId_ = g_idle_add_full(G_PRIORITY_DEFAULT, &MainThreadQueue::drainCallback, this, nullptr);
  }
  return true;
}

void MainThreadQueue::post(std::function<void()> work) { enqueue(Item{std::move(work), nullptr}); }

bool MainThreadQueue::run(const std::function<void()>& work) {
  return runAsync([&work](const Done& done) {
    work();
    done();
  });
}

bool MainThreadQueue::runAsync(const AsyncWork& work) {
  if (onMainThread()) {
    if (closed()) return false;
    bool finished = false;
    work([&finished] { finished = true; });
    return finished;
  }
  auto waiter = std::make_shared<Waiter>();
  // The work runs while this caller waits below, so capturing `work` by
  // reference is safe: a dropped item never runs.
  Item item{[&work, waiter] {
              work([waiter] {
                std::lock_guard lock(waiter->mu);
                // A done arriving after close must not turn the failure into a success.
                if (waiter->finished) return;
                waiter->finished = true;
                waiter->ran = true;
                waiter->cv.notify_all();
              });
            },
            waiter};
  if (!enqueue(std::move(item))) return false;
  std::unique_lock lock(waiter->mu);
  waiter->cv.wait(lock, [&] { return waiter->finished; });
  return waiter->ran;
}

int MainThreadQueue::drainCallback(void* self) {
  static_cast<MainThreadQueue*>(self)->drain();
  return G_SOURCE_REMOVE;
}

void MainThreadQueue::drain() {
  for (;;) {
    Item item;
    {
      std::lock_guard lock(mu_);
      if (closed_ || items_.empty()) {
        // Reset under the lock that saw the queue empty, so an item enqueued right afterwards
        // schedules a new source instead of being stranded.
        scheduled_ = false;
        sourceId_ = 0;
        return;
      }
      item = std::move(items_.front());
      items_.pop_front();
    }
    // Runs with mu_ released, so the work may itself post or close.
    item.work();
  }
}

void MainThreadQueue::close() {
  std::deque<std::shared_ptr<Waiter>> release;
  {
    std::lock_guard lock(mu_);
    if (closed_) return;
    closed_ = true;
    items_.clear();
    release.swap(waiting_);
  }
  // Includes callers whose work has started but not called done; their items have already left
  // items_.
  for (auto& waiter : release) {
    std::lock_guard lock(waiter->mu);
    waiter->finished = true;
    waiter->cv.notify_all();
  }
}

}  // namespace kavrin
