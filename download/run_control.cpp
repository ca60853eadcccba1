#include "download/run_control.h"

#include "download/progress_events.h"
#include "download/progress_runs.h"
#include "download/staging.h"
#include "shell/app.h"
#include "shell/process.h"
#include "text/unicode_text.h"

namespace kavrin {

namespace {

std::shared_ptr<DownloadProgressEmitter> liveRunLocked(App& app, std::int64_t jobId) {
  auto it = app.progressRuns.find(jobId);
  return it == app.progressRuns.end() ? nullptr : it->second;
}

void setMarksLocked(App& app, const DownloadProgressRunKey& key, bool pause) {
  app.canceled.insert(key);
  if (pause) {
    app.paused.insert(key);
  } else {
    app.paused.erase(key);
  }
}

bool markedLocked(const App& app, const std::set<DownloadProgressRunKey>& marks, std::int64_t jobId,
                  std::string_view runToken) {
  if (app.downloadsClosing) return true;
  const std::string token(trimView(runToken));
  if (marks.contains({jobId, token})) return true;
  return !token.empty() && marks.contains({jobId, std::string()});
}

DownloadProgressEvent stopEvent(bool pause) {
  DownloadProgressEvent e;
  e.phase = pause ? kPhasePaused : kPhaseCanceled;
  e.status = pause ? kStatusPaused : kStatusCanceled;
  e.detail = pause ? "Pause angefordert" : "Abbruch angefordert";
  e.historyEntry = e.detail;
  return e;
}

}  // namespace

bool armDownloadRunStopLocked(App& app, std::int64_t jobId, std::string_view runToken, bool pause) {
  const std::string token(trimView(runToken));
  if (hasTerminalProgressRunLocked(app, jobId, token)) return false;  // its run has ended
  setMarksLocked(app, {jobId, token}, pause);
  return true;
}

bool requestDownloadRunStopWithArmHook(App& app, std::int64_t jobId, std::string_view runToken, bool pause,
                                       const std::function<void()>& armHook) {
  if (jobId == 0) return false;
  const std::string token(trimView(runToken));
  for (;;) {
    std::shared_ptr<DownloadProgressEmitter> live;
    {
      std::lock_guard lock(app.mu);
      live = liveRunLocked(app, jobId);
      if (!live) {
        if (armHook) armHook();
        return armDownloadRunStopLocked(app, jobId, token, pause);
      }
    }
    if (!token.empty() && token != live->runToken()) {
      // Addressed to another run: it never touches the live one, unless
      // the live one is just ending and the stop is for a run to come.
      if (live->terminalPhase().empty()) return false;
      std::lock_guard lock(app.mu);
      if (liveRunLocked(app, jobId) == live) {
        if (armHook) armHook();
        return armDownloadRunStopLocked(app, jobId, token, pause);
      }
      continue;
    }

    RunningDownload found;
    const bool claimed = live->claimTerminal(
        [&] {
          std::lock_guard lock(app.mu);
          if (auto it = app.running.find(jobId); it != app.running.end()) found = it->second;
          setMarksLocked(app, {jobId, live->runToken()}, pause);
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
    std::lock_guard lock(app.mu);
    if (liveRunLocked(app, jobId) == live) return false;  // a run ends exactly once
    // The run ended or a newer one began meanwhile: ask again.
  }
}

void setRunning(App& app, std::int64_t jobId, std::function<void()> cancel, std::shared_ptr<BackgroundCommand> cmd) {
  std::lock_guard lock(app.mu);
  app.running[jobId] = RunningDownload{std::move(cancel), std::move(cmd)};
}

void clearRunning(App& app, std::int64_t jobId) {
  std::lock_guard lock(app.mu);
  app.running.erase(jobId);
}

bool wasCanceled(App& app, std::int64_t jobId, std::string_view runToken) {
  std::lock_guard lock(app.mu);
  return markedLocked(app, app.canceled, jobId, runToken);
}

bool wasPaused(App& app, std::int64_t jobId, std::string_view runToken) {
  std::lock_guard lock(app.mu);
  return markedLocked(app, app.paused, jobId, runToken);
}

void clearCancellation(App& app, std::int64_t jobId, std::string_view runToken) {
  if (jobId == 0) return;
  const std::string token(trimView(runToken));
  std::lock_guard lock(app.mu);
  app.canceled.erase({jobId, token});
  app.paused.erase({jobId, token});
  if (!token.empty()) {
    app.canceled.erase({jobId, std::string()});
    app.paused.erase({jobId, std::string()});
  }
}

bool downloadCloseRequested(App& app) {
  std::lock_guard lock(app.mu);
  return app.downloadsClosing;
}

std::pair<DownloadResult, bool> canceledDownloadResult(App& app, std::int64_t jobId, std::string_view runToken,
                                                       const std::string& outputDir) {
  if (!wasCanceled(app, jobId, runToken)) return {DownloadResult{}, false};
  DownloadResult result;
  result.canceled = true;
  result.outputDir = outputDir;
  result.message = wasPaused(app, jobId, runToken) ? "Download pausiert." : "Download abgebrochen.";
  return {result, true};
}

bool CancelDownload(App& app, std::int64_t jobId) { return requestDownloadRunStopWithArmHook(app, jobId, "", false); }
bool PauseDownload(App& app, std::int64_t jobId) { return requestDownloadRunStopWithArmHook(app, jobId, "", true); }
bool CancelDownloadRun(App& app, std::int64_t jobId, std::string runToken) {
  return requestDownloadRunStopWithArmHook(app, jobId, runToken, false);
}
bool PauseDownloadRun(App& app, std::int64_t jobId, std::string runToken) {
  return requestDownloadRunStopWithArmHook(app, jobId, runToken, true);
}
bool DiscardDownloadPartial(App& app, std::int64_t jobId, std::string runToken) {
  return discardDownloadPartial(app, jobId, runToken);
}

}  // namespace kavrin
