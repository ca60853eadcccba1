#include "download/close_handshake.h"

#include <thread>
#include <vector>

#include "base/debug_log.h"
#include "download/download_job.h"
#include "download/progress_runs.h"
#include "download/run_control.h"
#include "download/saved_queue.h"
#include "download/staging.h"
#include "shell/close_handshake_state.h"
#include "shell/window_shell.h"

namespace kavrin {

namespace {

constexpr std::string_view kStalePrompt = "Die Warteschleifen-Anfrage ist nicht mehr aktuell";

struct CloseWorker {
  std::int64_t id = 0;
  std::string token;
  std::function<void()> cancel;
  CancelToken done;
  std::shared_ptr<DownloadProgressEmitter> run;
};

// The runs that hold a staging folder; with `retain`, each keeps its folder
// when it ends (the application is closing).
std::vector<CloseWorker> activeRuns(DownloadRunState& runs, bool retain) {
  std::vector<CloseWorker> workers;
  std::lock_guard guard(runs.mu);
  runs.downloadsClosing = true;
  for (const auto& [id, staging] : runs.downloadStaging) {
    if (!staging || !staging->active) continue;
    if (retain) staging->retainOnClose = true;
    std::shared_ptr<DownloadProgressEmitter> run;
    if (auto live = runs.progressRuns.find(id); live != runs.progressRuns.end()) run = live->second;
    workers.push_back({id, staging->runToken, staging->ctx.canceller(), staging->done.token(), std::move(run)});
  }
  return workers;
}

void stopRun(DownloadRunState& runs, const CloseWorker& w) {
  requestDownloadRunStopWithArmHook(runs, w.id, w.token, /*pause=*/true);
  if (w.cancel) w.cancel();
}

std::expected<void, Error> waitForRuns(const std::vector<CloseWorker>& workers, const CancelToken& ctx) {
  for (const auto& w : workers) {
    while (!w.done.done()) {
      if (ctx.done()) {
        return std::unexpected(ctx.error().wrap("Downloads noch nicht vollständig angehalten: " + ctx.errorText()));
      }
      (void)w.done.waitFor(std::chrono::milliseconds(20));
    }
  }
  return {};
}

class FrontendCloseUI final : public DownloadCloseUI {
 public:
  FrontendCloseUI(DownloadRunState& runs, CloseHandshakeState& handshake, WindowShell* shell)
      : runs_(runs), handshake_(handshake), shell_(shell) {}

  CloseAnswer confirm(const CancelToken& ctx) override {
    return confirmDownloadClose(runs_, handshake_, ctx, [this](const CancelToken& c, std::string_view kind) {
      return prompt(c, kind);
    });
  }
  void failure(const CancelToken& ctx) override {
    // A page that never answers must not hold the sequence (and with it
    // every later close request) for good.
    CancelSource bounded(ctx, kCloseStepLimit);
    (void)prompt(bounded.token(), "error");
  }
  void quit() override {
    if (shell_) shell_->quit();
  }
  void state(bool closing) override {
    if (shell_) shell_->emitEvent(kDownloadCloseStateEvent, Json(closing));
  }
  bool snapshot(const CancelToken& ctx) override { return prompt(ctx, "snapshot") == CloseAnswer::yes; }

