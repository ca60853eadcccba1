/*
 * Worker threads draw task indexes from one shared counter while the calling thread gathers the
 * ended ones into batches for the callback. One mutex guards the counter, the number of live
 * workers and the list of ended tasks, and a condition variable wakes the caller when a task ends
 * or a worker leaves. The callback runs with the mutex released, so tasks go on ending during a
 * report.
 */
#include "library/listing_pool.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <sched.h>
#include <system_error>
#include <thread>

namespace kavrin {

std::size_t listingPoolWorkers() {
  constexpr std::size_t kMostAtOnce = 8;
  cpu_set_t set;
  CPU_ZERO(&set);
  std::size_t cores = 0;
  if (::sched_getaffinity(0, sizeof(set), &set) == 0) cores = static_cast<std::size_t>(CPU_COUNT(&set));
  // This may answer 0 as well, which the clamp lifts to one worker.
  if (cores == 0) cores = std::thread::hardware_concurrency();
  return std::clamp<std::size_t>(cores, 1, kMostAtOnce);
}

void runInListingPool(std::size_t count, std::size_t workers, const CancelToken& cancel,
                      const std::function<bool(std::size_t)>& task,
                      const std::function<void(const std::vector<std::size_t>&)>& finished,
                      std::chrono::milliseconds interval) {
  if (count == 0) return;
  workers = std::clamp<std::size_t>(workers, 1, count);
  std::mutex mu;
  std::condition_variable changed;
  std::size_t next = 0;     // the next task to start
  std::size_t running = 0;  // threads still taking tasks
  std::vector<std::size_t> ended;

  auto work = [&] {
    for (;;) {
      std::size_t i = 0;
      {
        std::lock_guard lock(mu);
        if (next == count || cancel.done()) break;
        i = next++;
      }
      const bool counts = task(i);
      std::lock_guard lock(mu);
      if (counts) ended.push_back(i);
      changed.notify_all();
    }
    std::lock_guard lock(mu);
    --running;
    changed.notify_all();
  };

  std::vector<std::jthread> threads;
  threads.reserve(workers);
  // Set before any thread starts, since each one counts itself down on leaving.
  running = workers;
  for (std::size_t w = 0; w < workers; ++w) {
    try {
      threads.emplace_back(work);
    } catch (const std::system_error&) {
      // No thread to be had: the ones started do the work, or this one.
      std::lock_guard lock(mu);
      // Takes off the workers that never started: with 8 wanted and 3 started, 5 go, so the loop
      // below can still reach 0.
      running -= workers - threads.size();
      break;
    }
  }
  if (threads.empty()) {
    running = 1;
    work();
  }

  std::vector<std::size_t> batch;
  auto lastReport = std::chrono::steady_clock::now();
  std::unique_lock lock(mu);
  while (running > 0) {
    // Each task's end wakes the reporter; a batch waits for its interval.
    if (ended.empty() || cancel.done()) {
      changed.wait(lock);
      continue;
    }
    if (const auto due = lastReport + interval; std::chrono::steady_clock::now() < due) {
      changed.wait_until(lock, due);
      continue;
    }
    batch.swap(ended);
    lock.unlock();
    finished(batch);
    batch.clear();
    lastReport = std::chrono::steady_clock::now();
    lock.lock();
  }
  lock.unlock();
  // Joins the threads, so `ended` can be read below without the lock.
  threads.clear();
  if (!ended.empty() && !cancel.done()) finished(ended);
}

}  // namespace kavrin
