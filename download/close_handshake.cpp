#include "download/close_handshake.h"

#include <condition_variable>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

#include "base/debug_log.h"
#include "download/download_job.h"
#include "download/kept_page_queue.h"
#include "download/progress_runs.h"
#include "download/run_control.h"
#include "download/saved_queue.h"
#include "download/staging.h"
#include "core/window_shell.h"

namespace kavrin {

namespace {

constexpr std::string_view kStalePrompt = "Die Warteschleifen-Anfrage ist nicht mehr aktuell";

void putAnswer(PendingDownloadClosePrompt& pending, bool value) {
  std::lock_guard lock(pending.mu);
  pending.answer = value;
  pending.cv.notify_all();
}

}  // namespace

// A run that holds a staging folder, as the close sees it.
struct DownloadCloseWorker {
  std::int64_t id = 0;
  std::string token;
  std::function<void()> cancel;
  CancelToken done;
  std::shared_ptr<DownloadProgressEmitter> run;
};

// The runs that hold a staging folder; with `retain`, each keeps its folder
// when it ends (the application is closing).
std::vector<DownloadCloseWorker> DownloadRuns::activeRuns(bool retain) {
  std::vector<DownloadCloseWorker> workers;
  std::lock_guard guard(mu);
  downloadsClosing = true;
  for (const auto& [id, staging] : downloadStaging) {
    if (!staging || !staging->active) continue;
    if (retain) staging->retainOnClose = true;
    std::shared_ptr<DownloadProgressEmitter> run;
    if (auto live = progressRuns.find(id); live != progressRuns.end()) run = live->second;
    workers.push_back({id, staging->runToken, staging->ctx.canceller(), staging->done.token(), std::move(run)});
  }
  return workers;
}

namespace {

void stopRun(DownloadRuns& runs, const DownloadCloseWorker& w) {
  runs.requestDownloadRunStopWithArmHook(w.id, w.token, /*pause=*/true);
  if (w.cancel) w.cancel();
}

std::expected<void, Error> waitForRuns(const std::vector<DownloadCloseWorker>& workers, const CancelToken& ctx) {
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
  FrontendCloseUI(DownloadRuns& runs, WindowShell* shell)
      : runs_(runs), shell_(shell), pageGoneAtRequest_(shell != nullptr && shell->pageQuiet().gone) {}

  CloseAnswer confirm(const CancelToken& ctx) override {
    return runs_.confirmDownloadClose(
        ctx, [this](const CancelToken& c, DownloadClosePromptKind kind) { return prompt(c, kind); });
  }
  void failure(const CancelToken& ctx) override {
    // A page that never answers must not hold the sequence (and with it
    // every later close request) for good.
    CancelSource bounded(ctx, kCloseStepLimit);
    (void)prompt(bounded.token(), DownloadClosePromptKind::error);
  }
  void quit() override {
    if (shell_) shell_->quit();
  }
  void state(bool closing) override {
    if (shell_) shell_->emitEvent(kDownloadCloseStateEvent, Json(closing));
  }
  bool snapshot(const CancelToken& ctx) override {
    return prompt(ctx, DownloadClosePromptKind::snapshot) == CloseAnswer::yes;
  }
  CloseWithoutPageChoice withoutPage(const CloseWithoutPageQuestion& question) override {
    // Closed from the window's own message about a page that keeps
    // ending (or while it shows): that message offered the quit, and the
    // user took it.
    if (shell_ == nullptr || pageGoneAtRequest_) return CloseWithoutPageChoice::quit;
    const CloseWithoutPageChoice choice = askWatchingThePage(question);
    if (choice == CloseWithoutPageChoice::wait) {
      std::lock_guard lock(mu_);
      waitingSince_ = std::chrono::steady_clock::now();
    }
    return choice;
  }
  Json keptPageJobs() override { return shell_ ? snapshotOfKeptPageJobs(shell_->keptPageState("")) : Json(nullptr); }

 private:
  CloseAnswer prompt(const CancelToken& ctx, DownloadClosePromptKind kind) {
    WindowShell* shell = shell_;
    return runs_.promptDownloadClose(
        ctx, kind,
        [shell](const DownloadClosePrompt& p) {
          if (shell) shell->emitEvent(kDownloadClosePromptEvent, recordToJson(p));
        },
        [this, shell] {
          if (shell == nullptr) return PageQuiet{};
          PageQuiet quiet = shell->pageQuiet();
          // After the user chose to wait, the page's silence counts from then.
          std::lock_guard lock(mu_);
          if (quiet.since && waitingSince_ && *quiet.since < *waitingSince_) quiet.since = waitingSince_;
          return quiet;
        });
  }
  // The window's question, withdrawn as soon as the page answers the window
  // again: a page that recovers while the question is up asks its own (the
  // sequence asks it again), so neither the question nor the page's
  // "pausing" message outlives the silence.
  CloseWithoutPageChoice askWatchingThePage(const CloseWithoutPageQuestion& question) {
    CancelSource pageBack;
    const auto askedAt = std::chrono::steady_clock::now();
    std::jthread watch([this, &pageBack, askedAt](std::stop_token stop) {
      std::mutex mu;
      std::condition_variable_any cv;
      while (!stop.stop_requested()) {
        const PageQuiet quiet = shell_->pageQuiet();
        // The check under way when the question came has been answered: a
        // newer one (or none) is outstanding.
        if (!quiet.gone && (!quiet.since || *quiet.since > askedAt)) {
          pageBack.cancel();
          return;
        }
        std::unique_lock lock(mu);
        cv.wait_for(lock, stop, kPageCheckEvery, [] { return false; });
      }
    });
    const CloseWithoutPageChoice choice = shell_->askCloseWithoutPage(question, pageBack.token());
    watch.request_stop();
    return choice;
  }

  DownloadRuns& runs_;
  WindowShell* shell_;
  const bool pageGoneAtRequest_;
  std::mutex mu_;
  std::optional<std::chrono::steady_clock::time_point> waitingSince_;
};

// The close when the page cannot answer and the user chose to quit (or the
// page was gone when the close came), as a termination closes: the
// downloads are paused already; the saved queue is written from the
// snapshot when the page sent one, else from the page's own rows as the
// window kept them, else from the back end's own record of the jobs, and
// names the staging folders that hold finished downloads. The shutdown then
// removes the other paused jobs' folders, as after any close. A failed write
// is logged and the window closes all the same: a page that cannot answer
// could show no error, and would keep the window for good.
void finishCloseWithoutPage(DownloadRuns& runs, const Json& pageJobs) {
  appendDebugAnalysisLog("Die Seite antwortet nicht: KAVRIN wird ohne ihre Antwort beendet.");
  if (auto written = runs.writeQueueForTermination(pageJobs); !written) {
    appendDebugAnalysisLog("Warteschleife beim Beenden nicht gespeichert: " + written.error().message());
  }
}

}  // namespace

void DownloadRuns::runCloseSequence(CancelToken shellCtx, std::shared_ptr<DownloadCloseUI> ui) {
  CancelSource pausing(kCloseStepLimit);
  std::expected<void, Error> outcome = pauseDownloadsForClose(pausing.token());
  bool declined = false;
  if (outcome) {
    CloseAnswer answer = ui->confirm(shellCtx);
    // The page cannot answer: the user decides, never the silence. Waiting
    // asks the page again.
    while (answer == CloseAnswer::silent && !shellCtx.done() &&
           ui->withoutPage(closeWithoutPageQuestion()) == CloseWithoutPageChoice::wait) {
      answer = ui->confirm(shellCtx);
    }
    switch (answer) {
      case CloseAnswer::yes:
        outcome = finishQueueClose();
        break;
      case CloseAnswer::silent:
        finishCloseWithoutPage(*this, ui->keptPageJobs());
        break;
      case CloseAnswer::no:
        declined = true;
        break;
    }
  }
  if (outcome && !declined) {
    {
      std::lock_guard guard(mu);
      closeAllowed = true;
      closeInProgress = false;
    }
    ui->quit();
    return;
  }
  if (!declined) {
    appendDebugAnalysisLog("Sicheres Beenden zurückgestellt: " + outcome.error().message());
    ui->failure(shellCtx);
  }
  bool again = false;
  {
    std::lock_guard guard(mu);
    downloadsClosing = false;
    closeInProgress = false;
    again = std::exchange(closeRequestedAgain, false);
  }
  ui->state(false);
  // Closed again while the failure was shown, which asks to try again.
  if (again) (void)requestSafeClose(shellCtx, std::move(ui));
}

std::shared_ptr<DownloadCloseUI> frontendDownloadCloseUI(DownloadRuns& runs, WindowShell* shell) {
  return std::make_shared<FrontendCloseUI>(runs, shell);
}

CloseWithoutPageQuestion DownloadRuns::closeWithoutPageQuestion() {
  std::lock_guard guard(mu);
  return {.runningDownloads = closeActiveDownloads, .saveQueue = queueStore != nullptr && queueEnabled};
}

bool DownloadRuns::requestSafeClose(const CancelToken& shellCtx, std::shared_ptr<DownloadCloseUI> ui) {
  {
    std::lock_guard guard(mu);
    if (closeAllowed) return false;
    if (closeInProgress) {
      // The "error" prompt says to try closing again: this close answers it
      // (its answer changes nothing) and runs once the sequence has given up.
      if (closePrompt && closePrompt->prompt.kind == DownloadClosePromptKind::error) {
        auto pending = std::move(closePrompt);
        closePrompt.reset();
        closeRequestedAgain = true;
        putAnswer(*pending, false);
      }
      return true;
    }
    closeActiveDownloads = 0;
    for (const auto& [id, staging] : downloadStaging) {
      if (staging && staging->active) ++closeActiveDownloads;
    }
    closeHadActiveDownloads = closeActiveDownloads > 0;
    downloadsClosing = true;
    if (downloadStaging.empty() && !queueStore) {
      closeAllowed = true;
      return false;
    }
    closeInProgress = true;
    queueSnapshotReady = false;
  }
  ui->state(true);
  std::thread(&DownloadRuns::runCloseSequence, this, shellCtx, std::move(ui)).detach();
  return true;
}

std::expected<void, Error> DownloadRuns::pauseDownloadsForClose(const CancelToken& ctx) {
  const std::vector<DownloadCloseWorker> workers = activeRuns(true);
  for (const auto& w : workers) {
    // A run whose media is complete (its tool post-processes it, or the job
    // publishes it) ends on its own within the wait: stopped now, its
    // finished download would only be left behind in the staging folder.
    if (w.run && w.run->completesOnItsOwn()) continue;
    stopRun(*this, w);
  }
  return waitForRuns(workers, ctx);
}

std::expected<void, Error> DownloadRuns::stopDownloadsForClose(const CancelToken& ctx) {
  if (auto pausedAll = pauseDownloadsForClose(ctx); !pausedAll) {
    // The program ends all the same: the runs still under way are stopped,
    // a publishing is given up, and each job gets a moment to remove its
    // partial copy. Their finished media stays in the staging folders, which
    // the saved queue names for the jobs' next runs.
    for (const auto& w : activeRuns(true)) stopRun(*this, w);
    publishingLife.cancel();
    CancelSource grace(kPublishingGrace);
    (void)waitForRuns(activeRuns(true), grace.token());
    return pausedAll;
  }
  if (auto cleaned = cleanupPausedDownloadStaging(); !cleaned) return std::unexpected(cleaned.error());
  return {};
}

CloseAnswer DownloadRuns::confirmDownloadClose(const CancelToken& ctx, const DownloadClosePromptFn& prompt) {
  bool hasStore = false;
  {
    std::lock_guard guard(mu);
    hasStore = queueStore != nullptr;
  }
  if (hasStore) {
    CancelSource snapshot(ctx, kCloseStepLimit);
    switch (prompt(snapshot.token(), DownloadClosePromptKind::snapshot)) {
      case CloseAnswer::yes:
        break;
      case CloseAnswer::silent:
        return CloseAnswer::silent;
      case CloseAnswer::no: {
        // Its answer changes nothing; bounded so a silent page cannot keep
        // the sequence from ending.
        CancelSource error(ctx, kCloseStepLimit);
        (void)prompt(error.token(), DownloadClosePromptKind::error);
        return CloseAnswer::no;
      }
    }
    if (queueCloseNeedsNoConfirmation()) return CloseAnswer::yes;
  }
  return prompt(ctx, DownloadClosePromptKind::confirm);
}

bool DownloadRuns::queueCloseNeedsNoConfirmation() {
  std::lock_guard guard(mu);
  if (!queueStore || !queueSnapshotReady || closeHadActiveDownloads) return false;
  if (queueEnabled) return true;
  if (!downloadStaging.empty()) return false;
  // The snapshot's entries were cleaned when it was accepted.
  for (const auto& item : queueCloseEntries) {
    auto entry = recordFromJson<SavedQueueEntry>(item);
    if (!entry || (entry->status != DownloadStatus::finished && entry->status != DownloadStatus::canceled)) {
      return false;
    }
  }
  return true;
}

CloseAnswer DownloadRuns::promptDownloadClose(const CancelToken& ctx, DownloadClosePromptKind kind,
                                              const std::function<void(const DownloadClosePrompt&)>& send,
                                              const std::function<PageQuiet()>& pageQuiet) {
  auto pending = std::make_shared<PendingDownloadClosePrompt>();
  {
    std::lock_guard guard(mu);
    if (!closeInProgress || closePrompt) return CloseAnswer::no;
    ++closePromptSequence;
    pending->prompt = {"close-" + std::to_string(closePromptSequence), kind, queueEnabled};
    closePrompt = pending;
  }
  // A check ahead of the prompt: a page that answers nothing from here on
  // has answered nothing since the prompt went out.
  if (pageQuiet) (void)pageQuiet();
  const auto sentAt = std::chrono::steady_clock::now();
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
    while (!settled()) {
      pending->cv.wait_for(lock, kPageCheckEvery, settled);
      if (settled() || !pageQuiet) continue;
      lock.unlock();
      const PageQuiet quiet = pageQuiet();
      lock.lock();
      if (settled()) break;
      if (quiet.gone || (quiet.since && std::chrono::steady_clock::now() - *quiet.since >= kPageSilenceLimit)) {
        pageGone = true;
        break;
      }
    }
    answer = pending->answer;
  }
  {
    std::lock_guard guard(mu);
    if (closePrompt == pending) closePrompt.reset();
  }
  if (answer.has_value()) {
    const bool asks = kind == DownloadClosePromptKind::confirm || kind == DownloadClosePromptKind::snapshot;
    return *answer && asks ? CloseAnswer::yes : CloseAnswer::no;
  }
  if (pageGone) return CloseAnswer::silent;
  if (ctx.reason() == CancelReason::DeadlineExceeded && pageQuiet) {
    // Its time is up: a page that answered the window meanwhile is alive and
    // simply did not answer (the close fails and says so); one that answered
    // nothing since the prompt went out cannot answer.
    const PageQuiet quiet = pageQuiet();
    if (quiet.gone || (quiet.since && *quiet.since <= sentAt)) return CloseAnswer::silent;
  }
  return CloseAnswer::no;
}

