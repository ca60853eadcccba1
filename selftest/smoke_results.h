#pragma once

// The self-test's result records (what "report.json" holds) and the status
// words every stage rates its work with.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/wire_record.h"

namespace kavrin {

// How a check, a test or a run came out, ranked in this order (higher is
// worse): not run, verified and correct, kept from proving anything by an
// outside cause (source, network, region, protection), the program did
// something wrong, the run was not carried out. The reports and the
// progress stream write its word.
enum class SmokeStatus : std::uint8_t { skip, pass, blocked, fail, error };
template <>
struct WireChoice<SmokeStatus> {
  static constexpr std::string_view name = "SmokeStatus";
  static constexpr WireWord<SmokeStatus> words[] = {
      {SmokeStatus::skip, "SKIP"}, {SmokeStatus::pass, "PASS"},   {SmokeStatus::blocked, "BLOCKED"},
      {SmokeStatus::fail, "FAIL"}, {SmokeStatus::error, "ERROR"},
  };
};

// The status's word ("PASS").
inline std::string smokeStatusWord(SmokeStatus status) { return std::string(wireWord(status)); }
// SKIP 0, PASS 1, BLOCKED 2, FAIL 3, ERROR 4.
inline int smokeStatusRank(SmokeStatus status) { return static_cast<int>(status); }
// The worse of two statuses; on equal rank the first.
inline SmokeStatus worseSmokeStatus(SmokeStatus current, SmokeStatus other) {
  return smokeStatusRank(other) > smokeStatusRank(current) ? other : current;
}
// The process exit code of a run's overall status: PASS 0, FAIL 1,
// BLOCKED 2, anything else 64.
int smokeExitCode(SmokeStatus status);

// One verified point. JSON: name, status, message and technicalDetails
// (both left out when empty).
struct SmokeCheck {
  std::string name;
  SmokeStatus status = SmokeStatus::skip;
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
  // A test that ran: its kind's and mode's words; a skipped one: the words
  // as its manifest wrote them (any text, since it is not validated).
  std::string kind;
  std::string mode;
  SmokeStatus status = SmokeStatus::skip;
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
  SmokeStatus status = SmokeStatus::skip;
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
// The worst status of the checks (PASS for none; SKIP never changes it).
SmokeStatus smokeStatusFromChecks(const std::vector<SmokeCheck>& checks);
// "name: message" of the first check with the worst status (only the
// message or only the name when the other is blank); a fixed sentence
// when no check is worse than PASS.
std::string firstSmokeProblemMessage(const std::vector<SmokeCheck>& checks);
// The worst status of the tests that ran (skipped ones ignored).
SmokeStatus smokeStatusFromTests(const std::vector<SmokeTestResult>& tests);
// FAIL or BLOCKED for a provider's failure text, by the marker tables.
SmokeStatus smokeStatusForProviderError(std::string_view text);

}  // namespace kavrin
