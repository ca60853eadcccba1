#include "download/close_handshake.h"

#include <thread>
#include <vector>

#include "download/download_job.h"
#include "download/run_control.h"
#include "download/saved_queue.h"
#include "download/staging.h"
#include "shell/app.h"
#include "shell/debug_log.h"
#include "shell/window_shell.h"

namespace kavrin {

namespace {

constexpr std::string_view kStalePrompt = "Die Warteschleifen-Anfrage ist nicht mehr aktuell";

struct CloseWorker {
  std::int64_t id = 0;
  std::string token;
  std::function<void()> cancel;
  CancelToken done;
};

class FrontendCloseUI final : public DownloadCloseUI {
 public:
  FrontendCloseUI(App& app, WindowShell* shell) : app_(app), shell_(shell) {}

  bool confirm(const CancelToken& ctx) override {
    return confirmDownloadClose(app_, ctx, [this](const CancelToken& c, std::string_view kind) {
      return promptDownloadClose(app_, c, kind, [this](const DownloadClosePrompt& p) { send(p); });
    });
  }
  void failure(const CancelToken& ctx) override {
    // A page that never answers must not hold the sequence (and with it
    // every later close request) for good.
    CancelSource bounded(ctx, kCloseStepLimit);
    promptDownloadClose(app_, bounded.token(), "error", [this](const DownloadClosePrompt& p) { send(p); });
  }
  void quit() override {
    if (shell_) shell_->quit();
  }
  void state(bool closing) override {
    if (shell_) shell_->emitEvent(kDownloadCloseStateEvent, Json(closing));
  }
  bool snapshot(const CancelToken& ctx) override {
    return promptDownloadClose(app_, ctx, "snapshot", [this](const DownloadClosePrompt& p) { send(p); });
  }

