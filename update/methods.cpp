#include "shell/app.h"
#include "net/https_transport.h"
#include "shell/bridge.h"
#include "update/install_status.h"
#include "update/update_check.h"
#include "update/update_install.h"
#include "update/updater.h"

namespace kavrin {

namespace {

// Where the update server's requests really connect (tests); the program
// runs with none.
HttpsConnectSeams updateServerSeams(const App& app) {
  return HttpsConnectSeams{app.seams().httpsConnectTo, app.seams().httpsCaFile};
}

}  // namespace

// The exported methods hand each step the parts of the application it uses.
UpdateCheckResult CheckForUpdates(App& app, bool /*userAsked*/) {
  return checkForUpdatesWith(updateServerSeams(app), app);
}

std::expected<UpdateInstallResult, Error> InstallUpdate(App& app, const UpdateInstallRequest& request) {
  return installUpdateWith(app, app, updateServerSeams(app), request, platformUpdater());
}

UpdateInstallStatusResult ConsumeUpdateInstallStatus(App& app) { return consumeUpdateInstallStatus(app); }

void registerUpdateMethods(BridgeTable& table) {
  // Both wait for the update server (up to 30 s and 12 s).
  table.add("CheckForUpdates", &CheckForUpdates, BridgeCallKind::longRunning);
  table.add("InstallUpdate", &InstallUpdate, BridgeCallKind::longRunning);
  table.add("ConsumeUpdateInstallStatus", &ConsumeUpdateInstallStatus);
  table.addEvent<UpdateProgressEvent>(kUpdateProgressEvent);
}

}  // namespace kavrin
