/*
 * Condenses the results of a smoke run and defines their JSON form. Check statuses are folded into
 * one status with a message for it, test statuses into the status of the run, and a status into a
 * process exit code. The WireRecord tables list the JSON keys of each result type, and the toJson
 * overloads hand them to documentJson. All functions work on their arguments alone and share no
 * state.
 */
#include "selftest/smoke_results.h"

#include <array>

#include "base/json_document.h"
#include "media/source_errors.h"
#include "text/unicode_text.h"

namespace kavrin {

int smokeExitCode(SmokeStatus status) {
  switch (status) {
    case SmokeStatus::pass:
      return 0;
    case SmokeStatus::fail:
      return 1;
    case SmokeStatus::blocked:
      return 2;
    // Both share 64 with any value outside the enum, so a caller cannot tell skip from error by
    // the exit code.
    case SmokeStatus::skip:
    case SmokeStatus::error:
      break;
  }
  return 64;
}

// The report's records: keys in this order, the texts and numbers marked
// so left out when empty or zero, every other key always written.
template <>
struct WireRecord<SmokeCheck> {
  static constexpr std::string_view name = "SmokeCheck";
  static constexpr auto fields = std::tuple{
      wire::field("name", &SmokeCheck::name),
      wire::field("status", &SmokeCheck::status),
      wire::omitEmpty("message", &SmokeCheck::message),
      wire::omitEmpty("technicalDetails", &SmokeCheck::technicalDetails),
  };
};

// The size and thumbnail keys are written even when zero or false, whereas measurements such as
// width and height disappear at zero. A reader must take a missing key as empty or zero.
template <>
struct WireRecord<SmokeFileResult> {
  static constexpr std::string_view name = "SmokeFileResult";
  static constexpr auto fields = std::tuple{
      wire::field("name", &SmokeFileResult::name),
      wire::field("type", &SmokeFileResult::type),
      wire::field("container", &SmokeFileResult::container),
      wire::field("sizeBytes", &SmokeFileResult::sizeBytes),
      wire::omitEmpty("durationSeconds", &SmokeFileResult::durationSeconds),
      wire::omitEmpty("width", &SmokeFileResult::width),
      wire::omitEmpty("height", &SmokeFileResult::height),
      wire::omitEmpty("title", &SmokeFileResult::title),
      wire::omitEmpty("track", &SmokeFileResult::track),
      wire::omitEmpty("album", &SmokeFileResult::album),
      wire::omitEmpty("seasonNumber", &SmokeFileResult::seasonNumber),
      wire::omitEmpty("episodeNumber", &SmokeFileResult::episodeNumber),
      wire::field("thumbnail", &SmokeFileResult::thumbnail),
      wire::omitEmpty("requestedVideoQuality", &SmokeFileResult::requestedVideoQuality),
      wire::omitEmpty("sourceVideoQuality", &SmokeFileResult::sourceVideoQuality),
      wire::omitEmpty("expectedVideoQuality", &SmokeFileResult::expectedVideoQuality),
      wire::omitEmpty("actualVideoQuality", &SmokeFileResult::actualVideoQuality),
      wire::omitEmpty("requestedAudioQuality", &SmokeFileResult::requestedAudioQuality),
      wire::omitEmpty("audioEncoderQuality", &SmokeFileResult::audioEncoderQuality),
      wire::omitEmpty("audioCodec", &SmokeFileResult::audioCodec),
      wire::omitEmpty("audioBitrate", &SmokeFileResult::audioBitrate),
  };
};

// An empty list of checks is still written as a key, while an empty list of files is left out. The
// entries of both lists use the records above.
template <>
struct WireRecord<SmokeTestResult> {
  static constexpr std::string_view name = "SmokeTestResult";
  static constexpr auto fields = std::tuple{
      wire::field("id", &SmokeTestResult::id),
      wire::field("source", &SmokeTestResult::source),
      wire::field("kind", &SmokeTestResult::kind),
      wire::field("mode", &SmokeTestResult::mode),
      wire::field("status", &SmokeTestResult::status),
      wire::omitEmpty("message", &SmokeTestResult::message),
      wire::omitEmpty("detectedCollectionEntries", &SmokeTestResult::detectedCollectionEntries),
      wire::omitEmpty("selectedDownloadEntries", &SmokeTestResult::selectedDownloadEntries),
      wire::field("startedAtUtc", &SmokeTestResult::startedAtUtc),
      wire::field("durationMillis", &SmokeTestResult::durationMillis),
      wire::field("checks", &SmokeTestResult::checks),
      wire::omitEmpty("files", &SmokeTestResult::files),
  };
};

// No key is optional here, so a reader finds each of them even in a report without tests.
template <>
struct WireRecord<SmokeReport> {
  static constexpr std::string_view name = "SmokeReport";
  static constexpr auto fields = std::tuple{
      wire::field("schemaVersion", &SmokeReport::schemaVersion),
      wire::field("runnerVersion", &SmokeReport::runnerVersion),
      wire::field("kavrinVersion", &SmokeReport::kavrinVersion),
      wire::field("suite", &SmokeReport::suite),
      wire::field("manifestName", &SmokeReport::manifestName),
      wire::field("manifestSha256", &SmokeReport::manifestSha256),
      wire::field("runId", &SmokeReport::runId),
      wire::field("processId", &SmokeReport::processId),
      wire::field("hostOs", &SmokeReport::hostOs),
      wire::field("hostArch", &SmokeReport::hostArch),
      wire::field("status", &SmokeReport::status),
      wire::field("exitCode", &SmokeReport::exitCode),
      wire::field("startedAtUtc", &SmokeReport::startedAtUtc),
      wire::field("finishedAtUtc", &SmokeReport::finishedAtUtc),
      wire::field("durationMillis", &SmokeReport::durationMillis),
      wire::field("preflight", &SmokeReport::preflight),
      wire::field("tests", &SmokeReport::tests),
  };
};

// These overloads give other sources a way to the JSON form, since the records are defined only in
// this one. They must stay below the records: a specialization has to be declared before the first
// use that would instantiate the template.
Json toJson(const SmokeCheck& check) { return documentJson(check); }
Json toJson(const SmokeFileResult& file) { return documentJson(file); }
Json toJson(const SmokeTestResult& test) { return documentJson(test); }
Json toJson(const SmokeReport& report) { return documentJson(report); }

SmokeStatus smokeStatusFromChecks(const std::vector<SmokeCheck>& checks) {
  // Starting from pass means that an empty list counts as passed.
  SmokeStatus status = SmokeStatus::pass;
  for (const auto& check : checks) status = worseSmokeStatus(status, check.status);
  return status;
}

std::string firstSmokeProblemMessage(const std::vector<SmokeCheck>& checks) {
  const SmokeStatus worst = smokeStatusFromChecks(checks);
  // With pass or skip as the worst status there is no problem to quote, and the general sentence
  // at the end is returned. That includes an empty list.
  if (worst != SmokeStatus::pass && worst != SmokeStatus::skip) {
    for (const auto& check : checks) {
      // Takes the first check that has the worst status, not the first that did not pass. If the
      // worst is error, an earlier failed check is passed over.
      if (check.status != worst) continue;
      std::string message = trimSpace(check.message);
      std::string name = trimSpace(check.name);
      // Whichever part is blank after trimming is left out together with the colon: name
      // "Download" and message "kaputt" give "Download: kaputt", a blank message gives "Download".
      // If both are blank the result is empty.
      if (message.empty()) return name;
      if (name.empty()) return message;
      return name + ": " + message;
    }
  }
  return "Smoke-Test konnte nicht erfolgreich abgeschlossen werden.";
}

SmokeStatus smokeStatusFromTests(const std::vector<SmokeTestResult>& tests) {
  SmokeStatus status = SmokeStatus::pass;
  for (const auto& test : tests) {
    // Skipped tests have no influence on the run. If all are skipped the status remains pass and
    // the exit code is 0, while skip itself would map to 64. Checks are treated differently:
    // smokeStatusFromChecks compares skipped ones too.
    if (test.status == SmokeStatus::skip) continue;
    status = worseSmokeStatus(status, test.status);
  }
  return status;
}

// Only the rating blocked leads to SmokeStatus::blocked and so to exit code 2; every other rating
// counts as a failure with exit code 1.
SmokeStatus smokeStatusForProviderError(std::string_view text) {
  return rateProviderFailure(text) == ProviderFailureRating::blocked ? SmokeStatus::blocked : SmokeStatus::fail;
}

}  // namespace kavrin
