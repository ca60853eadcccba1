#pragma once

// What the self-test runner may do with the application: the same entry
// points the page uses, and nothing else. The runner holds a SmokeBackend;
// the self-test's application (makeSmokeApplication) forwards each
// operation to the application object it made for the run.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/result_records.h"
#include "base/error.h"
#include "base/test_seams.h"
#include "download/download_job.h"
#include "library/library_listing.h"
#include "media/quality_labels.h"
#include "media/request_records.h"
#include "selftest/smoke_media_probe.h"
#include "core/component_status.h"

namespace kavrin {

class DownloadRuns;

struct SmokeRuntimeInfo {
  std::string hostOs;
  std::string hostArch;
};

class SmokeBackend {
 public:
  virtual ~SmokeBackend() = default;
  // Stops (or arms the stop of) a download job; false for job 0.
  virtual bool CancelDownload(std::int64_t jobId) = 0;
  // A fresh health check of the four tools and the back end.
  virtual ComponentCheckResult CheckComponents() = 0;
  // One download job to its end; blocks meanwhile.
  virtual std::expected<DownloadResult, Error> DownloadMedia(const DownloadRequest& request) = 0;
  virtual std::expected<AvailableFormats, Error> GetAvailableFormats(std::string_view url) = 0;
  virtual std::expected<MediaInfo, Error> GetMediaInfo(std::string_view url) = 0;
  // The library listing of a folder as the page's listing makes it.
  virtual std::expected<std::vector<LibraryFileEntry>, Error> ListLibraryFiles(std::string_view folder) = 0;
  // The self-test's own ffprobe measurement of a file.
  virtual std::expected<SmokeMediaProbe, Error> ProbeMedia(const std::string& path) = 0;
  virtual SmokeRuntimeInfo RuntimeInfo() = 0;
  // The display version, as the page's version call answers it.
  virtual std::string Version() = 0;
};

// The operations that need no more than a download job's parts: the
// downloads and their stop, the self-test's own ffprobe measurement, the
// runtime and the version. The application's backend adds the analysis,
// the library listing and the component check.
class DownloadSmokeBackend : public SmokeBackend {
 public:
  explicit DownloadSmokeBackend(DownloadJobParts parts) : parts_(parts) {}

  bool CancelDownload(std::int64_t jobId) override;
  std::expected<DownloadResult, Error> DownloadMedia(const DownloadRequest& request) override;
  std::expected<SmokeMediaProbe, Error> ProbeMedia(const std::string& path) override;
  SmokeRuntimeInfo RuntimeInfo() override;
  std::string Version() override;

 private:
  DownloadJobParts parts_;
};

// The self-test's own application object, without a window shell (so no
// events), and the backend that drives it.
class SmokeApplication {
 public:
  virtual ~SmokeApplication() = default;
  virtual SmokeBackend& backend() = 0;
  // Its download runs: where the run's progress sink goes.
  virtual DownloadRuns& downloadRuns() = 0;
};

// A fresh application object for one run; `seams` only ever set by tests.
std::unique_ptr<SmokeApplication> makeSmokeApplication(AppTestSeams seams = {});

}  // namespace kavrin