DownloadClosePrompt DownloadRuns::GetDownloadClosePrompt() {
  std::lock_guard guard(mu);
  if (!closePrompt) return {};
  return closePrompt->prompt;
}

bool DownloadRuns::RespondToDownloadClose(std::string_view id, bool confirmed) {
  std::lock_guard guard(mu);
  if (!closeInProgress || !closePrompt || closePrompt->prompt.id != id) return false;
  auto pending = std::move(closePrompt);
  closePrompt.reset();
  putAnswer(*pending, confirmed && pending->prompt.kind == DownloadClosePromptKind::confirm);
  return true;
}

std::expected<void, Error> DownloadRuns::SubmitQueueCloseSnapshot(std::string_view id,
                                                                  WireItems<SavedQueueEntry> entries) {
  // One bad entry leaves only itself out: refusing the whole list would
  // make every close fail for as long as that job is queued.
  auto cleaned = cleanQueueCloseSnapshot(entries.items);
  {
    std::lock_guard guard(mu);
    if (!closeInProgress || !closePrompt || closePrompt->prompt.id != id ||
        closePrompt->prompt.kind != DownloadClosePromptKind::snapshot) {
      return std::unexpected(Error(std::string(kStalePrompt)));
    }
    if (!cleaned) return std::unexpected(cleaned.error());
    Json list = Json::array();
    for (const auto& e : cleaned->entries) list.push_back(toJson(e));
    queueCloseEntries = std::move(list);
    queueSnapshotReady = true;
    auto pending = std::move(closePrompt);
    closePrompt.reset();
    putAnswer(*pending, true);
  }
  if (!cleaned->leftOut.empty()) {
    std::vector<std::string> lines;
    for (const auto& left : cleaned->leftOut) lines.push_back(describeLeftOutQueueEntry(left));
    appendDebugAnalysisLog(lines);
  }
  return {};
}

