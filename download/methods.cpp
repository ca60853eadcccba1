#include "download/close_handshake.h"
#include "download/download_job.h"
#include "download/remainder_cleanup.h"
#include "download/run_control.h"
#include "download/filename_preview.h"
#include "download/progress_events.h"
#include "download/saved_queue.h"
#include "shell/bridge.h"

namespace kavrin {

void registerDownloadMethods(BridgeTable& table) {
  table.add("DownloadMedia", &DownloadMedia, BridgeCallKind::longRunning);
  table.add("CancelDownload", &CancelDownload);
  table.add("PauseDownload", &PauseDownload);
  table.add("CancelDownloadRun", &CancelDownloadRun);
  table.add("PauseDownloadRun", &PauseDownloadRun);
  table.add("DiscardDownloadPartial", &DiscardDownloadPartial);
  table.add("CleanupIncompleteDownloads", &CleanupIncompleteDownloads);
  table.add("PreviewDownloadFilename", &PreviewDownloadFilename);
  table.add("GetSavedQueue", &GetSavedQueue);
  table.add("SetQueuePersistence", &SetQueuePersistence);
  table.add("GetDownloadClosePrompt", &GetDownloadClosePrompt);
  table.add("RespondToDownloadClose", &RespondToDownloadClose);
  table.add("SubmitQueueCloseSnapshot", &SubmitQueueCloseSnapshot);
  table.addEvent<DownloadProgressEvent>(kDownloadProgressEventName);
  table.addEvent<bool>(kDownloadCloseStateEvent);
  table.addEvent<DownloadClosePrompt>(kDownloadClosePromptEvent);
}

}  // namespace kavrin
