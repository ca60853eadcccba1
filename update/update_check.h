#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/wire_record.h"

namespace kavrin {

class SessionJournal;
struct HttpsConnectSeams;

// The update check's answer to the page.
struct UpdateCheckResult {
  bool success = false;
  std::string currentVersion;
  std::int64_t currentCode = 0;
  std::string checkedAtUtc;
  bool updateAvailable = false;
  std::string latestVersion;
  std::int64_t latestCode = 0;
  std::vector<std::string> notes;
  bool mandatory = false;
  bool critical = false;
  std::int64_t criticalBelowVersionCode = 0;
  std::string installerUrl;
  std::string sha256;
  std::int64_t size = 0;
  std::string publishedUtc;
  std::string message;
  // Whether this platform can install the update from inside the program;
  // the page offers its install button only then.
  bool installSupported = false;
  // The check failed before any answer of the server: no connection, or
  // none in time (the page then says the server was not reached).
  bool serverUnreachable = false;
};
template <>
struct WireRecord<UpdateCheckResult> {
  static constexpr std::string_view name = "UpdateCheckAnswer";
  static constexpr std::string_view about =
      "The update check's answer; every field but the first three is left out when empty.";
  static constexpr WireErrors errors{"Ungültige Update-Prüfung"};
  static constexpr auto fields = std::tuple{
      wire::field("success", &UpdateCheckResult::success),
      wire::field("currentVersion", &UpdateCheckResult::currentVersion),
      wire::field("currentCode", &UpdateCheckResult::currentCode),
      wire::omitEmpty("checkedAtUtc", &UpdateCheckResult::checkedAtUtc),
      wire::field("updateAvailable", &UpdateCheckResult::updateAvailable),
      wire::omitEmpty("latestVersion", &UpdateCheckResult::latestVersion),
      wire::omitEmpty("latestCode", &UpdateCheckResult::latestCode),
      wire::omitEmpty("notes", &UpdateCheckResult::notes),
      wire::omitEmpty("mandatory", &UpdateCheckResult::mandatory),
      wire::omitEmpty("critical", &UpdateCheckResult::critical),
      wire::omitEmpty("criticalBelowVersionCode", &UpdateCheckResult::criticalBelowVersionCode),
      wire::omitEmpty("installerUrl", &UpdateCheckResult::installerUrl),
      wire::omitEmpty("sha256", &UpdateCheckResult::sha256),
      wire::omitEmpty("size", &UpdateCheckResult::size),
      wire::omitEmpty("publishedUtc", &UpdateCheckResult::publishedUtc),
      wire::omitEmpty("message", &UpdateCheckResult::message),
      wire::field("installSupported", &UpdateCheckResult::installSupported),
      wire::omitEmpty("serverUnreachable", &UpdateCheckResult::serverUnreachable),
  };
};
inline Json toJson(const UpdateCheckResult& result) { return recordToJson(result); }

// Asks the update server for the stable channel's manifest, checks it and
// the installer for this platform, remembers the outcome in
// "update_meta.json" and records the check's session event. Never fails:
// every failure is told in the result's message. `seams` say where the
// server really is (tests), the outcome goes into the session journal.
UpdateCheckResult checkForUpdatesWith(const HttpsConnectSeams& seams, SessionJournal& journal);

}  // namespace kavrin
