#pragma once

// What the self-test runner may do with the application: the same entry
// points the page uses, and nothing else. The runner holds a SmokeBackend;
// AppSmokeBackend forwards each operation to the application object the
// command made for the run.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "media/quality_labels.h"
#include "analysis/result_records.h"
#include "media/request_records.h"
#include "library/library_listing.h"
#include "selftest/smoke_media_probe.h"
#include "shell/component_status.h"
#include "shell/error.h"

namespace kavrin {

class App;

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

class AppSmokeBackend final : public SmokeBackend {
 public:
  explicit AppSmokeBackend(App& application) : app(application) {}

  bool CancelDownload(std::int64_t jobId) override;
  ComponentCheckResult CheckComponents() override;
  std::expected<DownloadResult, Error> DownloadMedia(const DownloadRequest& request) override;
  std::expected<AvailableFormats, Error> GetAvailableFormats(std::string_view url) override;
  std::expected<MediaInfo, Error> GetMediaInfo(std::string_view url) override;
  std::expected<std::vector<LibraryFileEntry>, Error> ListLibraryFiles(std::string_view folder) override;
  std::expected<SmokeMediaProbe, Error> ProbeMedia(const std::string& path) override;
  SmokeRuntimeInfo RuntimeInfo() override;
  std::string Version() override;

 private:
  App& app;
};

}  // namespace kavrin
