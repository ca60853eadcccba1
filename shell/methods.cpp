/*
 * Enters the shell's own methods in the bridge table, each under the name it is called by, with
 * its argument count and a handler. A handler decodes its arguments, calls the function that does
 * the work and turns the result into JSON; an error goes back as the unexpected side of
 * BridgeAnswer.
 */
#include "shell/app.h"
#include "shell/bridge.h"
#include "shell/choose_directory.h"
#include "shell/component_check.h"
#include "shell/folder_check.h"
#include "shell/runtime_info.h"
#include "shell/version.h"

namespace kavrin {

void registerShellMethods(BridgeTable& table) {
  table.add("Version", 0, [](App&, const Json&) -> BridgeAnswer {
    return Json(formatAppDisplayVersion(kAppVersion, kAppTestRevision));
  });
  table.add("RuntimeInfo", 0, [](App&, const Json&) -> BridgeAnswer {
    Json j = Json::object();
    j["hostOs"] = kHostOs;
    j["hostArch"] = kHostArch;
    return j;
  });
  table.add("CheckComponents", 0, [](App& app, const Json&) -> BridgeAnswer {
    return toJson(CheckComponents(&app));
  });
  table.add("CheckLibraryFolder", 1, [](App&, const Json& args) -> BridgeAnswer {
    auto path = argString(args, 0);
    if (!path) return std::unexpected(path.error());
    // An unusable folder is still an answer, with the state "invalid" or "missing"; only an
    // argument that cannot be decoded is an error.
    return toJson(checkLibraryFolder(*path));
  });
  // The second argument (what the folder is for, the page's language) may
  // be left out: the picker then asks for the destination folder in German.
  table.addWithOptional("ChooseDirectory", 2, 1, [](App& app, const Json& args) -> BridgeAnswer {
    auto start = argString(args, 0);
    if (!start) return std::unexpected(start.error());
    // Both arguments are decoded before the picker is asked for, so a wrong call opens no dialog.
    auto options = argObject(args, 1);
    if (!options) return std::unexpected(options.error());
    auto chosen = chooseDirectory(app, *start, folderPickerAskFrom(*options));
    if (!chosen) return std::unexpected(chosen.error());
    return Json(*chosen);
  });
}

}  // namespace kavrin
