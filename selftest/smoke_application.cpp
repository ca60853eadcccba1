// The self-test's entry into the whole application. Like the exported
// methods, the self-test drives every subsystem as the page does, so this
// is the one place in it that holds the application object; everything
// else takes the parts it uses.

#include "analysis/analysis_slot.h"
#include "analysis/media_info_queries.h"
#include "analysis/link_analysis.h"
#include "download/download_runs.h"
#include "library/download_targets.h"
#include "library/library_listing.h"
#include "library/library_lock.h"
#include "selftest/smoke_backend.h"
#include "core/app.h"
#include "core/component_check.h"

namespace kavrin {

namespace {

// The download operations on the application's parts, and the analysis,
// the library listing and the component check on the application itself.
class ApplicationSmokeBackend final : public DownloadSmokeBackend {
 public:
  ApplicationSmokeBackend(App& app, const DownloadJobPeers& peers)
      : DownloadSmokeBackend({app, app.seams(), app.downloadRuns(), peers}), app_(app) {}

  ComponentCheckResult CheckComponents() override { return kavrin::CheckComponents(&app_); }
  std::expected<AvailableFormats, Error> GetAvailableFormats(std::string_view url) override {
    return kavrin::GetAvailableFormats({app_, app_.seams(), app_.analysisSlot()}, url);
  }
  std::expected<MediaInfo, Error> GetMediaInfo(std::string_view url) override {
    return kavrin::GetMediaInfo({app_, app_.seams(), app_.analysisSlot()}, app_, url);
  }
  std::expected<std::vector<LibraryFileEntry>, Error> ListLibraryFiles(std::string_view folder) override {
    const LibraryListingHost host{app_.libraryLock(), app_, app_.shellLife.token()};
    return listLibraryFiles(&host, folder, /*refresh=*/false);
  }

 private:
  App& app_;
};

class ApplicationForSmoke final : public SmokeApplication {
 public:
  explicit ApplicationForSmoke(AppTestSeams seams) : app_(std::move(seams)) {}
  SmokeBackend& backend() override { return backend_; }
  DownloadRuns& downloadRuns() override { return app_.downloadRuns(); }

 private:
  App app_;
  LibraryAndAnalysisPeers peers_{app_.libraryLock(), {app_, app_.seams(), app_.analysisSlot()}};
  ApplicationSmokeBackend backend_{app_, peers_};
};

}  // namespace

std::unique_ptr<SmokeApplication> makeSmokeApplication(AppTestSeams seams) {
  return std::make_unique<ApplicationForSmoke>(std::move(seams));
}

}  // namespace kavrin
