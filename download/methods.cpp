#include "download/download_job.h"
#include "download/remainder_cleanup.h"
#include "download/run_control.h"
#include "download/filename_preview.h"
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
}

}  // namespace kavrin
