#include "selftest/smoke_download_timeout.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <fmt/format.h>

namespace kavrin {

namespace {

// The one-place buffer between the download task and the runner: the task
// delivers once and never waits for a reader.
struct DownloadSlot {
  std::mutex mu;
  std::condition_variable delivered;
  std::optional<std::expected<DownloadResult, Error>> outcome;
};

}  // namespace

std::chrono::nanoseconds smokeEffectiveDownloadLimit(std::chrono::nanoseconds limit) {
  if (limit <= std::chrono::nanoseconds::zero() || limit > kSmokeMaxDownloadLimit) return kSmokeDefaultDownloadLimit;
  return limit;
}

std::string smokeDurationText(std::chrono::nanoseconds duration) {
  const auto seconds = std::chrono::round<std::chrono::seconds>(duration).count();
  const long long h = seconds / 3600, m = seconds % 3600 / 60, s = seconds % 60;
  if (h > 0) return fmt::format("{}h{}m{}s", h, m, s);
  if (m > 0) return fmt::format("{}m{}s", m, s);
  return fmt::format("{}s", s);
}

SmokeDownloadOutcome smokeDownloadWithTimeout(std::chrono::nanoseconds limit, const DownloadRequest& request,
                                              const SmokeDownloadCall& download, const SmokeDownloadStop& stop,
                                              std::chrono::nanoseconds stopWait) {
  limit = smokeEffectiveDownloadLimit(limit);
  auto slot = std::make_shared<DownloadSlot>();
  std::thread task([slot, download, copy = request] {
    auto outcome = download(copy);
    std::lock_guard lock(slot->mu);
    slot->outcome = std::move(outcome);
    slot->delivered.notify_all();
  });

  std::unique_lock lock(slot->mu);
  if (slot->delivered.wait_for(lock, limit, [&] { return slot->outcome.has_value(); })) {
    SmokeDownloadOutcome out;
    if (*slot->outcome) {
      out.Result = std::move(**slot->outcome);
    } else {
      out.Err = slot->outcome->error().message();
    }
    lock.unlock();
    task.join();
    return out;
  }
  lock.unlock();

  // The stop kills the job's process tree; the job then normally returns
  // within its output wait. Its outcome no longer counts.
  if (stop) stop(request.jobId);
  SmokeDownloadOutcome out;
  out.Err = "Download-Timeout nach " + smokeDurationText(limit);
  lock.lock();
  const bool returned = slot->delivered.wait_for(lock, stopWait, [&] { return slot->outcome.has_value(); });
  lock.unlock();
  if (returned) {
    task.join();
  } else {
    // The task keeps only shared state of its own; the caller must not go
    // on as if no download ran.
    task.detach();
    out.StillRunning = true;
  }
  return out;
}

}  // namespace kavrin
