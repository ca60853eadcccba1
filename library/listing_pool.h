#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <vector>

#include "base/cancel_token.h"

namespace kavrin {

// How many probes a listing runs at once: the cores this process may run
// on, at most 8 (each probe is one ffprobe process, mostly busy loading its
// libraries, so more than the cores only queue up).
std::size_t listingPoolWorkers();

// Runs task(0) .. task(count - 1) on up to `workers` threads of their own
// while the calling thread waits and reports: `finished` gets, on the
// calling thread, the tasks that ended (a task answers false for an outcome
// that does not count) since its previous call, at most once per
// `interval` and once more at the end. Once `cancel` ends no task starts;
// the call returns when the running ones have ended.
void runInListingPool(std::size_t count, std::size_t workers, const CancelToken& cancel,
                      const std::function<bool(std::size_t)>& task,
                      const std::function<void(const std::vector<std::size_t>&)>& finished,
                      std::chrono::milliseconds interval);

}  // namespace kavrin
