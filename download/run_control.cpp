/*
 * Stops download runs through marks keyed by job id and trimmed run token, with the marks and
 * registries guarded by mu. A stop request either stores marks for a run that is not live yet, or
 * claims the live run's terminal event, marks it and then calls its registered cancel function.
 * The job reads the marks through wasCanceled and canceledDownloadResult and drops them with
 * clearCancellation. A job must call setRunning before its last mark check, or a stop landing
 * between the two would find nothing to cancel and go unnoticed until the next check.
 */
#include "download/run_control.h"

#include "download/progress_events.h"
#include "download/progress_runs.h"
#include "download/staging.h"
#include "text/unicode_text.h"

namespace kavrin {

std::shared_ptr<DownloadProgressEmitter> DownloadRuns::liveRunLocked(std::int64_t jobId) const {
  auto it = progressRuns.find(jobId);
  return it == progressRuns.end() ? nullptr : it->second;
}

// A pause sets both marks, because canceled means "stop" for either reason. A cancel erases the
// pause mark, so an armed pause followed by a cancel ends as canceled.
void DownloadRuns::setMarksLocked(const DownloadProgressRunKey& key, bool pause) {
  canceled.insert(key);
  if (pause) {
    paused.insert(key);
  } else {
    paused.erase(key);
  }
}

bool DownloadRuns::markedLocked(const std::set<DownloadProgressRunKey>& marks, std::int64_t jobId,
                                std::string_view runToken) const {
  // Closing matches both sets, so each run reads as paused, not as canceled.
  if (downloadsClosing) return true;
  const std::string token(trimView(runToken));
  if (marks.contains({jobId, token})) return true;
  // A mark without a token fits any run of the job: {5, ""} stops run "x", but {5, "x"} does not
  // answer a query with an empty token.
  return !token.empty() && marks.contains({jobId, std::string()});
}

namespace {

DownloadProgressEvent stopEvent(bool pause) {
  DownloadProgressEvent e;
  e.phase = pause ? DownloadPhase::paused : DownloadPhase::canceled;
  e.status = pause ? DownloadStatus::paused : DownloadStatus::canceled;
  e.detail = pause ? "Pause angefordert" : "Abbruch angefordert";
  e.historyEntry = e.detail;
  return e;
}

}  // namespace

bool DownloadRuns::armDownloadRunStopLocked(std::int64_t jobId, std::string_view runToken, bool pause) {
  const std::string token(trimView(runToken));
  if (hasTerminalProgressRunLocked(jobId, token)) return false;  // its run has ended
  setMarksLocked({jobId, token}, pause);
  return true;
}

bool DownloadRuns::requestDownloadRunStopWithArmHook(std::int64_t jobId, std::string_view runToken, bool pause,
                                                     const std::function<void()>& armHook) {
  if (jobId == 0) return false;
  const std::string token(trimView(runToken));
  for (;;) {
    std::shared_ptr<DownloadProgressEmitter> live;
    {
      std::lock_guard lock(mu);
      // The shared pointer keeps the emitter alive once mu is released, which must happen before
      // the claim below, whose hook locks mu again.
      live = liveRunLocked(jobId);
      if (!live) {
        if (armHook) armHook();
        return armDownloadRunStopLocked(jobId, token, pause);
      }
    }
    if (!token.empty() && token != live->runToken()) {
      // Addressed to another run: it never touches the live one, unless
      // the live one is just ending and the stop is for a run to come.
      if (live->terminalPhase().empty()) return false;
      std::lock_guard lock(mu);
      // mu was free since the lookup, so the run may have been replaced; the stop is armed only if
      // the same emitter is still registered, otherwise the loop starts over.
      if (liveRunLocked(jobId) == live) {
        if (armHook) armHook();
        return armDownloadRunStopLocked(jobId, token, pause);
      }
      continue;
    }

    RunningDownload found;
    const bool claimed = live->claimTerminal(
        [&] {
          std::lock_guard lock(mu);
          if (auto it = running.find(jobId); it != running.end()) found = it->second;
          // Marks the live run's own token, so a request without a token still leaves nothing
          // behind that could fit a later run.
          setMarksLocked({jobId, live->runToken()}, pause);
        },
        stopEvent(pause));
    if (claimed) {
      // Outside every lock: the tool's process group ends, the job's thread
      // sees the exit and then the mark.
      if (found.cancel) found.cancel();
      return true;
    }
    std::lock_guard lock(mu);
    if (liveRunLocked(jobId) == live) return false;  // a run ends exactly once
    // The run ended or a newer one began meanwhile: ask again.
  }
}

void DownloadRuns::setRunning(std::int64_t jobId, std::function<void()> cancel) {
  std::lock_guard lock(mu);
  running[jobId] = RunningDownload{std::move(cancel)};
}

void DownloadRuns::clearRunning(std::int64_t jobId) {
  std::lock_guard lock(mu);
  running.erase(jobId);
}

bool DownloadRuns::wasCanceled(std::int64_t jobId, std::string_view runToken) {
  std::lock_guard lock(mu);
  return markedLocked(canceled, jobId, runToken);
}

bool DownloadRuns::wasPaused(std::int64_t jobId, std::string_view runToken) {
  std::lock_guard lock(mu);
  return markedLocked(paused, jobId, runToken);
}

void DownloadRuns::clearCancellation(std::int64_t jobId, std::string_view runToken) {
  if (jobId == 0) return;
  const std::string token(trimView(runToken));
  std::lock_guard lock(mu);
  canceled.erase({jobId, token});
  paused.erase({jobId, token});
  // The mark without a token also fits this run, and if left it would stop the job's next one.
  // Marks for other tokens stay: clearing {6, "other"} keeps {6, "soon"}.
  if (!token.empty()) {
    canceled.erase({jobId, std::string()});
    paused.erase({jobId, std::string()});
  }
}

bool DownloadRuns::downloadCloseRequested() {
  std::lock_guard lock(mu);
  return downloadsClosing;
}

std::pair<DownloadResult, bool> DownloadRuns::canceledDownloadResult(std::int64_t jobId, std::string_view runToken,
                                                                     const std::string& outputDir) {
  // Catches pauses too, since they also set the canceled mark; the paused mark then only picks the
  // message and outcome, and result.canceled is true for both.
  if (!wasCanceled(jobId, runToken)) return {DownloadResult{}, false};
  DownloadResult result;
  result.canceled = true;
  result.outputDir = outputDir;
  const bool paused = wasPaused(jobId, runToken);
  result.message = paused ? "Download pausiert." : "Download abgebrochen.";
  result.outcome = paused ? DownloadOutcome::paused : DownloadOutcome::canceled;
  return {result, true};
}

bool CancelDownload(DownloadRuns& runs, std::int64_t jobId) {
  // The empty token addresses whichever run is live, or the job's next run when none is live and
  // the stop can be armed.
  return runs.requestDownloadRunStopWithArmHook(jobId, "", false);
}
bool PauseDownload(DownloadRuns& runs, std::int64_t jobId) {
  return runs.requestDownloadRunStopWithArmHook(jobId, "", true);
}
bool CancelDownloadRun(DownloadRuns& runs, std::int64_t jobId, std::string runToken) {
  return runs.requestDownloadRunStopWithArmHook(jobId, runToken, false);
}
bool PauseDownloadRun(DownloadRuns& runs, std::int64_t jobId, std::string runToken) {
  return runs.requestDownloadRunStopWithArmHook(jobId, runToken, true);
}
bool DiscardDownloadPartial(DownloadRuns& runs, std::int64_t jobId, std::string runToken) {
  return runs.discardDownloadPartial(jobId, runToken);
}

}  // namespace kavrin
