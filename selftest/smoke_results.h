#pragma once

// The self-test's result records (what "report.json" holds) and the status
// words every stage rates its work with.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace kavrin {

// Status words; ranks: ERROR 4, FAIL 3, BLOCKED 2, PASS 1, SKIP (and any
// other text) 0. Higher is worse.
inline constexpr std::string_view kSmokeError = "ERROR";
inline constexpr std::string_view kSmokeFail = "FAIL";
inline constexpr std::string_view kSmokeBlocked = "BLOCKED";
inline constexpr std::string_view kSmokePass = "PASS";
inline constexpr std::string_view kSmokeSkip = "SKIP";

int smokeStatusRank(std::string_view status);
// The worse of two statuses; on equal rank the first.
std::string worseSmokeStatus(std::string_view current, std::string_view other);
// The process exit code of a run's overall status: PASS 0, FAIL 1,
// BLOCKED 2, anything else 64.
int smokeExitCode(std::string_view status);

// One verified point. JSON: name, status, message and technicalDetails
// (both left out when empty).
struct SmokeCheck {
  std::string name;
  std::string status;
  std::string message;
  std::string technicalDetails;
};

// One downloaded file as the file checks measured it.
struct SmokeFileResult {
  std::string name;
  std::string type;
  std::string container;
  std::int64_t sizeBytes = 0;
  std::int64_t durationSeconds = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::string title;
  std::string track;
  std::string album;
  std::int64_t seasonNumber = 0;
  std::int64_t episodeNumber = 0;
  bool thumbnail = false;
  std::string requestedVideoQuality;
  std::string sourceVideoQuality;
  std::string expectedVideoQuality;
  std::string actualVideoQuality;
  std::string requestedAudioQuality;
  std::string audioEncoderQuality;
  std::string audioCodec;
  std::int64_t audioBitrate = 0;
};

// One test of the run. A test that did not run has an empty startedAtUtc
// and duration 0; `checks` is always written, `files` only when not empty.
struct SmokeTestResult {
  std::string id;
  std::string source;
  std::string kind;
  std::string mode;
  std::string status;
  std::string message;
  std::int64_t detectedCollectionEntries = 0;
  std::int64_t selectedDownloadEntries = 0;
  std::string startedAtUtc;
  std::int64_t durationMillis = 0;
  std::vector<SmokeCheck> checks;
  std::vector<SmokeFileResult> files;
};

// The whole run; every key always written.
struct SmokeReport {
  int schemaVersion = 1;
  std::string runnerVersion = "1";
  std::string kavrinVersion;
  std::string suite;
  std::string manifestName;
  std::string manifestSha256;
  std::string runId;
  std::int64_t processId = 0;
  std::string hostOs;
  std::string hostArch;
  std::string status;
  int exitCode = 0;
  std::string startedAtUtc;
  std::string finishedAtUtc;
  std::int64_t durationMillis = 0;
  std::vector<SmokeCheck> preflight;
  std::vector<SmokeTestResult> tests;
};

Json toJson(const SmokeCheck& check);
Json toJson(const SmokeFileResult& file);
Json toJson(const SmokeTestResult& test);
Json toJson(const SmokeReport& report);

// Rating helpers.
//
// The worst status of the checks ("PASS" for none; SKIP never changes it).
std::string smokeStatusFromChecks(const std::vector<SmokeCheck>& checks);
// "name: message" of the first check with the worst status (only the
// message or only the name when the other is blank); a fixed sentence
// when no check is worse than PASS.
std::string firstSmokeProblemMessage(const std::vector<SmokeCheck>& checks);
// The worst status of the tests that ran (those exactly "SKIP" ignored).
std::string smokeStatusFromTests(const std::vector<SmokeTestResult>& tests);
// "FAIL" or "BLOCKED" for a provider's failure text, by the marker tables.
std::string smokeStatusForProviderError(std::string_view text);

}  // namespace kavrin