 private:
  void send(const DownloadClosePrompt& p) {
    if (shell_) shell_->emitEvent(kDownloadClosePromptEvent, recordToJson(p));
  }
  App& app_;
  WindowShell* shell_;
};

void runCloseSequence(App& app, CancelToken shellCtx, std::shared_ptr<DownloadCloseUI> ui) {
  CancelSource pausing(kCloseStepLimit);
  std::expected<void, Error> outcome = pauseDownloadsForClose(app, pausing.token());
  bool declined = false;
  if (outcome) {
    if (ui->confirm(shellCtx)) {
      outcome = finishQueueClose(app);
    } else {
      declined = true;
    }
  }
  if (outcome && !declined) {
    {
      std::lock_guard guard(app.mu);
      app.closeAllowed = true;
      app.closeInProgress = false;
    }
    ui->quit();
    return;
  }
  if (!declined) {
    appendDebugAnalysisLog("Sicheres Beenden zurückgestellt: " + outcome.error().message());
    ui->failure(shellCtx);
  }
  {
    std::lock_guard guard(app.mu);
    app.downloadsClosing = false;
    app.closeInProgress = false;
  }
  ui->state(false);
}

}  // namespace


std::shared_ptr<DownloadCloseUI> frontendDownloadCloseUI(App& app, WindowShell* shell) {
  return std::make_shared<FrontendCloseUI>(app, shell);
}

bool requestSafeClose(App& app, const CancelToken& shellCtx, std::shared_ptr<DownloadCloseUI> ui) {
  {
    std::lock_guard guard(app.mu);
    if (app.closeAllowed) return false;
    if (app.closeInProgress) return true;
    app.closeHadActiveDownloads = false;
    for (const auto& [id, staging] : app.downloadStaging) {
      if (staging && staging->active) app.closeHadActiveDownloads = true;
    }
    app.downloadsClosing = true;
    if (app.downloadStaging.empty() && !app.queueStore) {
      app.closeAllowed = true;
      return false;
    }
    app.closeInProgress = true;
    app.queueSnapshotReady = false;
  }
  ui->state(true);
  std::thread(runCloseSequence, std::ref(app), shellCtx, std::move(ui)).detach();
  return true;
}

std::expected<void, Error> pauseDownloadsForClose(App& app, const CancelToken& ctx) {
  std::vector<CloseWorker> workers;
  {
    std::lock_guard guard(app.mu);
    app.downloadsClosing = true;
    for (const auto& [id, staging] : app.downloadStaging) {
      if (!staging || !staging->active) continue;
      staging->retainOnClose = true;
      workers.push_back({id, staging->runToken, staging->ctx.canceller(), staging->done.token()});
    }
  }
  for (const auto& w : workers) {
    requestDownloadRunStopWithArmHook(app, w.id, w.token, /*pause=*/true);
    if (w.cancel) w.cancel();
  }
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

std::expected<void, Error> stopDownloadsForClose(App& app, const CancelToken& ctx) {
  if (auto paused = pauseDownloadsForClose(app, ctx); !paused) {
    // The program ends all the same: a publishing that is still under way
    // is given up, and its job gets a moment to remove its partial copy.
    downloadPublishingLife().cancel();
    CancelSource grace(kPublishingGrace);
    (void)pauseDownloadsForClose(app, grace.token());
    return paused;
  }
  if (auto cleaned = cleanupPausedDownloadStaging(app); !cleaned) return std::unexpected(cleaned.error());
  return {};
}

bool confirmDownloadClose(App& app, const CancelToken& ctx, const DownloadClosePromptFn& prompt) {
  bool hasStore = false;
  {
    std::lock_guard guard(app.mu);
    hasStore = app.queueStore != nullptr;
  }
  if (hasStore) {
    CancelSource snapshot(ctx, kCloseStepLimit);
    if (!prompt(snapshot.token(), "snapshot")) {
      // Its answer changes nothing; bounded so a silent page cannot keep
      // the sequence from ending.
      CancelSource error(ctx, kCloseStepLimit);
      prompt(error.token(), "error");
      return false;
    }
    if (queueCloseNeedsNoConfirmation(app)) return true;
  }
  return prompt(ctx, "confirm");
}

bool queueCloseNeedsNoConfirmation(App& app) {
  std::lock_guard guard(app.mu);
  if (!app.queueStore || !app.queueSnapshotReady || app.closeHadActiveDownloads) return false;
  if (app.queueEnabled) return true;
  if (!app.downloadStaging.empty()) return false;
  for (const auto& entry : app.queueCloseEntries) {
    auto status = entry.value("status", std::string());
    if (status != "Fertig" && status != "Abgebrochen") return false;
  }
  return true;
}

bool promptDownloadClose(App& app, const CancelToken& ctx, std::string_view kind,
                         const std::function<void(const DownloadClosePrompt&)>& send) {
  auto pending = std::make_shared<PendingDownloadClosePrompt>();
  {
    std::lock_guard guard(app.mu);
    if (!app.closeInProgress || app.closePrompt) return false;
    ++app.closePromptSequence;
    pending->prompt = {"close-" + std::to_string(app.closePromptSequence), std::string(kind), app.queueEnabled};
    app.closePrompt = pending;
  }
  send(pending->prompt);
  std::optional<bool> answer;
  {
    auto wake = ctx.onCancel([pending] {
      std::lock_guard lock(pending->mu);
      pending->cv.notify_all();
    });
    std::unique_lock lock(pending->mu);
    pending->cv.wait(lock, [&] { return pending->answer.has_value() || ctx.done(); });
    answer = pending->answer;
  }
  {
    std::lock_guard guard(app.mu);
    if (app.closePrompt == pending) app.closePrompt.reset();
  }
  return answer.value_or(false) && (kind == "confirm" || kind == "snapshot");
}

DownloadClosePrompt GetDownloadClosePrompt(App& app) {
  std::lock_guard guard(app.mu);
  if (!app.closePrompt) return {};
  return app.closePrompt->prompt;
}

namespace {
void putAnswer(PendingDownloadClosePrompt& pending, bool value) {
  std::lock_guard lock(pending.mu);
  pending.answer = value;
  pending.cv.notify_all();
}
}  // namespace

bool RespondToDownloadClose(App& app, std::string_view id, bool confirmed) {
  std::lock_guard guard(app.mu);
  if (!app.closeInProgress || !app.closePrompt || app.closePrompt->prompt.id != id) return false;
  auto pending = std::move(app.closePrompt);
  app.closePrompt.reset();
  putAnswer(*pending, confirmed && pending->prompt.kind == "confirm");
  return true;
}

std::expected<void, Error> SubmitQueueCloseSnapshot(App& app, std::string_view id, WireItems<SavedQueueEntry> entries) {
  // One bad entry leaves only itself out: refusing the whole list would
  // make every close fail for as long as that job is queued.
  auto cleaned = cleanQueueCloseSnapshot(entries.items);
  {
    std::lock_guard guard(app.mu);
    if (!app.closeInProgress || !app.closePrompt || app.closePrompt->prompt.id != id ||
        app.closePrompt->prompt.kind != "snapshot") {
      return std::unexpected(Error(std::string(kStalePrompt)));
    }
    if (!cleaned) return std::unexpected(cleaned.error());
    Json list = Json::array();
    for (const auto& e : cleaned->entries) list.push_back(toJson(e));
    app.queueCloseEntries = std::move(list);
    app.queueSnapshotReady = true;
    auto pending = std::move(app.closePrompt);
    app.closePrompt.reset();
    putAnswer(*pending, true);
  }
  if (!cleaned->leftOut.empty()) {
    std::vector<std::string> lines;
    for (const auto& left : cleaned->leftOut) lines.push_back(describeLeftOutQueueEntry(left));
    appendDebugAnalysisLog(lines);
  }
  return {};
}

void closeForTermination(App& app, const std::shared_ptr<DownloadCloseUI>& ui) {
  bool ownSequence = false;
  bool saving = false;
  {
    std::lock_guard guard(app.mu);
    // Without a store there is nothing to write (the shutdown hook pauses);
    // a close that was allowed has written the queue already.
    if (!app.queueStore || app.closeAllowed) return;
    app.downloadsClosing = true;
    saving = app.queueEnabled;
    if (!app.closeInProgress) {
      ownSequence = true;
      app.closeInProgress = true;
      app.queueSnapshotReady = false;
    }
  }
  CancelSource limit(kCloseStepLimit);
  if (ownSequence) ui->state(true);
  // The page answers only once no download call is open.
  (void)pauseDownloadsForClose(app, limit.token());
  if (ownSequence && saving) (void)ui->snapshot(limit.token());
  if (auto written = writeQueueForTermination(app); !written) {
    appendDebugAnalysisLog("Warteschleife beim Abmelden nicht gespeichert: " + written.error().message());
  }
  if (ownSequence) {
    std::lock_guard guard(app.mu);
    app.closeInProgress = false;
  }
}

CloseWork downloadCloseWork(App& app) {
  return CloseWork{
      .beforeClose = [&app](WindowShell* shell) {
        return requestSafeClose(app, app.shellLife.token(), frontendDownloadCloseUI(app, shell));
      },
      .shutdown = [&app] {
        CancelSource limit(kCloseStepLimit);
        if (auto stopped = stopDownloadsForClose(app, limit.token()); !stopped) {
          appendDebugAnalysisLog("Download-Bereinigung beim Beenden nicht abgeschlossen: " + stopped.error().message());
        }
        releaseQueueStore(app);
      },
      .terminationRequested = [&app](WindowShell* shell) {
        closeForTermination(app, frontendDownloadCloseUI(app, shell));
      },
  };
}

}  // namespace kavrin
