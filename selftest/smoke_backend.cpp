/*
 * Answers three backend calls: the media measurement runs with the job parts' tools, while runtime
 * and version are put together from the program's own constants.
 */
#include "selftest/smoke_backend.h"

#include "base/runtime_info.h"
#include "base/version.h"

namespace kavrin {

std::expected<SmokeMediaProbe, Error> DownloadSmokeBackend::ProbeMedia(const std::string& path) {
  return probeSmokeMediaFile(parts_.tools, path);
}

SmokeRuntimeInfo DownloadSmokeBackend::RuntimeInfo() { return {std::string(kHostOs), std::string(kHostArch)}; }

std::string DownloadSmokeBackend::Version() { return formatAppDisplayVersion(kAppVersion, kAppTestRevision); }

}  // namespace kavrin
