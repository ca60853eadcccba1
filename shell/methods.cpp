#include "shell/app.h"
#include "shell/bridge.h"
#include "shell/choose_directory.h"
#include "shell/component_check.h"
#include "shell/folder_check.h"
#include "shell/runtime_info.h"
#include "shell/version.h"

namespace kavrin {

namespace {

std::string displayVersion() { return formatAppDisplayVersion(kAppVersion, kAppTestRevision); }

Json runtimeInfo() {
  Json j = Json::object();
  j["hostOs"] = kHostOs;
  j["hostArch"] = kHostArch;
  return j;
}

ComponentCheckResult checkComponents(App& app) { return CheckComponents(&app); }

}  // namespace

void registerShellMethods(BridgeTable& table) {
  table.add("Version", &displayVersion);
  table.add("RuntimeInfo", &runtimeInfo);
  table.add("CheckComponents", &checkComponents);
  table.add("CheckLibraryFolder", &checkLibraryFolder);
  // Waits for the user, possibly for a long time.
  table.add("ChooseDirectory", &chooseDirectory, BridgeCallKind::longRunning);
}

}  // namespace kavrin
