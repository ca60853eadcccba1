/*
 * Puts the download calls and events of the application into the bridge table, where the page
 * reaches them by name. A call comes in with the App and its own arguments; a thin adapter picks
 * the parts of App the step needs and hands the rest on, so the steps themselves take no App where
 * a narrower part will do. Most adapters go through App::downloadRuns(), which makes the shared
 * runs on first use, so starting, pausing, awaiting and closing all act on the same object.
 */
#include "analysis/analysis_slot.h"
#include "analysis/link_analysis.h"
#include "download/close_handshake.h"
#include "download/download_job.h"
#include "download/download_runs.h"
#include "download/remainder_cleanup.h"
#include "download/run_control.h"
#include "download/filename_preview.h"
#include "download/progress_events.h"
#include "download/progress_runs.h"
#include "download/saved_queue.h"
#include "library/download_targets.h"
#include "library/library_lock.h"
#include "core/app.h"
#include "core/bridge.h"

namespace kavrin {

// App keeps the download runs; made here, where their type is known. Their
// "download-progress" events go out through App's own emitEvent.
DownloadRuns& App::downloadRuns() {
  // Calls may come from several threads: call_once lets one of them make the runs while the others
  // wait, so no caller sees a half-made pointer. If the constructor throws, the flag stays unset
  // and the next call tries again.
  std::call_once(downloadRuns_.made, [this] {
    downloadRuns_.part = std::make_shared<DownloadRuns>(static_cast<const EventEmitter&>(*this));
  });
  return *downloadRuns_.part;
}

namespace {

// The exported methods hand each step the parts of the application it uses.
std::expected<DownloadResult, Error> downloadMediaWith(App& app, DownloadRequest request) {
  // The peers are a named local so that they live until downloadMedia has returned.
  const LibraryAndAnalysisPeers peers(app.libraryLock(), {app, app.seams(), app.analysisSlot()});
  return downloadMedia({app, app.seams(), app.downloadRuns(), peers}, std::move(request));
}
bool cancelDownload(App& app, std::int64_t jobId) { return CancelDownload(app.downloadRuns(), jobId); }
bool pauseDownload(App& app, std::int64_t jobId) { return PauseDownload(app.downloadRuns(), jobId); }
// Unlike cancelDownload, this passes a run token along with the job id; the pause pair differs in
// the same way.
bool cancelDownloadRun(App& app, std::int64_t jobId, std::string runToken) {
  return CancelDownloadRun(app.downloadRuns(), jobId, std::move(runToken));
}
bool pauseDownloadRun(App& app, std::int64_t jobId, std::string runToken) {
  return PauseDownloadRun(app.downloadRuns(), jobId, std::move(runToken));
}
bool discardDownloadPartialRun(App& app, std::int64_t jobId, std::string runToken) {
  return DiscardDownloadPartial(app.downloadRuns(), jobId, std::move(runToken));
}
AwaitedDownloadRun awaitDownloadRun(App& app, std::int64_t jobId, std::string runToken) {
  return app.downloadRuns().AwaitDownloadRun(jobId, std::move(runToken));
}
std::expected<QueueRestoreResult, Error> getSavedQueue(App& app) { return app.downloadRuns().savedQueue(app); }
std::expected<void, Error> setQueuePersistenceOf(App& app, bool enabled) {
  return app.downloadRuns().setQueuePersistence(enabled);
}
DownloadClosePrompt getDownloadClosePrompt(App& app) { return app.downloadRuns().GetDownloadClosePrompt(); }
bool respondToDownloadClose(App& app, std::string_view id, bool confirmed) {
  return app.downloadRuns().RespondToDownloadClose(id, confirmed);
}
std::expected<void, Error> submitQueueCloseSnapshot(App& app, std::string_view id, WireItems<SavedQueueEntry> entries) {
  return app.downloadRuns().SubmitQueueCloseSnapshot(id, std::move(entries));
}

}  // namespace

// The names in braces follow the adapter's parameters after App in order, as "id", "confirmed" for
// respondToDownloadClose. A changed parameter list needs its names changed here too.
void registerDownloadMethods(BridgeTable& table) {
  table.add("DownloadMedia", &downloadMediaWith, {"request"}, BridgeCallKind::longRunning);
  table.add("CancelDownload", &cancelDownload, {"jobId"});
  table.add("PauseDownload", &pauseDownload, {"jobId"});
  table.add("CancelDownloadRun", &cancelDownloadRun, {"jobId", "runToken"});
  table.add("PauseDownloadRun", &pauseDownloadRun, {"jobId", "runToken"});
  table.add("DiscardDownloadPartial", &discardDownloadPartialRun, {"jobId", "runToken"});
  table.add("AwaitDownloadRun", &awaitDownloadRun, {"jobId", "runToken"}, BridgeCallKind::longRunning);
  // These two are registered directly, with no adapter in this file.
  table.add("CleanupIncompleteDownloads", &CleanupIncompleteDownloads, {"folder"});
  table.add("PreviewDownloadFilename", &PreviewDownloadFilename, {"request"});
  table.add("GetSavedQueue", &getSavedQueue);
  table.add("SetQueuePersistence", &setQueuePersistenceOf, {"enabled"});
  table.add("GetDownloadClosePrompt", &getDownloadClosePrompt);
  table.add("RespondToDownloadClose", &respondToDownloadClose, {"id", "confirmed"});
  table.add("SubmitQueueCloseSnapshot", &submitQueueCloseSnapshot, {"id", "entries"});
  // The template argument is the type of the event's payload.
  table.addEvent<DownloadProgressEvent>(kDownloadProgressEventName);
  table.addEvent<bool>(kDownloadCloseStateEvent);
  table.addEvent<DownloadClosePrompt>(kDownloadClosePromptEvent);
}

}  // namespace kavrin
