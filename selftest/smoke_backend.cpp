#include "selftest/smoke_backend.h"

#include "analysis/media_info_queries.h"
#include "shell/app.h"
#include "shell/component_check.h"
#include "shell/runtime_info.h"
#include "shell/version.h"

namespace kavrin {

ComponentCheckResult AppSmokeBackend::CheckComponents() { return kavrin::CheckComponents(&app); }

std::expected<AvailableFormats, Error> AppSmokeBackend::GetAvailableFormats(std::string_view url) {
  return kavrin::GetAvailableFormats({app, app.seams(), app}, url);
}

std::expected<MediaInfo, Error> AppSmokeBackend::GetMediaInfo(std::string_view url) {
  return kavrin::GetMediaInfo({app, app.seams(), app}, app, url);
}

std::expected<std::vector<LibraryFileEntry>, Error> AppSmokeBackend::ListLibraryFiles(std::string_view folder) {
  const LibraryListingHost host{app, app, app.shellLife.token()};
  return listLibraryFiles(&host, folder, /*refresh=*/false);
}

std::expected<SmokeMediaProbe, Error> AppSmokeBackend::ProbeMedia(const std::string& path) {
  return probeSmokeMediaFile(&app, path);
}

SmokeRuntimeInfo AppSmokeBackend::RuntimeInfo() { return {std::string(kHostOs), std::string(kHostArch)}; }

std::string AppSmokeBackend::Version() { return formatAppDisplayVersion(kAppVersion, kAppTestRevision); }

}  // namespace kavrin
