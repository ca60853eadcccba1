/*
 * Turns the status file an external updater leaves behind into one result for the page.
 * consumeUpdateInstallStatus runs the steps in order: find the path, read the file, parse it,
 * compare its version with the running program, delete the file if it is done with, and journal an
 * available result. Parsing and comparing touch neither disk nor clock, since the time and the
 * installed code are passed in.
 */
#include "update/install_status.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <set>

#include "base/file_io.h"
#include "base/session_events.h"
#include "base/unique_fd.h"
#include "base/user_dirs.h"
#include "base/version.h"
#include "text/diagnostic_text.h"
#include "text/unicode_text.h"
#include "update/version_code.h"

namespace kavrin {

namespace {

using namespace std::chrono_literals;

// The set is made on first use and never destroyed, so no lookup during program exit can meet a
// dead object. std::less<> lets it be searched without building a std::string.
const std::set<std::string, std::less<>>& installStates() {
  static const std::set<std::string, std::less<>>& states =
      *new std::set<std::string, std::less<>>{"prepared", "installing", "succeeded", "failed"};
  return states;
}

// Each state takes its own category; "failed" takes any failure category.
bool allowedPair(std::string_view state, std::string_view category) {
  // The caller has already checked the state against installStates(), so the last line is reached
  // only for "failed". "failed" with "installer-exit" passes; "succeeded" with "installer-exit"
  // does not.
  if (state == "prepared" || state == "installing") return category == state;
  if (state == "succeeded") return category == "completed";
  return category != "prepared" && category != "installing" && category != "completed";
}

struct StatusRecord {
  std::string state;
  std::string version;
  std::string category;
  std::optional<std::int64_t> exitCode;
  std::string updatedAtUtc;
};

}  // namespace

// The updater's file, read through the field table: a value of the wrong
// type refuses the whole file.
template <>
struct WireRecord<StatusRecord> {
  static constexpr std::string_view name = "UpdateInstallStatusFile";
  static constexpr WireErrors errors{"Ungültiger Installationsstatus"};
  static constexpr auto fields = std::tuple{
      wire::field("state", &StatusRecord::state),
      wire::field("version", &StatusRecord::version),
      wire::field("category", &StatusRecord::category),
      wire::field("exitCode", &StatusRecord::exitCode),
      wire::field("updatedAtUtc", &StatusRecord::updatedAtUtc),
  };
};

namespace {

// The error's text is dropped here because the caller treats every unreadable record alike.
std::optional<StatusRecord> decodeRecord(std::string_view bytes) {
  auto record = recordFromJson<StatusRecord>(parseJsonText(toValidUTF8(bytes)));
  return record ? std::optional<StatusRecord>(std::move(*record)) : std::nullopt;
}

}  // namespace

std::expected<std::filesystem::path, Error> updateInstallStatusPath() {
  auto config = userConfigDir();
  if (!config) return std::unexpected(Error("user config dir is not known"));
  // A path built on a blank folder would be relative and so depend on the working directory.
  if (trimView(config->string()).empty()) return std::unexpected(Error("empty user config dir"));
  return appStateDirIn(*config) / "update_install_status.json";
}

ParsedInstallStatus parseUpdateInstallStatus(std::string_view bytes, std::chrono::system_clock::time_point now) {
  // Invalid still asks for removal, so a bad file is not met again at every start.
  const ParsedInstallStatus invalid{{}, true};
  if (bytes.empty() || bytes.size() > kUpdateInstallStatusMaxBytes) return invalid;
  auto record = decodeRecord(bytes);
  if (!record) return invalid;
  const std::string state = toLowerText(trimView(record->state));
  const std::string category = toLowerText(trimView(record->category));
  const std::string version = trimSpace(record->version);
  auto at = parseDiagnosticRFC3339(trimView(record->updatedAtUtc));
  if (!at) return invalid;
  // Compared in whole seconds plus the fraction, without a clock type
  // that could overflow for far years.
  const auto nowSeconds = std::chrono::floor<std::chrono::seconds>(now);
  // floor rounds towards the past, so this fraction is never negative and compares directly with
  // at->nanos.
  const auto nowNanos = std::chrono::duration_cast<std::chrono::nanoseconds>(now - nowSeconds).count();
  // With now at 12:00:00.5 and a limit of 5 minutes, 12:05:00.6 is ahead: the whole seconds are
  // equal and .6 exceeds .5. Exactly 12:05:00.5 is not.
  const auto ahead = [&](std::chrono::seconds limit) {
    // Whether `at` lies more than `limit` after now.
    auto diff = at->seconds - (nowSeconds + limit);
    return diff > 0s || (diff == 0s && at->nanos > nowNanos);
  };
  const auto olderThan = [&](std::chrono::seconds limit) {
    // Whether `at` lies more than `limit` before now.
    auto diff = (nowSeconds - limit) - at->seconds;
    return diff > 0s || (diff == 0s && nowNanos > at->nanos);
  };
  // Up to 5 minutes in the future is tolerated as a difference between clocks; anything later is
  // invalid, even for a finished installation.
  if (ahead(5min)) return invalid;
  const auto categoryWord = wireChoiceFromWord<UpdateInstallCategory>(category);
  // The empty word is a valid wire word meaning none, so it would pass the lookup and has to be
  // ruled out by itself.
  if (!installStates().contains(state) || !categoryWord || *categoryWord == UpdateInstallCategory::none) return invalid;
  if (!allowedPair(state, category)) return invalid;
  if (versionCodeFromString(version) <= 0) return invalid;

  UpdateInstallStatusResult result;
  // An in-progress record also starts as failed here, but that result is returned only if the
  // record proves stale below.
  result.state = state == "succeeded" ? UpdateInstallState::succeeded : UpdateInstallState::failed;
  result.success = state == "succeeded";
  result.version = version;
  result.category = *categoryWord;
  result.exitCode = record->exitCode;
  result.updatedAtUtc = formatDiagnosticRFC3339Seconds(at->seconds);
  // Finished states are reported whatever their age; the 2 hour limit concerns only "prepared" and
  // "installing".
  if (state == "succeeded" || state == "failed") {
    result.available = true;
    return {result, true};
  }
  // Exactly 2 hours is not yet stale. The version, exit code and time from the file are kept; only
  // the category is replaced.
  if (olderThan(2h)) {
    result.available = true;
    result.state = UpdateInstallState::failed;
    result.success = false;
    result.category = UpdateInstallCategory::statusStale;
    return {result, true};
  }
  return {{}, false};
}

UpdateInstallStatusResult reconcileUpdateInstallStatus(UpdateInstallStatusResult result, int installedCode) {
  // A claimed 1.9.26 (10926) while 10925 is running becomes a failure. An equal or older version
  // stays a success, and available stays true, so the mismatch is still reported.
  if (result.available && result.success && versionCodeFromString(result.version) > installedCode) {
    result.state = UpdateInstallState::failed;
    result.success = false;
    result.category = UpdateInstallCategory::versionMismatch;
  }
  return result;
}

UpdateInstallStatusResult consumeUpdateInstallStatus(SessionJournal& journal) {
  auto path = updateInstallStatusPath();
  if (!path) return {};
  // Only a regular file, never through a symbolic link; one too large to
  // be ours goes like any other invalid one.
  auto bytes = readSmallFile(path->string(), static_cast<std::int64_t>(kUpdateInstallStatusMaxBytes), O_NOFOLLOW);
  // Only a file that is too large goes on, to be removed as invalid. Other read errors, such as a
  // missing file or a symbolic link, return here before the unlink.
  if (!bytes && !bytes.error().has(std::errc::file_too_large)) return {};
  const ParsedInstallStatus parsed =
      bytes ? parseUpdateInstallStatus(*bytes, std::chrono::system_clock::now()) : ParsedInstallStatus{{}, true};
  UpdateInstallStatusResult result = reconcileUpdateInstallStatus(parsed.result, kAppVersionCode);
  // A failed unlink is ignored, and the outcome is then reported again by the next call that reads
  // the file.
  if (parsed.remove) (void)::unlink(path->c_str());
  if (result.available) recordUpdateInstallResult(journal, versionCodeFromString(result.version), result.success);
  return result;
}

}  // namespace kavrin
