#pragma once

// What every download run shares: the registry of live and ended runs, the
// started tool processes and stop marks, the staging folders, the open
// saved-queue store, and where run events go. The download subsystem
// (download/progress_runs, run_control, staging, saved_queue) works on this
// state alone, so its tests can build one with a recording EventEmitter
// instead of a whole App; App holds it as a base.

#include <compare>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>

#include "base/app_services.h"
#include "base/cancel_token.h"
#include "base/json.h"

namespace kavrin {

class BackgroundCommand;
// The types behind the pointers live in download/ (progress_runs.h,
// staging.h, saved_queue.cpp); this state only holds them.
class DownloadProgressEmitter;
struct DownloadProgressEvent;
struct DownloadStaging;
struct QueueStore;

// One run of a download job: the job id and the run token of the attempt.
struct DownloadProgressRunKey {
  std::int64_t jobId = 0;
  std::string runToken;
  auto operator<=>(const DownloadProgressRunKey&) const = default;
};

// The started tool process of a job: the cancel function of its run context
// (ending it kills the process group) and the command itself, kept alive
// while a stop request still holds it.
struct RunningDownload {
  std::function<void()> cancel;
  std::shared_ptr<BackgroundCommand> cmd;
};

class DownloadRunState {
 public:
  explicit DownloadRunState(const EventEmitter& events) : runEvents(events) {}
  DownloadRunState(const DownloadRunState&) = delete;
  DownloadRunState& operator=(const DownloadRunState&) = delete;

  // Where the runs' "download-progress" events go.
  const EventEmitter& runEvents;

  // ---- guarded by mu (in App it also guards the analysis slot)
  //
  // Lock order: a download run's emitter lock (DownloadProgressEmitter) is
  // taken before mu, never the other way round. A stop request runs its
  // hook under the emitter's lock and the hook takes mu; so nothing may
  // take an emitter's lock while holding mu (read an emitter's phase before
  // locking mu, and release mu before claiming a run). Events are delivered
  // under the emitter's lock, so delivery must never wait for the window's
  // main thread (the window shell only posts them).
  std::mutex mu;
  // The live run of each job, and the last 256 runs that ended with their
  // terminal phase (oldest first in the order list).
  std::map<std::int64_t, std::shared_ptr<DownloadProgressEmitter>> progressRuns;
  std::map<DownloadProgressRunKey, std::string> terminalProgressRuns;
  std::deque<DownloadProgressRunKey> terminalProgressRunOrder;
  // The results (JSON of a DownloadResult) of the last 256 runs that ended,
  // for a page loaded again while its downloads ran; runEnded wakes those
  // who wait for one (with mu).
  std::map<DownloadProgressRunKey, Json> endedRunResults;
  std::deque<DownloadProgressRunKey> endedRunResultOrder;
  std::condition_variable runEnded;
  // Started tool processes by job id, and the stop marks of runs (a mark
  // with an empty token applies to every run of the job).
  std::map<std::int64_t, RunningDownload> running;
  std::set<DownloadProgressRunKey> canceled;
  std::set<DownloadProgressRunKey> paused;
  // The staging folder of each job; kept after a pause for the next run.
  std::map<std::int64_t, std::shared_ptr<DownloadStaging>> downloadStaging;
  // Set by the close handshake: every run reads as paused and no staging
  // folder can be taken.
  bool downloadsClosing = false;
  // The saved queue: the open store (absent until the page's first
  // successful GetSavedQueue), whether saving at close is on, and the
  // cleaned close snapshot (a JSON list of entries) once it has arrived.
  std::shared_ptr<QueueStore> queueStore;
  bool queueEnabled = false;
  Json queueCloseEntries = Json::array();
  bool queueSnapshotReady = false;

  // Ends the publishing of finished downloads, which no stop request
  // interrupts: only the program's end, when it cannot wait any longer.
  CancelSource publishingLife;

  // The self-test's receiver of every download progress event, guarded by
  // progressSinkMu (held only to read or replace it, never while calling it).
  std::shared_mutex progressSinkMu;
  std::function<void(const DownloadProgressEvent&)> progressSink;
};

}  // namespace kavrin
