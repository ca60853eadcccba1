#pragma once

// One self-test download under its test's time limit. The download runs as
// a task of its own; on time-out the job is stopped and the task is given a
// bounded time to return. A task that still has not returned is left
// behind and reported as such, so the run can end the process instead of
// carrying on beside a download that may still write.

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "base/error.h"
#include "media/request_records.h"

namespace kavrin {

inline constexpr std::chrono::seconds kSmokeDefaultDownloadLimit{1200};
inline constexpr std::chrono::seconds kSmokeMaxDownloadLimit{3600};
// How long a stopped download is waited for after its time-out.
inline constexpr std::chrono::seconds kSmokeStoppedDownloadWait{30};

struct SmokeDownloadOutcome {
  DownloadResult Result;
  std::optional<std::string> Err;
  // The time-out passed and the download did not return within the wait
  // after its stop: its task still runs.
  bool StillRunning = false;
};

// A limit of zero or less, or above 3600 s, is 1200 s.
std::chrono::nanoseconds smokeEffectiveDownloadLimit(std::chrono::nanoseconds limit);

// "20m0s", "45s", "1h0m0s": the duration rounded to whole seconds, leading
// zero units left out.
std::string smokeDurationText(std::chrono::nanoseconds duration);

using SmokeDownloadCall = std::function<std::expected<DownloadResult, Error>(const DownloadRequest&)>;
using SmokeDownloadStop = std::function<void(std::int64_t jobId)>;

// Runs `download` with a copy of the request on a task of its own. Its
// outcome is returned unchanged when it comes within the limit; otherwise
// `stop` is called with the job ID, the task's outcome is waited for at
// most `stopWait` and discarded, and the outcome is the error
// "Download-Timeout nach %s".
SmokeDownloadOutcome smokeDownloadWithTimeout(std::chrono::nanoseconds limit, const DownloadRequest& request,
                                              const SmokeDownloadCall& download, const SmokeDownloadStop& stop,
                                              std::chrono::nanoseconds stopWait = kSmokeStoppedDownloadWait);

}  // namespace kavrin
