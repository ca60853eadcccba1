#include "selftest/smoke_results.h"

#include <array>

#include "media/source_errors.h"
#include "text/unicode_text.h"

namespace kavrin {

int smokeStatusRank(std::string_view status) {
  if (status == kSmokeError) return 4;
  if (status == kSmokeFail) return 3;
  if (status == kSmokeBlocked) return 2;
  if (status == kSmokePass) return 1;
  return 0;
}

std::string worseSmokeStatus(std::string_view current, std::string_view other) {
  return std::string(smokeStatusRank(other) > smokeStatusRank(current) ? other : current);
}

int smokeExitCode(std::string_view status) {
  if (status == kSmokePass) return 0;
  if (status == kSmokeFail) return 1;
  if (status == kSmokeBlocked) return 2;
  return 64;
}

Json toJson(const SmokeCheck& check) {
  Json out = Json::object();
  out["name"] = check.name;
  out["status"] = check.status;
  putText(out, "message", check.message);
  putText(out, "technicalDetails", check.technicalDetails);
  return out;
}

namespace {

void putNumber(Json& out, const char* key, std::int64_t value) {
  if (value != 0) out[key] = value;
}

}  // namespace

Json toJson(const SmokeFileResult& file) {
  Json out = Json::object();
  out["name"] = file.name;
  out["type"] = file.type;
  out["container"] = file.container;
  out["sizeBytes"] = file.sizeBytes;
  putNumber(out, "durationSeconds", file.durationSeconds);
  putNumber(out, "width", file.width);
  putNumber(out, "height", file.height);
  putText(out, "title", file.title);
  putText(out, "track", file.track);
  putText(out, "album", file.album);
  putNumber(out, "seasonNumber", file.seasonNumber);
  putNumber(out, "episodeNumber", file.episodeNumber);
  out["thumbnail"] = file.thumbnail;
  putText(out, "requestedVideoQuality", file.requestedVideoQuality);
  putText(out, "sourceVideoQuality", file.sourceVideoQuality);
  putText(out, "expectedVideoQuality", file.expectedVideoQuality);
  putText(out, "actualVideoQuality", file.actualVideoQuality);
  putText(out, "requestedAudioQuality", file.requestedAudioQuality);
  putText(out, "audioEncoderQuality", file.audioEncoderQuality);
  putText(out, "audioCodec", file.audioCodec);
  putNumber(out, "audioBitrate", file.audioBitrate);
  return out;
}

Json toJson(const SmokeTestResult& test) {
  Json out = Json::object();
  out["id"] = test.id;
  out["source"] = test.source;
  out["kind"] = test.kind;
  out["mode"] = test.mode;
  out["status"] = test.status;
  putText(out, "message", test.message);
  putNumber(out, "detectedCollectionEntries", test.detectedCollectionEntries);
  putNumber(out, "selectedDownloadEntries", test.selectedDownloadEntries);
  out["startedAtUtc"] = test.startedAtUtc;
  out["durationMillis"] = test.durationMillis;
  Json checks = Json::array();
  for (const auto& check : test.checks) checks.push_back(toJson(check));
  out["checks"] = std::move(checks);
  if (!test.files.empty()) {
    Json files = Json::array();
    for (const auto& file : test.files) files.push_back(toJson(file));
    out["files"] = std::move(files);
  }
  return out;
}

Json toJson(const SmokeReport& report) {
  Json out = Json::object();
  out["schemaVersion"] = report.schemaVersion;
  out["runnerVersion"] = report.runnerVersion;
  out["kavrinVersion"] = report.kavrinVersion;
  out["suite"] = report.suite;
  out["manifestName"] = report.manifestName;
  out["manifestSha256"] = report.manifestSha256;
  out["runId"] = report.runId;
  out["processId"] = report.processId;
  out["hostOs"] = report.hostOs;
  out["hostArch"] = report.hostArch;
  out["status"] = report.status;
  out["exitCode"] = report.exitCode;
  out["startedAtUtc"] = report.startedAtUtc;
  out["finishedAtUtc"] = report.finishedAtUtc;
  out["durationMillis"] = report.durationMillis;
  Json preflight = Json::array();
  for (const auto& check : report.preflight) preflight.push_back(toJson(check));
  out["preflight"] = std::move(preflight);
  Json tests = Json::array();
  for (const auto& test : report.tests) tests.push_back(toJson(test));
  out["tests"] = std::move(tests);
  return out;
}

std::string smokeStatusFromChecks(const std::vector<SmokeCheck>& checks) {
  std::string status(kSmokePass);
  for (const auto& check : checks) status = worseSmokeStatus(status, check.status);
  return status;
}

std::string firstSmokeProblemMessage(const std::vector<SmokeCheck>& checks) {
  const std::string worst = smokeStatusFromChecks(checks);
  if (worst != kSmokePass && worst != kSmokeSkip) {
    for (const auto& check : checks) {
      if (check.status != worst) continue;
      std::string message = trimSpace(check.message);
      std::string name = trimSpace(check.name);
      if (message.empty()) return name;
      if (name.empty()) return message;
      return name + ": " + message;
    }
  }
  return "Smoke-Test konnte nicht erfolgreich abgeschlossen werden.";
}

std::string smokeStatusFromTests(const std::vector<SmokeTestResult>& tests) {
  std::string status(kSmokePass);
  for (const auto& test : tests) {
    if (test.status == kSmokeSkip) continue;
    status = worseSmokeStatus(status, test.status);
  }
  return status;
}

std::string smokeStatusForProviderError(std::string_view text) {
  return std::string(rateProviderFailure(text) == ProviderFailureRating::blocked ? kSmokeBlocked : kSmokeFail);
}

}  // namespace kavrin
