/*
 * Runs a smoke suite from preflight to finished report and turns component states into pass or
 * fail checks. The run fills its report in a fixed order: version, tool source and components
 * first, then the offline synthetic test, then the manifest's tests, which depend on the preflight
 * status and on the flag for a download that outlived its stop. Suite and test records take their
 * position from counters the run sets before each test. Download events go another way: a job must
 * be registered with its context before its events are written, and a lock guards that table.
 */
#include "selftest/smoke_runner.h"

#include <unistd.h>

#include <fmt/format.h>

#include "base/tools.h"
#include "download/progress_events.h"
#include "selftest/smoke_messages.h"
#include "text/unicode_text.h"

namespace kavrin {
namespace {

// Ties a report row to the status field it reads and to its key for expected versions. The key
// must be in normalized form, because manifest keys are normalized before the lookup: "FFmpeg" has
// to arrive as "ffmpeg".
struct ComponentRow {
  const char* name;
  ComponentStatus ComponentCheckResult::* member;
  const char* key;
};

// The order here is the order of the rows in the report; callers that read the checks by index
// depend on it.
constexpr ComponentRow kComponentRows[] = {
    {"yt-dlp", &ComponentCheckResult::ytDlp, "ytdlp"},
    {"ffmpeg", &ComponentCheckResult::ffmpeg, "ffmpeg"},
    {"ffprobe", &ComponentCheckResult::ffprobe, "ffprobe"},
    {"Deno", &ComponentCheckResult::deno, "deno"},
    {"Download-Backend", &ComponentCheckResult::backend, "backend"},
};

constexpr std::string_view kSyntheticTestId = "synthetic-source-errors";

}  // namespace

std::vector<SmokeCheck> smokeComponentChecks(const ComponentCheckResult& result,
                                             const std::map<std::string, std::string>& expectedVersions) {
  std::map<std::string, std::string> expected;
  // Keys that normalize to the same name overwrite each other, and the last in map order wins:
  // with "FFmpeg" and "ffmpeg" that is the lower-case one.
  for (const auto& [key, value] : expectedVersions) expected[normalizeSmokeComponentName(key)] = trimSpace(value);
  std::vector<SmokeCheck> checks;
  for (const auto& row : kComponentRows) {
    const ComponentStatus& status = result.*row.member;
    const std::string version = trimSpace(status.displayVersion);
    // A tool without a version shows its label instead, so a ready backend still gets a readable
    // message.
    const std::string text = version.empty() ? trimSpace(status.label) : version;
    SmokeCheck check{row.name, SmokeStatus::pass, text, ""};
    if (status.state == ComponentState::ready || status.state == ComponentState::found) {
      check.status = SmokeStatus::pass;
      auto want = expected.find(row.key);
      // Compares with the version, not with the displayed text: a tool that has no version fails
      // against a non-empty expected one, even though its label would be shown.
      if (want != expected.end() && !equalFoldText(want->second, version)) {
        check.status = SmokeStatus::fail;
        check.message = fmt::format("erwartet {}, gefunden {}", want->second, version);
      }
    } else {
      check.status = SmokeStatus::fail;
      const std::string detail = trimSpace(status.detail);
      // Without a detail the message stays the version or label set when the check was built.
      if (!detail.empty()) check.message = text + " – " + smokeCleanMessage(detail);
    }
    checks.push_back(std::move(check));
  }
  return checks;
}

SmokeStatus smokeOverallStatus(SmokeStatus preflightStatus, SmokeStatus testsStatus) {
  return worseSmokeStatus(preflightStatus, testsStatus);
}

std::string smokeTestProgressLabel(const SmokeTestCase& test) {
  return fmt::format("{} · {} · {}", toUpperText(trimSpace(test.source)),
                     test.kind == SmokeTestKind::collection ? "Sammlung" : "Einzeltitel",
                     test.mode == DownloadMode::audio ? "Audio" : "Video");
}

// Zero counts as "no position given", so a caller may set its own. On a fresh runner the counters
// are still 0 during the preflight, and the suite records keep 0.
void SmokeRunner::publishProgress(SmokeProgressRecord record) {
  if (progress == nullptr) return;
  if (record.testIndex == 0) record.testIndex = currentTestIndex;
  if (record.testTotal == 0) record.testTotal = currentTestTotal;
  progress->publish(std::move(record));
}

void SmokeRunner::registerDownloadProgress(std::int64_t jobId, SmokeProgressContext context) {
  std::unique_lock lock(progressMu);
  // Registering the same job again replaces its context.
  downloadProgress[jobId] = std::move(context);
}

void SmokeRunner::publishDownloadProgress(const DownloadProgressEvent& event) {
  if (progress == nullptr || event.jobId == 0) return;
  SmokeProgressContext context;
  {
    std::shared_lock lock(progressMu);
    auto it = downloadProgress.find(event.jobId);
    if (it == downloadProgress.end()) return;  // a job this run did not start
    // Copied so that the lock can be released before the writer is called; the table's lock and
    // the writer's must not be held together.
    context = it->second;
  }
  progress->publishDownload(context, event);
}

SmokeReport SmokeRunner::run(const SmokeManifest& manifest, std::string_view manifestName, std::string_view runId,
                             SmokeClock::time_point start) {
  publishProgress({.kind = "suite", .phase = "Vorprüfung", .detail = "Version und Komponenten werden geprüft."});

  const SmokeRuntimeInfo runtime = backend->RuntimeInfo();
  const std::string version = trimSpace(backend->Version());
  SmokeReport report;
  report.kavrinVersion = version;
  report.suite = manifest.suite;
  report.manifestName = manifestName;
  report.runId = runId;
  report.processId = ::getpid();
  report.hostOs = runtime.hostOs;
  report.hostArch = runtime.hostArch;
  report.startedAtUtc = formatSmokeTimeUtc(start);

  const std::string expectedVersion = trimSpace(manifest.expectedKavrinVersion);
  // An empty expectation accepts whatever version is found. Otherwise the match is exact, case
  // included, unlike the component versions: "V1.9.24-T1" does not match "V1.9.24".
  if (expectedVersion.empty() || expectedVersion == version) {
    report.preflight.push_back({"KAVRIN-Version", SmokeStatus::pass, version, ""});
  } else {
    report.preflight.push_back(
        {"KAVRIN-Version", SmokeStatus::fail, fmt::format("erwartet {}, gefunden {}", expectedVersion, version), ""});
  }
  if (allowPathToolFallback()) {
    report.preflight.push_back(
        {"Komponentenquelle", SmokeStatus::fail,
         "KAVRIN_ALLOW_PATH_TOOLS ist aktiv; installierte Komponenten wären nicht eindeutig geprüft.", ""});
  } else {
    report.preflight.push_back({"Komponentenquelle", SmokeStatus::pass, "Nur installierte KAVRIN-Payload", ""});
  }
  for (auto& check : smokeComponentChecks(backend->CheckComponents(), manifest.expectedComponentVersions)) {
    report.preflight.push_back(std::move(check));
  }
  const SmokeStatus preflightStatus = smokeStatusFromChecks(report.preflight);
  publishProgress({.kind = "suite",
                   .phase = "Vorprüfung",
                   .status = smokeStatusWord(preflightStatus),
                   .detail = "Vorprüfung abgeschlossen."});
  // Anything but a clean pass blocks the manifest's tests, yet the run goes on, so each of them
  // still gets a result.
  const bool preflightPassed = preflightStatus == SmokeStatus::pass;

  currentTestIndex = 1;
  // The synthetic test counts as test 1. Two manifest tests therefore give a total of 3 and the
  // positions 2 and 3.
  currentTestTotal = static_cast<int>(manifest.tests.size()) + 1;
  publishProgress({.kind = "test",
                   .testId = std::string(kSyntheticTestId),
                   .phase = "Start",
                   .detail = "LOKAL · synthetische Quellenfehler · ohne Netzwerk und Download"});
  SmokeTestResult synthetic = runSyntheticSourceErrorTest();
  publishProgress({.kind = "result",
                   .testId = std::string(kSyntheticTestId),
                   .phase = "Ergebnis",
                   .status = smokeStatusWord(synthetic.status),
                   .detail = synthetic.message});
  // Moved only after the result record has read the status and message.
  report.tests.push_back(std::move(synthetic));

  for (std::size_t p = 0; p < manifest.tests.size(); ++p) {
    const SmokeTestCase& test = manifest.tests[p];
    currentTestIndex = static_cast<int>(p) + 2;
    publishProgress({.kind = "test", .testId = test.id, .phase = "Start", .detail = smokeTestProgressLabel(test)});
    SmokeTestResult result;
    // The test's own skip comes first, so its reason is reported even when the preflight failed
    // too.
    if (test.skip || !preflightPassed) {
      result.id = test.id;
      result.source = test.source;
      // The words go in as the manifest wrote them; start time and checks stay empty because
      // nothing ran.
      result.kind = test.kindWord;
      result.mode = test.modeWord;
      result.status = SmokeStatus::skip;
      result.message = test.skip ? trimSpace(test.skipReason) : "Preflight-Prüfung ist fehlgeschlagen.";
    } else if (downloadStillRunning) {
      // A download of an earlier test still runs after its stop: a further
      // test would run beside it.
      result.id = test.id;
      result.source = test.source;
      result.kind = test.kindWord;
      result.mode = test.modeWord;
      result.status = SmokeStatus::skip;
      result.message = "Nicht ausgeführt: ein gestoppter Download lief nach seiner Zeitgrenze weiter.";
    } else {
      result = runTest(test);
    }
    publishProgress({.kind = "result",
                     .testId = test.id,
                     .phase = "Ergebnis",
                     .status = smokeStatusWord(result.status),
                     .detail = result.message});
    report.tests.push_back(std::move(result));
  }

  const SmokeStatus testsStatus = smokeStatusFromTests(report.tests);
  // Skipped tests beside a passing synthetic one leave the run at pass, and the exit code follows
  // from this combined status.
  report.status = smokeOverallStatus(preflightStatus, testsStatus);
  report.exitCode = smokeExitCode(report.status);
  const auto finished = SmokeClock::now();
  report.finishedAtUtc = formatSmokeTimeUtc(finished);
  report.durationMillis = smokeMillisBetween(start, finished);
  return report;
}

}  // namespace kavrin
