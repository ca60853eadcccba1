#include "shell/bridge.h"
#include "update/install_status.h"
#include "update/update_check.h"
#include "update/update_install.h"

namespace kavrin {

void registerUpdateMethods(BridgeTable& table) {
  // Both wait for the update server (up to 30 s and 12 s).
  table.add("CheckForUpdates", &CheckForUpdates, BridgeCallKind::longRunning);
  table.add("InstallUpdate", &InstallUpdate, BridgeCallKind::longRunning);
  table.add("ConsumeUpdateInstallStatus", &ConsumeUpdateInstallStatus);
  table.addEvent<UpdateProgressEvent>(kUpdateProgressEvent);
}

}  // namespace kavrin
