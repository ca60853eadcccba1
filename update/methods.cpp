#include "net/https_transport.h"
#include "core/app.h"
#include "core/bridge.h"
#include "update/install_status.h"
#include "update/update_check.h"
#include "update/update_install.h"
#include "update/update_server.h"
#include "update/updater.h"

namespace kavrin {

namespace {

// The exported methods hand each step the parts of the application it uses.

// Whether the user asked is not read: every check is made the same way. The
// answer says whether this platform's updater installs at all.
UpdateCheckResult CheckForUpdates(App& app, bool /*userAsked*/) {
  UpdateCheckResult result = checkForUpdatesWith(updateServerSeams(app.seams()), app);
  result.installSupported = platformUpdater().installsUpdates();
  return result;
}

// With the platform's updater.
std::expected<UpdateInstallResult, Error> InstallUpdate(App& app, const UpdateInstallRequest& request) {
  return installUpdateWith(app, app, updateServerSeams(app.seams()), request, platformUpdater());
}

UpdateInstallStatusResult ConsumeUpdateInstallStatus(App& app) { return consumeUpdateInstallStatus(app); }

}  // namespace

void registerUpdateMethods(BridgeTable& table) {
  // Both wait for the update server (up to 30 s and 12 s).
  table.add("CheckForUpdates", &CheckForUpdates, {"userAsked"}, BridgeCallKind::longRunning);
  table.add("InstallUpdate", &InstallUpdate, {"request"}, BridgeCallKind::longRunning);
  table.add("ConsumeUpdateInstallStatus", &ConsumeUpdateInstallStatus);
  table.addEvent<UpdateProgressEvent>(kUpdateProgressEvent);
}

}  // namespace kavrin
