#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shell/json.h"

namespace kavrin {

class App;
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
};
Json toJson(const UpdateCheckResult& result);

// Asks the update server for the stable channel's manifest, checks it and
// the installer for this platform, remembers the outcome in
// "update_meta.json" and records the check's session event. Never fails:
// every failure is told in the result's message. The flag (whether the user
// asked) is not read.
UpdateCheckResult CheckForUpdates(App& app, bool userAsked);
// The check itself: `seams` say where the server really is (tests), the
// outcome goes into the session journal.
UpdateCheckResult checkForUpdatesWith(const HttpsConnectSeams& seams, SessionJournal& journal);

}  // namespace kavrin