void DownloadRuns::closeForTermination(const std::shared_ptr<DownloadCloseUI>& ui) {
  bool ownSequence = false;
  bool saving = false;
  {
    std::lock_guard guard(mu);
    // Without a store there is nothing to write (the shutdown hook pauses);
    // a close that was allowed has written the queue already.
    if (!queueStore || closeAllowed) return;
    downloadsClosing = true;
    saving = queueEnabled;
    if (!closeInProgress) {
      ownSequence = true;
      closeInProgress = true;
      queueSnapshotReady = false;
    }
  }
  CancelSource limit(kCloseStepLimit);
  if (ownSequence) ui->state(true);
  // The page answers only once no download call is open.
  (void)pauseDownloadsForClose(limit.token());
  if (ownSequence && saving) (void)ui->snapshot(limit.token());
  if (auto written = writeQueueForTermination(ui->keptPageJobs()); !written) {
    appendDebugAnalysisLog("Warteschleife beim Abmelden nicht gespeichert: " + written.error().message());
  }
  if (ownSequence) {
    std::lock_guard guard(mu);
    closeInProgress = false;
  }
}

CloseWork DownloadRuns::downloadCloseWork(CancelToken shellLife) {
  return CloseWork{
      .beforeClose =
          [this, shellLife](WindowShell* shell) {
            return requestSafeClose(shellLife, frontendDownloadCloseUI(*this, shell));
          },
      .shutdown =
          [this] {
            CancelSource limit(kCloseStepLimit);
            if (auto stopped = stopDownloadsForClose(limit.token()); !stopped) {
              appendDebugAnalysisLog("Download-Bereinigung beim Beenden nicht abgeschlossen: " +
                                     stopped.error().message());
            }
        // Jobs that ended after the queue was written (a termination writes
        // it before the shutdown's wait) are saved as they ended.
            if (auto written = rewriteQueueAfterShutdown(); !written) {
              appendDebugAnalysisLog("Warteschleife beim Beenden nicht gespeichert: " + written.error().message());
            }
            releaseQueueStore();
          },
      .terminationRequested =
          [this](WindowShell* shell) { closeForTermination(frontendDownloadCloseUI(*this, shell)); },
  };
}

}  // namespace kavrin
