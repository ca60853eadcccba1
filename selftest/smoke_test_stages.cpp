// The stages of one manifest test: analysis, selection, link recheck,
// format check, downloads (one at a time, each under the test's time
// limit), library listing and the file checks. Every step ends in checks;
// the first failing step ends the test.

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <memory>

#include <fmt/format.h>

#include "download/download_args.h"
#include "selftest/smoke_audio_audit.h"
#include "selftest/smoke_audio_checks.h"
#include "selftest/smoke_download_selection.h"
#include "selftest/smoke_download_timeout.h"
#include "selftest/smoke_messages.h"
#include "selftest/smoke_output_checks.h"
#include "selftest/smoke_paths.h"
#include "selftest/smoke_runner.h"
#include "selftest/smoke_video_quality.h"
#include "text/unicode_text.h"

namespace kavrin {

namespace {

namespace fs = std::filesystem;

// Runs one manifest test against the backend and gathers a check for each step in one result.
// runTest fetches the media info, narrows it to a capped list of entries, verifies links and
// formats for the whole list, and only then downloads entry by entry. What an entry should yield
// is stored under the key of the file it produced, and the file stage receives these expectations
// with the final listing. Every exit of runTest goes through one closure that sets duration,
// status and message. The download counter, job ids and still-running flag belong to the runner,
// not to the single test.
SmokeCheck checkOf(std::string name, SmokeStatus status, std::string message) {
  return SmokeCheck{std::move(name), status, std::move(message), ""};
}

// A check rated by a provider's failure text.
SmokeCheck providerCheck(std::string name, std::string_view text) {
  return SmokeCheck{std::move(name), smokeStatusForProviderError(text), smokeCleanMessage(text), ""};
}

// The media folder and every missing folder between it and the run folder,
// each private (0700).
std::optional<std::string> makePrivateFolders(const fs::path& runDirectory, const fs::path& folder) {
  // Grows by one part per round. With run folder R and folder R/tests/a/media, the rounds create
  // R/tests, R/tests/a and R/tests/a/media; R itself must exist already or the first mkdir fails.
  fs::path at = runDirectory;
  // lexically_relative compares the paths as text, and a folder outside the run folder would yield
  // parts such as "..", so the caller has to check the location first.
  for (const fs::path& part : folder.lexically_relative(runDirectory)) {
    at /= part;
    // An existing name is accepted because tests is shared by the tests of a run; lstat below
    // settles whether it is a folder.
    if (::mkdir(at.c_str(), 0700) != 0 && errno != EEXIST) {
      return fmt::format("mkdir {}: {}", at.string(), std::generic_category().message(errno));
    }
    struct stat st{};
    // lstat does not follow links, so a symbolic link to a folder is refused just like a plain
    // file. With stat it would pass, and media could land outside the run folder.
    if (::lstat(at.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      return fmt::format("mkdir {}: kein Ordner", at.string());
    }
  }
  return std::nullopt;
}

// The plain title stands in only for a test marked as a collection; a single item without a
// playlist title yields an empty string.
std::string collectionTitleOf(const SmokeTestCase& test, const MediaInfo& analysis) {
  std::string title = trimSpace(analysis.PlaylistTitle);
  if (title.empty() && test.kind == SmokeTestKind::collection) title = trimSpace(analysis.Title);
  return title;
}

}  // namespace

// The callbacks carry their own copy of the backend pointer. An outcome marked StillRunning sets
// the runner's flag, which this method does not clear again, so it remains set after the test
// ends.
SmokeDownloadOutcome SmokeRunner::downloadWithTimeout(std::chrono::nanoseconds limit, const DownloadRequest& request) {
  SmokeBackend* b = backend;
  SmokeDownloadOutcome outcome = smokeDownloadWithTimeout(
      limit, request, [b](const DownloadRequest& r) { return b->DownloadMedia(r); },
      [b](std::int64_t jobId) { b->CancelDownload(jobId); }, stoppedDownloadWait);
  if (outcome.StillRunning) downloadStillRunning = true;
  return outcome;
}

SmokeTestResult SmokeRunner::runTest(const SmokeTestCase& test) {
  const auto start = SmokeClock::now();
  SmokeTestResult result;
  result.id = test.id;
  result.source = test.source;
  result.kind = test.kind ? std::string(wireWord(*test.kind)) : test.kindWord;
  result.mode = test.mode ? std::string(wireWord(*test.mode)) : test.modeWord;
  result.status = SmokeStatus::pass;
  result.startedAtUtc = formatSmokeTimeUtc(start);
  auto& checks = result.checks;

  // The status comes from the checks and the message from the status, so this order is fixed. A
  // message already set by a stage is kept; the general one fills in only when it is blank.
  const auto complete = [&]() -> SmokeTestResult {
    result.durationMillis = smokeMillisBetween(start, SmokeClock::now());
    result.status = smokeStatusFromChecks(checks);
    if (trimSpace(result.message).empty()) {
      result.message = result.status == SmokeStatus::pass ? std::string("Smoke-Test erfolgreich.")
                                                          : firstSmokeProblemMessage(checks);
    }
    return result;
  };
  const auto stage = [&](std::string phase, std::string detail) {
    SmokeProgressRecord record;
    record.kind = "stage";
    record.testId = test.id;
    record.phase = std::move(phase);
    record.detail = std::move(detail);
    publishProgress(std::move(record));
  };

  // Analyse.
  stage("Analyse", "Quelle wird analysiert.");
  auto analysed = backend->GetMediaInfo(test.url);
  if (!analysed) {
    checks.push_back(providerCheck("Analyse", analysed.error().message()));
    result.message = "Analyse konnte nicht abgeschlossen werden.";
    return complete();
  }
  const MediaInfo& analysis = *analysed;
  // A test that expects an analysis error ends in this block whether or not the error came, and
  // downloads nothing. The check starts as failed, worded for the case of no source error; a
  // reported one replaces that message and passes only if both code word and source match. A call
  // that failed outright has already returned above, whatever code was expected.
  if (const std::string& expectedCode = test.expected.analysisErrorCode; !expectedCode.empty()) {
    SmokeCheck check = checkOf(
        "Erwarteter Analysefehler", SmokeStatus::fail,
        fmt::format("{} erwartet, aber die Analyse lieferte keinen klassifizierten Quellenfehler.", expectedCode));
    if (const auto& got = analysis.SourceError) {
      check.technicalDetails = smokeTechnicalDetails(got->TechnicalDetails);
      if (sourceErrorCodeWord(got->Code) == expectedCode && got->Source == test.source) {
        check.status = SmokeStatus::pass;
        check.message =
            fmt::format("Nicht mehr verfügbare Quelle erkannt: {} ({}).", sourceErrorCodeWord(got->Code), got->Source);
      } else {
        check.message = fmt::format("Erwartet: {} ({}). Erhalten: {} ({}).", expectedCode, test.source,
                                    sourceErrorCodeWord(got->Code), got->Source);
      }
    }
    result.message = check.message;
    checks.push_back(std::move(check));
    return complete();
  }
  if (analysis.SourceError) {
    checks.push_back(smokeCheckForSourceError("Analyse", analysis.SourceError));
    result.message = "Analyse konnte nicht abgeschlossen werden.";
    return complete();
  }
  if (const std::string reason = trimSpace(analysis.UnsupportedReason); !reason.empty()) {
    checks.push_back(providerCheck("Analyse", reason));
    result.message = "Quelle ist für diesen Lauf nicht verfügbar.";
    return complete();
  }
  checks.push_back(checkOf("Analyse", SmokeStatus::pass, smokeSafeSummary(analysis.Title)));

  // Auswahl.
  stage("Auswahl", "Testeinträge werden ausgewählt.");
  SmokeDownloadSelection picked = selectSmokeDownloads(maxCollectionDownloads, test, analysis);
  for (const auto& c : picked.checks) checks.push_back(c);
  if (test.kind == SmokeTestKind::collection) {
    result.detectedCollectionEntries = smokeCollectionSize(analysis);
  }
  std::vector<SmokeEntrySelection>& selections = picked.selections;
  result.selectedDownloadEntries = static_cast<std::int64_t>(selections.size());
  // Judges the selection's own checks, still intact because the loop above copied them. An empty
  // selection stops here even if they passed, so total is at least 1 from here on.
  if (smokeStatusFromChecks(picked.checks) != SmokeStatus::pass || selections.empty()) {
    result.message = "Downloadauswahl konnte nicht sicher vorbereitet werden.";
    return complete();
  }
  // Must happen before total and videoExpectations take their size from the list. With a limit of
  // 3, for example, 5 selected entries would lose the last 2, and the number already reported is
  // corrected to 3.
  if (selections.size() > static_cast<std::size_t>(kSmokeMaxDownloadsPerTest)) {
    selections.resize(kSmokeMaxDownloadsPerTest);
    result.selectedDownloadEntries = kSmokeMaxDownloadsPerTest;
  }
  const int total = static_cast<int>(selections.size());

  // Every link a collection named must pass the manifest's own link rule.
  for (const auto& selection : selections) {
    if (auto refused = validateSmokeSourceURL(test.source, selection.Entry.Webpage)) {
      checks.push_back(checkOf("URL-Sicherheitsprüfung", SmokeStatus::fail, smokeCleanMessage(refused->message())));
      result.message = "Mindestens eine ausgewählte URL wurde abgewiesen.";
      return complete();
    }
  }
  checks.push_back(
      checkOf("URL-Sicherheitsprüfung", SmokeStatus::pass, fmt::format("{} Download-URL(s) freigegeben", total)));

  // Formatprüfung.
  stage("Formatprüfung", fmt::format("{} Eintrag/Einträge werden geprüft.", total));
  const fs::path mediaFolder = fs::path(runDirectory) / "tests" / test.id / "media";
  // test.id becomes part of the path: an id of "../.." would give tests/../../media, which lies
  // beside the run folder. The test has to come before makePrivateFolders, which creates folders
  // on disk.
  if (!smokePathInside(mediaFolder.string(), runDirectory)) {
    checks.push_back(checkOf("Testordner", SmokeStatus::fail, "Testordner liegt außerhalb des Runner-Verzeichnisses."));
    return complete();
  }
  if (auto failed = makePrivateFolders(runDirectory, mediaFolder)) {
    checks.push_back(checkOf("Testordner", SmokeStatus::fail, smokeCleanMessage(*failed)));
    return complete();
  }
  // Matches selections by index, so that list must keep its size and order from here on. A slot
  // stays empty unless the test is in video mode.
  std::vector<std::optional<SmokeVideoQualityExpectation>> videoExpectations(selections.size());
  // All entries are examined before the first download, so a bad last entry uses up none of the
  // run's download limit. An answer can fail in four ways, taken in turn: the call, a classified
  // source error, a bare error text, or no real media.
  for (std::size_t i = 0; i < selections.size(); ++i) {
    const PlaylistEntry& entry = selections[i].Entry;
    auto formats = backend->GetAvailableFormats(entry.Webpage);
    if (!formats) {
      checks.push_back(providerCheck("Formatanalyse", formats.error().message()));
      return complete();
    }
    if (formats->SourceError) {
      checks.push_back(smokeCheckForSourceError("Formatanalyse", formats->SourceError));
      return complete();
    }
    if (const std::string error = trimSpace(formats->ErrorMessage); !error.empty()) {
      checks.push_back(providerCheck("Formatanalyse", error));
      return complete();
    }
    if (!formats->HasRealMedia) {
      checks.push_back(checkOf("Formatanalyse", SmokeStatus::fail, "Keine realen Medienformate erkannt."));
      return complete();
    }
    if (test.mode == DownloadMode::video) {
      auto expectation = buildSmokeVideoQualityExpectation(test.videoQuality, *formats);
      if (!expectation) {
        checks.push_back(checkOf(
            "Quellqualität", SmokeStatus::fail,
            fmt::format("{}: {}", smokeSafeSummary(entry.Title), smokeCleanMessage(expectation.error().message()))));
        return complete();
      }
      expectation->SourceURL = entry.Webpage;
      videoExpectations[i] = std::move(*expectation);
    }
  }
  checks.push_back(checkOf("Formatanalyse", SmokeStatus::pass, fmt::format("{} Eintrag/Einträge geprüft", total)));

  // Download: one at a time, each new file attributed to its download.
  const std::string collectionTitle = collectionTitleOf(test, analysis);
  SmokeFileExpectations expectations;
  // Starts empty, so the media folder must hold no media beforehand: a leftover file would show up
  // as new beside the first download and fail the test for exactly one new file.
  std::vector<LibraryFileEntry> previous;
  for (int i = 0; i < total; ++i) {
    const int n = i + 1;
    // The count belongs to the whole run and goes up before the download begins, so failed and
    // timed-out downloads use up the limit as well.
    if (downloadJobsStarted >= kSmokeMaxDownloadsPerRun) {
      checks.push_back(checkOf("Downloadlimit", SmokeStatus::fail,
                               fmt::format("Hartes Gesamtlimit von {} Downloads erreicht.", kSmokeMaxDownloadsPerRun)));
      return complete();
    }
    ++downloadJobsStarted;
    const std::int64_t jobId = ++nextJobID;
    DownloadRequest request =
        smokeDownloadRequest(collectionTitle, mediaFolder.string(), jobId, test, analysis, selections[i]);
    std::shared_ptr<SmokeAudioCommandAudit> audit;
    if (test.mode == DownloadMode::audio) {
      // The callback shares ownership, so the audit lives as long as any copy of the request that
      // holds it, even if a download outlasts this function.
      audit = std::make_shared<SmokeAudioCommandAudit>();
      request.smokeAudioCommand = [audit](const std::vector<std::string>& args) { audit->record(args); };
    }
    registerDownloadProgress(jobId, SmokeProgressContext{currentTestIndex, currentTestTotal, test.id, n, total});
    SmokeProgressRecord record;
    record.kind = "stage";
    record.testId = test.id;
    record.downloadIndex = n;
    record.downloadTotal = total;
    record.phase = "Download";
    record.detail = fmt::format("Download {} von {} wird gestartet.", n, total);
    publishProgress(std::move(record));

    SmokeDownloadOutcome outcome = downloadWithTimeout(std::chrono::seconds(test.timeoutSeconds), request);
    if (outcome.Err) {
      checks.push_back(providerCheck("Download", *outcome.Err));
      return complete();
    }
    if (!outcome.Result.success) {
      // A classified error is preferred; without one, the rating has to be drawn from the wording
      // of the result's message.
      if (outcome.Result.sourceError) {
        SmokeCheck check = smokeCheckForSourceError("Download", outcome.Result.sourceError);
        check.technicalDetails = smokeTechnicalDetails(
            fmt::format("Download {} von {} · {}\n{}", n, total, selections[i].Entry.Title, check.technicalDetails));
        checks.push_back(std::move(check));
      } else {
        checks.push_back(providerCheck("Download", outcome.Result.message));
      }
      return complete();
    }

    auto listed = backend->ListLibraryFiles(mediaFolder.string());
    if (!listed) {
      checks.push_back(checkOf("Downloadzuordnung", SmokeStatus::fail, smokeCleanMessage(listed.error().message())));
      return complete();
    }
    const std::vector<LibraryFileEntry> fresh = newSmokeLibraryEntries(previous, *listed);
    // With three downloads the listings hold 1, 2 and 3 files, and each comparison must give
    // exactly 1. Zero leaves the download without a file, two leave open which one belongs to it;
    // fresh[0] below relies on this.
    if (fresh.size() != 1) {
      checks.push_back(
          checkOf("Downloadzuordnung", SmokeStatus::fail,
                  fmt::format("Download {}: genau eine neue Mediendatei erwartet, {} erkannt", n, fresh.size())));
      return complete();
    }
    const std::string key = smokeLibraryPathKey(fresh[0].Path);
    if (test.mode == DownloadMode::video && videoExpectations[i]) {
      expectations.video[key] = *videoExpectations[i];
    } else if (test.mode == DownloadMode::audio) {
      // A failed audio check does not end the loop: it is recorded, the remaining downloads still
      // run, and complete() counts it in the status.
      auto [check, evidence] = checkSmokeAudioCommand(audit.get(), test);
      check.message = fresh[0].Name + ": " + check.message;
      checks.push_back(std::move(check));
      expectations.audioEncoderQuality[key] = evidence.quality;
    }
    // Only video mode expects a title; other modes store an empty string. The playlist order value
    // is taken from the request in either case.
    expectations.metadata[key] =
        SmokeMetadataExpectation{test.mode == DownloadMode::video ? trimSpace(request.title) : std::string(),
                                 playlistOrderTrackMetadataValue(request)};
    // Comes after fresh has been computed against the old list. Without it the second round would
    // compare with an empty list and find 2 new files.
    previous = std::move(*listed);
  }
  checks.push_back(checkOf("Download", SmokeStatus::pass,
                           fmt::format("{} von maximal {} Job(s) abgeschlossen", total, kSmokeMaxDownloadsPerTest)));
  checks.push_back(checkOf("Downloadzuordnung", SmokeStatus::pass,
                           fmt::format("{} Datei(en) eindeutig der Quellanalyse zugeordnet", total)));

  // Bibliothek.
  stage("Bibliothek", "Dateien und Bibliotheksdarstellung werden geprüft.");
  auto listed = backend->ListLibraryFiles(mediaFolder.string());
  if (!listed) {
    checks.push_back(checkOf("Bibliothek", SmokeStatus::fail, smokeCleanMessage(listed.error().message())));
    return complete();
  }
  // Each download added one file, so another number here means files vanished or appeared since,
  // and the stored path keys would no longer match the listing.
  if (static_cast<int>(listed->size()) != total) {
    checks.push_back(checkOf("Bibliothek", SmokeStatus::fail,
                             fmt::format("erwartet {} Mediendatei(en), gefunden {}", total, listed->size())));
    return complete();
  }
  checks.push_back(checkOf("Bibliothek", SmokeStatus::pass, fmt::format("{} Mediendatei(en) erkannt", listed->size())));

  // Dateiprüfung.
  stage("Dateiprüfung", "Metadaten, Qualität und Vorschaubilder werden geprüft.");
  SmokeBackend* b = backend;
  // complete() follows this call, so that checks recorded in result by the file stage enter the
  // final status.
  runSmokeFileStage(
      result, test, *listed, mediaFolder.string(), expectations,
      [b](const std::string& path) { return b->ProbeMedia(path); },
      [b](const std::string& url) { return b->GetAvailableFormats(url); });
  return complete();
}

}  // namespace kavrin
