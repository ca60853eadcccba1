#pragma once

// Pausing and cancelling download runs from other threads: the stop
// protocol that ends a run exactly once (and is remembered for a run that
// has not begun yet), the registry of started tool processes, the per-run
// stop marks the job checks between its steps, and the canceled result.
//
// Lock order: a stop request never holds mu while it touches a run's
// emitter; the stop hook runs under the emitter's lock and takes mu.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "media/request_records.h"
#include "shell/download_run_state.h"

namespace kavrin {

// A stop request for a job's live run (or, with a token, for that run):
// claims the run's end as paused or canceled and kills its tool. A stop for
// a run that has not begun is armed for it; one for a run remembered as
// ended is refused. `armHook` runs under mu when the stop is armed.
bool requestDownloadRunStopWithArmHook(DownloadRunState& runs, std::int64_t jobId, std::string_view runToken,
                                       bool pause, const std::function<void()>& armHook = {});

// Sets the stop marks of a run that is not live (caller holds mu);
// false when that run (with an empty token: any run of the job) has ended.
bool armDownloadRunStopLocked(DownloadRunState& runs, std::int64_t jobId, std::string_view runToken, bool pause);

void setRunning(DownloadRunState& runs, std::int64_t jobId, std::function<void()> cancel,
                std::shared_ptr<BackgroundCommand> cmd);
void clearRunning(DownloadRunState& runs, std::int64_t jobId);

// The stop marks of a run; also true while the application is closing. A
// mark without token applies to every run of the job.
bool wasCanceled(DownloadRunState& runs, std::int64_t jobId, std::string_view runToken);
bool wasPaused(DownloadRunState& runs, std::int64_t jobId, std::string_view runToken);
void clearCancellation(DownloadRunState& runs, std::int64_t jobId, std::string_view runToken);

// Whether the application is closing (the close handshake has begun).
bool downloadCloseRequested(DownloadRunState& runs);

// The result a stopped run returns ("Download pausiert." or "Download
// abgebrochen."), and whether the run was stopped at all.
std::pair<DownloadResult, bool> canceledDownloadResult(DownloadRunState& runs, std::int64_t jobId,
                                                       std::string_view runToken, const std::string& outputDir);

// The page's methods.
bool CancelDownload(DownloadRunState& runs, std::int64_t jobId);
bool PauseDownload(DownloadRunState& runs, std::int64_t jobId);
bool CancelDownloadRun(DownloadRunState& runs, std::int64_t jobId, std::string runToken);
bool PauseDownloadRun(DownloadRunState& runs, std::int64_t jobId, std::string runToken);
bool DiscardDownloadPartial(DownloadRunState& runs, std::int64_t jobId, std::string runToken);

}  // namespace kavrin
