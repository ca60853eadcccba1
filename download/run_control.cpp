#include "download/run_control.h"

#include "base/process.h"
#include "download/progress_events.h"
#include "download/progress_runs.h"
#include "download/staging.h"
#include "text/unicode_text.h"

namespace kavrin {

namespace {

std::shared_ptr<DownloadProgressEmitter> liveRunLocked(DownloadRunState& runs, std::int64_t jobId) {
  auto it = runs.progressRuns.find(jobId);
  return it == runs.progressRuns.end() ? nullptr : it->second;
}

void setMarksLocked(DownloadRunState& runs, const DownloadProgressRunKey& key, bool pause) {
  runs.canceled.insert(key);
  if (pause) {
    runs.paused.insert(key);
  } else {
    runs.paused.erase(key);
  }
}

bool markedLocked(const DownloadRunState& runs, const std::set<DownloadProgressRunKey>& marks, std::int64_t jobId,
                  std::string_view runToken) {
  if (runs.downloadsClosing) return true;
  const std::string token(trimView(runToken));
  if (marks.contains({jobId, token})) return true;
  return !token.empty() && marks.contains({jobId, std::string()});
}

DownloadProgressEvent stopEvent(bool pause) {
  DownloadProgressEvent e;
  e.phase = pause ? DownloadPhase::paused : DownloadPhase::canceled;
  e.status = pause ? DownloadStatus::paused : DownloadStatus::canceled;
  e.detail = pause ? "Pause angefordert" : "Abbruch angefordert";
  e.historyEntry = e.detail;
  return e;
}

}  // namespace

bool armDownloadRunStopLocked(DownloadRunState& runs, std::int64_t jobId, std::string_view runToken, bool pause) {
  const std::string token(trimView(runToken));
  if (hasTerminalProgressRunLocked(runs, jobId, token)) return false;  // its run has ended
  setMarksLocked(runs, {jobId, token}, pause);
  return true;
}

bool requestDownloadRunStopWithArmHook(DownloadRunState& runs, std::int64_t jobId, std::string_view runToken,
                                       bool pause, const std::function<void()>& armHook) {
  if (jobId == 0) return false;
  const std::string token(trimView(runToken));
  for (;;) {
    std::shared_ptr<DownloadProgressEmitter> live;
    {
      std::lock_guard lock(runs.mu);
      live = liveRunLocked(runs, jobId);
      if (!live) {
        if (armHook) armHook();
        return armDownloadRunStopLocked(runs, jobId, token, pause);
      }
    }
    if (!token.empty() && token != live->runToken()) {
      // Addressed to another run: it never touches the live one, unless
      // the live one is just ending and the stop is for a run to come.
      if (live->terminalPhase().empty()) return false;
      std::lock_guard lock(runs.mu);
      if (liveRunLocked(runs, jobId) == live) {
        if (armHook) armHook();
        return armDownloadRunStopLocked(runs, jobId, token, pause);
      }
      continue;
    }

    RunningDownload found;
    const bool claimed = live->claimTerminal(
        [&] {
          std::lock_guard lock(runs.mu);
          if (auto it = runs.running.find(jobId); it != runs.running.end()) found = it->second;
          setMarksLocked(runs, {jobId, live->runToken()}, pause);
        },
        stopEvent(pause));
    if (claimed) {
      // Outside every lock: the tool's process group ends, the job's thread
      // sees the exit and then the mark.
      if (found.cancel) {
        found.cancel();
      } else if (found.cmd) {
        terminateProcessTree(found.cmd.get());
      }
      return true;
    }
    std::lock_guard lock(runs.mu);
    if (liveRunLocked(runs, jobId) == live) return false;  // a run ends exactly once
    // The run ended or a newer one began meanwhile: ask again.
  }
}

void setRunning(DownloadRunState& runs, std::int64_t jobId, std::function<void()> cancel,
                std::shared_ptr<BackgroundCommand> cmd) {
  std::lock_guard lock(runs.mu);
  runs.running[jobId] = RunningDownload{std::move(cancel), std::move(cmd)};
}

void clearRunning(DownloadRunState& runs, std::int64_t jobId) {
  std::lock_guard lock(runs.mu);
  runs.running.erase(jobId);
}

bool wasCanceled(DownloadRunState& runs, std::int64_t jobId, std::string_view runToken) {
  std::lock_guard lock(runs.mu);
  return markedLocked(runs, runs.canceled, jobId, runToken);
}

bool wasPaused(DownloadRunState& runs, std::int64_t jobId, std::string_view runToken) {
  std::lock_guard lock(runs.mu);
  return markedLocked(runs, runs.paused, jobId, runToken);
}

void clearCancellation(DownloadRunState& runs, std::int64_t jobId, std::string_view runToken) {
  if (jobId == 0) return;
  const std::string token(trimView(runToken));
  std::lock_guard lock(runs.mu);
  runs.canceled.erase({jobId, token});
  runs.paused.erase({jobId, token});
  if (!token.empty()) {
    runs.canceled.erase({jobId, std::string()});
    runs.paused.erase({jobId, std::string()});
  }
}

bool downloadCloseRequested(DownloadRunState& runs) {
  std::lock_guard lock(runs.mu);
  return runs.downloadsClosing;
}

std::pair<DownloadResult, bool> canceledDownloadResult(DownloadRunState& runs, std::int64_t jobId,
                                                       std::string_view runToken, const std::string& outputDir) {
  if (!wasCanceled(runs, jobId, runToken)) return {DownloadResult{}, false};
  DownloadResult result;
  result.canceled = true;
  result.outputDir = outputDir;
  const bool paused = wasPaused(runs, jobId, runToken);
  result.message = paused ? "Download pausiert." : "Download abgebrochen.";
  result.outcome = paused ? DownloadOutcome::paused : DownloadOutcome::canceled;
  return {result, true};
}

bool CancelDownload(DownloadRunState& runs, std::int64_t jobId) {
  return requestDownloadRunStopWithArmHook(runs, jobId, "", false);
}
bool PauseDownload(DownloadRunState& runs, std::int64_t jobId) {
  return requestDownloadRunStopWithArmHook(runs, jobId, "", true);
}
bool CancelDownloadRun(DownloadRunState& runs, std::int64_t jobId, std::string runToken) {
  return requestDownloadRunStopWithArmHook(runs, jobId, runToken, false);
}
bool PauseDownloadRun(DownloadRunState& runs, std::int64_t jobId, std::string runToken) {
  return requestDownloadRunStopWithArmHook(runs, jobId, runToken, true);
}
bool DiscardDownloadPartial(DownloadRunState& runs, std::int64_t jobId, std::string runToken) {
  return discardDownloadPartial(runs, jobId, runToken);
}

}  // namespace kavrin
