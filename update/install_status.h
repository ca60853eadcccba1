#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"
#include "base/wire_record.h"

namespace kavrin {

class SessionJournal;

// How the last installation ended, as the page is told; empty for none.
enum class UpdateInstallState { none, succeeded, failed };
template <>
struct WireChoice<UpdateInstallState> {
  static constexpr std::string_view name = "UpdateInstallState";
  static constexpr std::string_view about = "How the last update installation ended; empty when there is none to tell.";
  static constexpr WireWord<UpdateInstallState> words[] = {
      {UpdateInstallState::none, ""},
      {UpdateInstallState::succeeded, "succeeded"},
      {UpdateInstallState::failed, "failed"},
  };
};

// Why the last installation ended as it did (the updater's category, or
// ours for a stale status or a version that did not arrive).
enum class UpdateInstallCategory {
  none,
  prepared,
  installing,
  completed,
  installerMissing,
  appCloseTimeout,
  installerStartFailed,
  installerExit,
  verificationFailed,
  appRestartMissing,
  versionMismatch,
  statusStale,
};
template <>
struct WireChoice<UpdateInstallCategory> {
  static constexpr std::string_view name = "UpdateInstallCategory";
  static constexpr std::string_view about = "Why the last update installation ended as it did; empty for none.";
  static constexpr WireWord<UpdateInstallCategory> words[] = {
      {UpdateInstallCategory::none, ""},
      {UpdateInstallCategory::prepared, "prepared"},
      {UpdateInstallCategory::installing, "installing"},
      {UpdateInstallCategory::completed, "completed"},
      {UpdateInstallCategory::installerMissing, "installer-missing"},
      {UpdateInstallCategory::appCloseTimeout, "app-close-timeout"},
      {UpdateInstallCategory::installerStartFailed, "installer-start-failed"},
      {UpdateInstallCategory::installerExit, "installer-exit"},
      {UpdateInstallCategory::verificationFailed, "verification-failed"},
      {UpdateInstallCategory::appRestartMissing, "app-restart-missing"},
      {UpdateInstallCategory::versionMismatch, "version-mismatch"},
      {UpdateInstallCategory::statusStale, "status-stale"},
  };
};

// The outcome of the last installation as the external updater left it in
// "update_install_status.json", for the page.
struct UpdateInstallStatusResult {
  bool available = false;
  UpdateInstallState state = UpdateInstallState::none;
  bool success = false;
  std::string version;
  UpdateInstallCategory category = UpdateInstallCategory::none;
  std::optional<std::int64_t> exitCode;
  std::string updatedAtUtc;  // UTC, whole seconds
  bool operator==(const UpdateInstallStatusResult&) const = default;
};
template <>
struct WireRecord<UpdateInstallStatusResult> {
  static constexpr std::string_view name = "UpdateInstallStatusAnswer";
  static constexpr WireErrors errors{"Ungültiger Installationsstatus"};
  static constexpr auto fields = std::tuple{
      wire::field("available", &UpdateInstallStatusResult::available),
      wire::omitEmpty("state", &UpdateInstallStatusResult::state),
      wire::field("success", &UpdateInstallStatusResult::success),
      wire::omitEmpty("version", &UpdateInstallStatusResult::version),
      wire::omitEmpty("category", &UpdateInstallStatusResult::category),
      wire::field("exitCode", &UpdateInstallStatusResult::exitCode),
      wire::omitEmpty("updatedAtUtc", &UpdateInstallStatusResult::updatedAtUtc),
  };
};
inline Json toJson(const UpdateInstallStatusResult& result) { return recordToJson(result); }

// Beside update_meta.json in the program's configuration folder.
std::expected<std::filesystem::path, Error> updateInstallStatusPath();

inline constexpr std::size_t kUpdateInstallStatusMaxBytes = 16'384;

struct ParsedInstallStatus {
  UpdateInstallStatusResult result;
  bool remove = false;  // the file is done with (terminal, stale or invalid)
};

// Validates a status file's bytes strictly and classifies them: a terminal
// state is reported, an in-progress state older than 2 hours is reported
// as failed ("status-stale"), a fresh in-progress state is left for a later
// start, anything invalid is dropped unreported.
ParsedInstallStatus parseUpdateInstallStatus(std::string_view bytes, std::chrono::system_clock::time_point now);

// A claimed success for a version newer than the running one is a failure
// ("version-mismatch").
UpdateInstallStatusResult reconcileUpdateInstallStatus(UpdateInstallStatusResult result, int installedCode);

// Reads, reports and (unless an installation is still running) deletes the
// status file; records the outcome's session event. A missing or unreadable
// file reports nothing and is left alone. The outcome's event goes into
// the session journal.
UpdateInstallStatusResult consumeUpdateInstallStatus(SessionJournal& journal);

}  // namespace kavrin
