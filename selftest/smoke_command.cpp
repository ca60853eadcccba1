/*
 * Turns the command line into one self-test run and its exit code. The path is parsed first, then
 * come the run folder, the redirected state, the progress stream and the manifest, and only then
 * the application and its runner. Scope guards undo the steps in reverse. A finished run and an
 * unusable manifest both end in writeReportsAndResult, while failures before that leave one line
 * on standard error.
 */
#include "selftest/smoke_command.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

#include "base/clean_path.h"
#include "base/process.h"
#include "base/runtime_info.h"
#include "base/state_folders.h"
#include "base/version.h"
#include "download/progress_runs.h"
#include "selftest/smoke_backend.h"
#include "selftest/smoke_manifest.h"
#include "selftest/smoke_messages.h"
#include "selftest/smoke_paths.h"
#include "selftest/smoke_progress.h"
#include "selftest/smoke_reports.h"
#include "selftest/smoke_run_folder.h"
#include "selftest/smoke_runner.h"
#include "text/ascii_text.h"
#include "text/unicode_text.h"

namespace kavrin {
namespace {

constexpr std::string_view kFlag = "--qa-smoke";
constexpr std::string_view kFlagWithValue = "--qa-smoke=";

// Hands the code back so that a caller can print and return in one statement.
int fail(std::string_view prefix, std::string_view message, int code) {
  std::string line = std::string(prefix) + " " + std::string(message) + "\n";
  std::fputs(line.c_str(), stderr);
  return code;
}

// Runs its action when the scope ends, on every return.
class OnExit {
 public:
  // An empty function is allowed; the destructor tests for it before calling.
  explicit OnExit(std::function<void()> action) : action_(std::move(action)) {}
  ~OnExit() {
    if (action_) action_();
  }
  // A copy would run the action a second time.
  OnExit(const OnExit&) = delete;
  OnExit& operator=(const OnExit&) = delete;

 private:
  std::function<void()> action_;
};

// Reports, then the completion marker; a failed report stops before the
// marker, so a run folder without "result.json" is an unfinished run.
int writeReportsAndResult(const std::string& runDirectory, const std::string& runRoot, const SmokeReport& report,
                          int exitCode) {
  // A write failure replaces the run's own code: a run that ended with 1 but cannot write its
  // report answers 74.
  if (auto error = writeSmokeReports(runDirectory, runRoot, report)) {
    return fail("KAVRIN SmokeRunner Bericht:", error->message(), 74);
  }
  if (auto error = writeSmokeCompletionResult(runDirectory, runRoot, report)) {
    return fail("KAVRIN SmokeRunner Abschlussmarker:", error->message(), 74);
  }
  return exitCode;
}

}  // namespace

bool smokeCommandRequested(const std::vector<std::string>& args) {
  for (const auto& arg : args) {
    if (asciiLower(trimSpace(arg)) == kFlag) return true;
    if (asciiLower(arg).starts_with(kFlagWithValue)) return true;
  }
  return false;
}

std::expected<std::string, Error> parseSmokeManifestArgument(const std::vector<std::string>& args) {
  std::string path;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string arg = trimSpace(args[i]);
    // Used for comparing only. The path is cut from arg, so its upper and lower case survive.
    const std::string lower = asciiLower(arg);
    if (lower == kFlag) {
      // Repetition is recognised by a path already being there, so an empty value does not count:
      // "--qa-smoke=" followed by "--qa-smoke m.json" gives m.json.
      if (!path.empty()) return std::unexpected(Error("--qa-smoke wurde mehrfach angegeben"));
      if (i + 1 >= args.size()) return std::unexpected(Error("Pfad zum Smoke-Test-Manifest fehlt"));
      // Stepping i past the value keeps the loop from judging it as an argument, so "--qa-smoke
      // --other" yields the path "--other".
      path = trimSpace(args[++i]);
    } else if (lower.starts_with(kFlagWithValue)) {
      if (!path.empty()) return std::unexpected(Error("--qa-smoke wurde mehrfach angegeben"));
      path = trimSpace(std::string_view(arg).substr(kFlagWithValue.size()));
    } else {
      return std::unexpected(Error("unbekannter Smoke-Test-Parameter: " + arg));
    }
  }
  // Catches an empty argument list as well as values that were blank after trimming.
  if (path.empty()) return std::unexpected(Error("Pfad zum Smoke-Test-Manifest fehlt"));
  return path;
}