 private:
  CloseAnswer prompt(const CancelToken& ctx, std::string_view kind) {
    WindowShell* shell = shell_;
    return promptDownloadClose(
        runs_, handshake_, ctx, kind,
        [shell](const DownloadClosePrompt& p) {
          if (shell) shell->emitEvent(kDownloadClosePromptEvent, recordToJson(p));
        },
        [shell] { return shell == nullptr || shell->pageAnswers(); });
  }
  DownloadRunState& runs_;
  CloseHandshakeState& handshake_;
  WindowShell* shell_;
};

// The close when the page cannot answer, as a termination closes: the
// downloads are paused already; the saved queue is written from the
// snapshot when the page sent one, else from the back end's own record of
// the jobs, and names the staging folders that hold finished downloads. The
// shutdown then removes the other paused jobs' folders, as after any close.
// A failed write is logged and the window closes all the same: a page that
// cannot answer could show no error, and would keep the window for good.
void finishCloseWithoutPage(DownloadRunState& runs) {
  appendDebugAnalysisLog("Die Seite antwortet nicht: KAVRIN wird ohne ihre Antwort beendet.");
  if (auto written = writeQueueForTermination(runs); !written) {
    appendDebugAnalysisLog("Warteschleife beim Beenden nicht gespeichert: " + written.error().message());
  }
}

void runCloseSequence(DownloadRunState& runs, CloseHandshakeState& handshake, CancelToken shellCtx,
                      std::shared_ptr<DownloadCloseUI> ui) {
  CancelSource pausing(kCloseStepLimit);
  std::expected<void, Error> outcome = pauseDownloadsForClose(runs, pausing.token());
  bool declined = false;
  if (outcome) {
    switch (ui->confirm(shellCtx)) {
      case CloseAnswer::yes:
        outcome = finishQueueClose(runs);
        break;
      case CloseAnswer::silent:
        finishCloseWithoutPage(runs);
        break;
      case CloseAnswer::no:
        declined = true;
        break;
    }
  }
  if (outcome && !declined) {
    {
      std::lock_guard guard(runs.mu);
      handshake.closeAllowed = true;
      handshake.closeInProgress = false;
    }
    ui->quit();
    return;
  }
  if (!declined) {
    appendDebugAnalysisLog("Sicheres Beenden zurückgestellt: " + outcome.error().message());
    ui->failure(shellCtx);
  }
  {
    std::lock_guard guard(runs.mu);
    runs.downloadsClosing = false;
    handshake.closeInProgress = false;
  }
  ui->state(false);
}

}  // namespace

std::shared_ptr<DownloadCloseUI> frontendDownloadCloseUI(DownloadRunState& runs, CloseHandshakeState& handshake,
                                                         WindowShell* shell) {
  return std::make_shared<FrontendCloseUI>(runs, handshake, shell);
}

bool requestSafeClose(DownloadRunState& runs, CloseHandshakeState& handshake, const CancelToken& shellCtx,
                      std::shared_ptr<DownloadCloseUI> ui) {
  {
    std::lock_guard guard(runs.mu);
    if (handshake.closeAllowed) return false;
    if (handshake.closeInProgress) return true;
    handshake.closeHadActiveDownloads = false;
    for (const auto& [id, staging] : runs.downloadStaging) {
      if (staging && staging->active) handshake.closeHadActiveDownloads = true;
    }
    runs.downloadsClosing = true;
    if (runs.downloadStaging.empty() && !runs.queueStore) {
      handshake.closeAllowed = true;
      return false;
    }
    handshake.closeInProgress = true;
    runs.queueSnapshotReady = false;
  }
  ui->state(true);
  std::thread(runCloseSequence, std::ref(runs), std::ref(handshake), shellCtx, std::move(ui)).detach();
  return true;
}

std::expected<void, Error> pauseDownloadsForClose(DownloadRunState& runs, const CancelToken& ctx) {
  const std::vector<CloseWorker> workers = activeRuns(runs, true);
  for (const auto& w : workers) {
    // A run whose media is complete (its tool post-processes it, or the job
    // publishes it) ends on its own within the wait: stopped now, its
    // finished download would only be left behind in the staging folder.
    if (w.run && w.run->completesOnItsOwn()) continue;
    stopRun(runs, w);
  }
  return waitForRuns(workers, ctx);
}

std::expected<void, Error> stopDownloadsForClose(DownloadRunState& runs, const CancelToken& ctx) {
  if (auto paused = pauseDownloadsForClose(runs, ctx); !paused) {
    // The program ends all the same: the runs still under way are stopped,
    // a publishing is given up, and each job gets a moment to remove its
    // partial copy. Their finished media stays in the staging folders, which
    // the saved queue names for the jobs' next runs.
    for (const auto& w : activeRuns(runs, true)) stopRun(runs, w);
    runs.publishingLife.cancel();
    CancelSource grace(kPublishingGrace);
    (void)waitForRuns(activeRuns(runs, true), grace.token());
    return paused;
  }
  if (auto cleaned = cleanupPausedDownloadStaging(runs); !cleaned) return std::unexpected(cleaned.error());
  return {};
}

CloseAnswer confirmDownloadClose(DownloadRunState& runs, CloseHandshakeState& handshake, const CancelToken& ctx,
                                 const DownloadClosePromptFn& prompt) {
  bool hasStore = false;
  {
    std::lock_guard guard(runs.mu);
    hasStore = runs.queueStore != nullptr;
  }
  if (hasStore) {
    CancelSource snapshot(ctx, kCloseStepLimit);
    switch (prompt(snapshot.token(), "snapshot")) {
      case CloseAnswer::yes:
        break;
      case CloseAnswer::silent:
        return CloseAnswer::silent;
      case CloseAnswer::no: {
        // Its answer changes nothing; bounded so a silent page cannot keep
        // the sequence from ending.
        CancelSource error(ctx, kCloseStepLimit);
        (void)prompt(error.token(), "error");
        return CloseAnswer::no;
      }
    }
    if (queueCloseNeedsNoConfirmation(runs, handshake)) return CloseAnswer::yes;
  }
  return prompt(ctx, "confirm");
}

bool queueCloseNeedsNoConfirmation(DownloadRunState& runs, CloseHandshakeState& handshake) {
  std::lock_guard guard(runs.mu);
  if (!runs.queueStore || !runs.queueSnapshotReady || handshake.closeHadActiveDownloads) return false;
  if (runs.queueEnabled) return true;
  if (!runs.downloadStaging.empty()) return false;
  for (const auto& entry : runs.queueCloseEntries) {
    auto status = entry.value("status", std::string());
    if (status != "Fertig" && status != "Abgebrochen") return false;
  }
  return true;
}

CloseAnswer promptDownloadClose(DownloadRunState& runs, CloseHandshakeState& handshake, const CancelToken& ctx,
                                std::string_view kind, const std::function<void(const DownloadClosePrompt&)>& send,
                                const std::function<bool()>& pageAnswers) {
  auto pending = std::make_shared<PendingDownloadClosePrompt>();
  {
    std::lock_guard guard(runs.mu);
    if (!handshake.closeInProgress || handshake.closePrompt) return CloseAnswer::no;
    ++handshake.closePromptSequence;
    pending->prompt = {"close-" + std::to_string(handshake.closePromptSequence), std::string(kind), runs.queueEnabled};
    handshake.closePrompt = pending;
  }
  send(pending->prompt);
  std::optional<bool> answer;
  bool pageGone = false;
  {
    auto wake = ctx.onCancel([pending] {
      std::lock_guard lock(pending->mu);
      pending->cv.notify_all();
    });
    auto settled = [&] { return pending->answer.has_value() || ctx.done(); };
    std::unique_lock lock(pending->mu);
    if (!pageAnswers) {
      pending->cv.wait(lock, settled);
    } else {
      // Checked at once, a failed check again after a second, else at the
      // usual pace.
      for (int misses = 0; !settled();) {
        lock.unlock();
        const bool answers = pageAnswers();
        lock.lock();
        if (settled()) break;
        misses = answers ? 0 : misses + 1;
        if (misses >= 2) {
          pageGone = true;
          break;
        }
        pending->cv.wait_for(lock, misses == 1 ? std::chrono::seconds(1) : kPageCheckEvery, settled);
      }
    }
    answer = pending->answer;
  }
  {
    std::lock_guard guard(runs.mu);
    if (handshake.closePrompt == pending) handshake.closePrompt.reset();
  }
  if (answer.has_value()) {
    return *answer && (kind == "confirm" || kind == "snapshot") ? CloseAnswer::yes : CloseAnswer::no;
  }
  if (pageGone || ctx.reason() == CancelReason::DeadlineExceeded) return CloseAnswer::silent;
  return CloseAnswer::no;
}

DownloadClosePrompt GetDownloadClosePrompt(DownloadRunState& runs, CloseHandshakeState& handshake) {
  std::lock_guard guard(runs.mu);
  if (!handshake.closePrompt) return {};
  return handshake.closePrompt->prompt;
}

namespace {
void putAnswer(PendingDownloadClosePrompt& pending, bool value) {
  std::lock_guard lock(pending.mu);
  pending.answer = value;
  pending.cv.notify_all();
}
}  // namespace

bool RespondToDownloadClose(DownloadRunState& runs, CloseHandshakeState& handshake, std::string_view id,
                            bool confirmed) {
  std::lock_guard guard(runs.mu);
  if (!handshake.closeInProgress || !handshake.closePrompt || handshake.closePrompt->prompt.id != id) return false;
  auto pending = std::move(handshake.closePrompt);
  handshake.closePrompt.reset();
  putAnswer(*pending, confirmed && pending->prompt.kind == "confirm");
  return true;
}

std::expected<void, Error> SubmitQueueCloseSnapshot(DownloadRunState& runs, CloseHandshakeState& handshake,
                                                    std::string_view id, WireItems<SavedQueueEntry> entries) {
  // One bad entry leaves only itself out: refusing the whole list would
  // make every close fail for as long as that job is queued.
  auto cleaned = cleanQueueCloseSnapshot(entries.items);
  {
    std::lock_guard guard(runs.mu);
    if (!handshake.closeInProgress || !handshake.closePrompt || handshake.closePrompt->prompt.id != id ||
        handshake.closePrompt->prompt.kind != "snapshot") {
      return std::unexpected(Error(std::string(kStalePrompt)));
    }
    if (!cleaned) return std::unexpected(cleaned.error());
    Json list = Json::array();
    for (const auto& e : cleaned->entries) list.push_back(toJson(e));
    runs.queueCloseEntries = std::move(list);
    runs.queueSnapshotReady = true;
    auto pending = std::move(handshake.closePrompt);
    handshake.closePrompt.reset();
    putAnswer(*pending, true);
  }
  if (!cleaned->leftOut.empty()) {
    std::vector<std::string> lines;
    for (const auto& left : cleaned->leftOut) lines.push_back(describeLeftOutQueueEntry(left));
    appendDebugAnalysisLog(lines);
  }
  return {};
}

void closeForTermination(DownloadRunState& runs, CloseHandshakeState& handshake,
                         const std::shared_ptr<DownloadCloseUI>& ui) {
  bool ownSequence = false;
  bool saving = false;
  {
    std::lock_guard guard(runs.mu);
    // Without a store there is nothing to write (the shutdown hook pauses);
    // a close that was allowed has written the queue already.
    if (!runs.queueStore || handshake.closeAllowed) return;
    runs.downloadsClosing = true;
    saving = runs.queueEnabled;
    if (!handshake.closeInProgress) {
      ownSequence = true;
      handshake.closeInProgress = true;
      runs.queueSnapshotReady = false;
    }
  }
  CancelSource limit(kCloseStepLimit);
  if (ownSequence) ui->state(true);
  // The page answers only once no download call is open.
  (void)pauseDownloadsForClose(runs, limit.token());
  if (ownSequence && saving) (void)ui->snapshot(limit.token());
  if (auto written = writeQueueForTermination(runs); !written) {
    appendDebugAnalysisLog("Warteschleife beim Abmelden nicht gespeichert: " + written.error().message());
  }
  if (ownSequence) {
    std::lock_guard guard(runs.mu);
    handshake.closeInProgress = false;
  }
}

CloseWork downloadCloseWork(DownloadRunState& runs, CloseHandshakeState& handshake, CancelToken shellLife) {
  return CloseWork{
      .beforeClose = [&runs, &handshake, shellLife](WindowShell* shell) {
        return requestSafeClose(runs, handshake, shellLife, frontendDownloadCloseUI(runs, handshake, shell));
      },
      .shutdown = [&runs] {
        CancelSource limit(kCloseStepLimit);
        if (auto stopped = stopDownloadsForClose(runs, limit.token()); !stopped) {
          appendDebugAnalysisLog("Download-Bereinigung beim Beenden nicht abgeschlossen: " + stopped.error().message());
        }
        // Jobs that ended after the queue was written (a termination writes
        // it before the shutdown's wait) are saved as they ended.
        if (auto written = rewriteQueueAfterShutdown(runs); !written) {
          appendDebugAnalysisLog("Warteschleife beim Beenden nicht gespeichert: " + written.error().message());
        }
        releaseQueueStore(runs);
      },
      .terminationRequested = [&runs, &handshake](WindowShell* shell) {
        closeForTermination(runs, handshake, frontendDownloadCloseUI(runs, handshake, shell));
      },
  };
}

}  // namespace kavrin
