#pragma once

// The runner's spine: the preflight (expected version, where the tools come
// from, their health and versions), the built-in synthetic source-error
// test, the manifest's tests one after another (only after a passing
// preflight), and one report with one overall status and exit code.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "media/source_errors.h"
#include "selftest/smoke_backend.h"
#include "selftest/smoke_download_timeout.h"
#include "selftest/smoke_manifest.h"
#include "selftest/smoke_progress.h"
#include "selftest/smoke_results.h"
#include "selftest/smoke_time.h"

namespace kavrin {

struct DownloadProgressEvent;

// The classification the synthetic test runs its fixed texts through: the
// link and exactly one of tool output or detail text. The real one is the
// application's; tests hand in others to show what the checks catch.
using SmokeSourceErrorClassifier = std::function<std::optional<SourceErrorInfo>(
    std::string_view link, std::string_view toolOutput, std::string_view detailText)>;
SmokeSourceErrorClassifier smokeProductionClassifier();

class SmokeRunner {
 public:
  SmokeBackend* backend = nullptr;
  std::string runDirectory;
  std::int64_t maxCollectionDownloads = 0;
  // Downloads started so far in this run (the run's budget is 16).
  int downloadJobsStarted = 0;
  // Download job IDs count up from the run's start in Unix nanoseconds.
  std::int64_t nextJobID = 0;
  SmokeProgressWriter* progress = nullptr;
  // The progress sink's job table; never held together with the writer's
  // lock.
  std::shared_mutex progressMu;
  std::map<std::int64_t, SmokeProgressContext> downloadProgress;
  // The test now running and the number of tests of the run; written only
  // between tests.
  int currentTestIndex = 0;
  int currentTestTotal = 0;
  // The classification the synthetic test checks (the application's own).
  SmokeSourceErrorClassifier classifySourceError = smokeProductionClassifier();

  // How long a download stopped at its time-out is waited for.
  std::chrono::nanoseconds stoppedDownloadWait = kSmokeStoppedDownloadWait;
  // A download outlived its stop: its task still runs, so the run carries
  // out no further test and the process ends after the reports.
  bool downloadStillRunning = false;

  // The whole run; never fails: every problem becomes a check.
  SmokeReport run(const SmokeManifest& manifest, std::string_view manifestName, std::string_view runId,
                  SmokeClock::time_point start);

  // One manifest test through analysis, selection, download and
  // verification (the test stages).
  SmokeTestResult runTest(const SmokeTestCase& test);

  // One download under the test's time limit (1 to 3600 s, else 1200 s).
  SmokeDownloadOutcome downloadWithTimeout(std::chrono::nanoseconds limit, const DownloadRequest& request);

  // The offline classification test that opens every run.
  SmokeTestResult runSyntheticSourceErrorTest();

  // Progress: a record without test position gets the current one.
  void publishProgress(SmokeProgressRecord record);
  void registerDownloadProgress(std::int64_t jobId, SmokeProgressContext context);
  // The application's download progress sink while the run lasts.
  void publishDownloadProgress(const DownloadProgressEvent& event);
};

// The five component rows of the preflight from one component check and
// the manifest's expected versions (keys as written).
std::vector<SmokeCheck> smokeComponentChecks(const ComponentCheckResult& result,
                                             const std::map<std::string, std::string>& expectedVersions);

// The run's status: the tests' status when it ranks higher than the
// preflight's, else the preflight's (a tie keeps the preflight's).
SmokeStatus smokeOverallStatus(SmokeStatus preflightStatus, SmokeStatus testsStatus);

// "SOURCE · Sammlung|Einzeltitel · Audio|Video".
std::string smokeTestProgressLabel(const SmokeTestCase& test);

std::vector<SmokeCheck> smokeSyntheticYouTubeBotChecks(std::string_view raw,
                                                       const SmokeSourceErrorClassifier& classify);
SmokeCheck smokeSyntheticDamagedBotCheck(const SmokeSourceErrorClassifier& classify);
std::vector<SmokeCheck> smokeSyntheticMediathekIsolationChecks(std::string_view raw,
                                                               const SmokeSourceErrorClassifier& classify);
std::vector<SmokeCheck> smokeSyntheticAgeRestrictionChecks(const SmokeSourceErrorClassifier& classify);

// The fixed failure texts.
extern const std::string_view kSmokeBotText;
extern const std::string_view kSmokeDamagedBotText;

}  // namespace kavrin
