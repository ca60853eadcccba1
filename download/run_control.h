#pragma once

// Pausing and cancelling download runs from other threads: the stop
// protocol that ends a run exactly once (and is remembered for a run that
// has not begun yet), the registry of started tool processes, the per-run
// stop marks the job checks between its steps, and the canceled result.
// They are methods of DownloadRuns (defined in run_control.cpp); these are
// the page's methods on them.
//
// Lock order: a stop request never holds the runs' lock while it touches a
// run's emitter; the stop hook runs under the emitter's lock and takes the
// runs' lock.

#include <cstdint>
#include <string>

#include "download/download_runs.h"

namespace kavrin {

// The page's methods.
bool CancelDownload(DownloadRuns& runs, std::int64_t jobId);
bool PauseDownload(DownloadRuns& runs, std::int64_t jobId);
bool CancelDownloadRun(DownloadRuns& runs, std::int64_t jobId, std::string runToken);
bool PauseDownloadRun(DownloadRuns& runs, std::int64_t jobId, std::string runToken);
bool DiscardDownloadPartial(DownloadRuns& runs, std::int64_t jobId, std::string runToken);

}  // namespace kavrin