int writeSmokeConfigurationFailure(const std::string& runId, const std::string& runDirectory,
                                   const std::string& runRoot, const std::string& manifestName,
                                   const std::string& manifestSha256, SmokeClock::time_point start,
                                   const Error& cause) {
  const auto finished = SmokeClock::now();
  SmokeReport report;
  report.kavrinVersion = formatAppDisplayVersion(kAppVersion, kAppTestRevision);
  report.manifestName = manifestName;
  report.manifestSha256 = manifestSha256;
  report.runId = runId;
  report.processId = ::getpid();
  report.hostOs = kHostOs;
  report.hostArch = kHostArch;
  report.status = SmokeStatus::error;
  // The same 64 goes into the report and into the return value, so the files and the process
  // agree. Suite and tests keep their defaults, as there is no usable manifest to fill them from.
  report.exitCode = 64;
  report.startedAtUtc = formatSmokeTimeUtc(start);
  report.finishedAtUtc = formatSmokeTimeUtc(finished);
  report.durationMillis = smokeMillisBetween(start, finished);
  report.preflight.push_back({"Konfiguration", SmokeStatus::error, smokeCleanMessage(cause.message()), ""});
  return writeReportsAndResult(runDirectory, runRoot, report, 64);
}

int runSmokeCommand(const std::vector<std::string>& args) {
  // Taken once and reused for the run folder, the report's start time and the first job number, so
  // that these agree.
  const auto start = SmokeClock::now();
  auto manifestPath = parseSmokeManifestArgument(args);
  // Returns before anything is made on disk.
  if (!manifestPath) return fail("KAVRIN SmokeRunner:", manifestPath.error().message(), 64);

  auto folder = createSmokeRunDirectory(start, *manifestPath);
  if (!folder) return fail("KAVRIN SmokeRunner:", folder.error().message(), 74);

  // Torn down in reverse order on every return: the sink, then the stream,
  // then the state root.
  OnExit restoreStateRoot(activateSmokeStateRoot(folder->runDirectory + "/state"));
  auto opened = SmokeProgressWriter::open(folder->runDirectory);
  if (!opened) return fail("KAVRIN SmokeRunner:", opened.error().message(), 74);
  std::unique_ptr<SmokeProgressWriter> progress = std::move(*opened);
  // Captures the pointer by reference, so it must be declared after progress: locals die in
  // reverse order, and the stream is closed while it still exists.
  OnExit closeProgress([&progress] { (void)progress->close(); });

  progress->publish({.kind = "suite", .phase = "Start", .detail = "Smoke-Test wird vorbereitet."});

  const std::string manifestName = smokeLastPathElement(cleanPath(*manifestPath));
  SmokeManifestLoad loaded = loadSmokeManifestWithHash(*manifestPath);
  // The hash is passed on even when loading failed, so the report can identify a manifest that was
  // read but refused. It is empty if the file could not be read.
  if (loaded.error) {
    progress->publish({.kind = "result",
                       .phase = "Konfiguration",
                       .status = smokeStatusWord(SmokeStatus::error),
                       .detail = loaded.error->message()});
    return writeSmokeConfigurationFailure(folder->runId, folder->runDirectory, folder->runRoot, manifestName,
                                          loaded.sha256, start, *loaded.error);
  }

  // The run's own application object: no window shell, so no events; its
  // progress reaches the runner through the sink.
  std::unique_ptr<SmokeApplication> application = makeSmokeApplication();
  SmokeRunner runner;
  // The runner keeps a bare pointer, which stays valid because application is declared earlier and
  // destroyed later.
  runner.backend = &application->backend();
  runner.runDirectory = folder->runDirectory;
  runner.maxCollectionDownloads = loaded.manifest->maxDownloadsPerCollection;
  runner.downloadJobsStarted = 0;
  // Starts far above 0, the job number that belongs to no run.
  runner.nextJobID = smokeUnixNanos(start);
  runner.progress = progress.get();

  DownloadRuns& runs = application->downloadRuns();
  runs.setDownloadProgressSink(
      [&runner](const DownloadProgressEvent& event) { runner.publishDownloadProgress(event); });
  // The sink refers to runner, so it has to be gone before runner is destroyed; declaring this
  // guard after runner ensures that.
  OnExit removeSink([&runs] { runs.setDownloadProgressSink(nullptr); });

  SmokeReport report = runner.run(*loaded.manifest, manifestName, folder->runId, start);
  report.manifestSha256 = loaded.sha256;
  // Published before the reports are written, so its status is that of the run and says nothing
  // about a write that fails afterwards.
  progress->publish({.kind = "suite",
                     .phase = "Abschluss",
                     .status = smokeStatusWord(report.status),
                     .detail = "Berichte werden geschrieben."});
  const int code = writeReportsAndResult(folder->runDirectory, folder->runRoot, report, report.exitCode);
  if (runner.downloadStillRunning) {
    // A download outlived its stop and may still write: after the state
    // root is restored it would write into the user's own folders. So the
    // process ends here, with the run's code, its children killed first.
    progress->close();
    killRegisteredProcessGroups();
    // Runs no destructors, so none of the guards above fires and the state root stays redirected
    // until the process is gone. That is also why the stream is closed by hand first.
    std::_Exit(code);
  }
  return code;
}

}  // namespace kavrin
