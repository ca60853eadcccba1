// The adapter's download operations (apart from the analysis ones: the two
// families' headers each name the live-stream refusal).

#include "download/download_job.h"
#include "download/run_control.h"
#include "selftest/smoke_backend.h"

namespace kavrin {

bool DownloadSmokeBackend::CancelDownload(std::int64_t jobId) {
  return parts_.runs.requestDownloadRunStopWithArmHook(jobId, "", /*pause=*/false, {});
}

std::expected<DownloadResult, Error> DownloadSmokeBackend::DownloadMedia(const DownloadRequest& request) {
  // The typed request goes in as it is: the audit hook it may carry has no
  // JSON form.
  return downloadMedia(parts_, request);
}

}  // namespace kavrin
