// The adapter's download operations (apart from the analysis ones: the two
// families' headers each name the live-stream refusal).

#include "download/download_job.h"
#include "download/run_control.h"
#include "selftest/smoke_backend.h"
#include "shell/app.h"

namespace kavrin {

bool AppSmokeBackend::CancelDownload(std::int64_t jobId) {
  return requestDownloadRunStopWithArmHook(app, jobId, "", /*pause=*/false, {});
}

std::expected<DownloadResult, Error> AppSmokeBackend::DownloadMedia(const DownloadRequest& request) {
  // The typed request goes in as it is: the audit hook it may carry has no
  // JSON form.
  return downloadMedia(app, request);
}

}  // namespace kavrin
