#include "analysis/media_probe.h"
#include "download/close_handshake.h"
#include "download/download_job.h"
#include "download/remainder_cleanup.h"
#include "download/run_control.h"
#include "download/filename_preview.h"
#include "download/progress_events.h"
#include "download/progress_runs.h"
#include "download/saved_queue.h"
#include "library/download_targets.h"
#include "shell/app.h"
#include "shell/bridge.h"

namespace kavrin {

namespace {

// The exported methods hand each step the parts of the application it uses.
std::expected<DownloadResult, Error> downloadMediaWith(App& app, DownloadRequest request) {
  const LibraryAndAnalysisPeers peers(app, {app, app.seams(), app});
  return downloadMedia({app, app.seams(), app, peers}, std::move(request));
}
bool cancelDownload(App& app, std::int64_t jobId) { return CancelDownload(app, jobId); }
bool pauseDownload(App& app, std::int64_t jobId) { return PauseDownload(app, jobId); }
bool cancelDownloadRun(App& app, std::int64_t jobId, std::string runToken) {
  return CancelDownloadRun(app, jobId, std::move(runToken));
}
bool pauseDownloadRun(App& app, std::int64_t jobId, std::string runToken) {
  return PauseDownloadRun(app, jobId, std::move(runToken));
}
bool discardDownloadPartialRun(App& app, std::int64_t jobId, std::string runToken) {
  return DiscardDownloadPartial(app, jobId, std::move(runToken));
}
AwaitedDownloadRun awaitDownloadRun(App& app, std::int64_t jobId, std::string runToken) {
  return AwaitDownloadRun(app, jobId, std::move(runToken));
}
std::expected<QueueRestoreResult, Error> getSavedQueue(App& app) { return savedQueue(app, app); }
std::expected<void, Error> setQueuePersistenceOf(App& app, bool enabled) { return setQueuePersistence(app, enabled); }
DownloadClosePrompt getDownloadClosePrompt(App& app) { return GetDownloadClosePrompt(app, app); }
bool respondToDownloadClose(App& app, std::string_view id, bool confirmed) {
  return RespondToDownloadClose(app, app, id, confirmed);
}
std::expected<void, Error> submitQueueCloseSnapshot(App& app, std::string_view id,
                                                    WireItems<SavedQueueEntry> entries) {
  return SubmitQueueCloseSnapshot(app, app, id, std::move(entries));
}

}  // namespace

void registerDownloadMethods(BridgeTable& table) {
  table.add("DownloadMedia", &downloadMediaWith, {"request"}, BridgeCallKind::longRunning);
  table.add("CancelDownload", &cancelDownload, {"jobId"});
  table.add("PauseDownload", &pauseDownload, {"jobId"});
  table.add("CancelDownloadRun", &cancelDownloadRun, {"jobId", "runToken"});
  table.add("PauseDownloadRun", &pauseDownloadRun, {"jobId", "runToken"});
  table.add("DiscardDownloadPartial", &discardDownloadPartialRun, {"jobId", "runToken"});
  table.add("AwaitDownloadRun", &awaitDownloadRun, {"jobId", "runToken"}, BridgeCallKind::longRunning);
  table.add("CleanupIncompleteDownloads", &CleanupIncompleteDownloads, {"folder"});
  table.add("PreviewDownloadFilename", &PreviewDownloadFilename, {"request"});
  table.add("GetSavedQueue", &getSavedQueue);
  table.add("SetQueuePersistence", &setQueuePersistenceOf, {"enabled"});
  table.add("GetDownloadClosePrompt", &getDownloadClosePrompt);
  table.add("RespondToDownloadClose", &respondToDownloadClose, {"id", "confirmed"});
  table.add("SubmitQueueCloseSnapshot", &submitQueueCloseSnapshot, {"id", "entries"});
  table.addEvent<DownloadProgressEvent>(kDownloadProgressEventName);
  table.addEvent<bool>(kDownloadCloseStateEvent);
  table.addEvent<DownloadClosePrompt>(kDownloadClosePromptEvent);
}

}  // namespace kavrin
