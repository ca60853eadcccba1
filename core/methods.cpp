#include "base/clean_path.h"
#include "base/runtime_info.h"
#include "base/user_dirs.h"
#include "base/version.h"
#include "core/app.h"
#include "core/bridge.h"
#include "core/choose_directory.h"
#include "core/component_check.h"
#include "core/folder_check.h"

namespace kavrin {

// The platform the page adapts its frame and defaults to.
struct RuntimeInfoAnswer {
  std::string hostOs;
  std::string hostArch;
};
template <>
struct WireRecord<RuntimeInfoAnswer> {
  static constexpr std::string_view name = "RuntimeInfoAnswer";
  static constexpr WireErrors errors{"Ungültige Laufzeitangabe"};
  static constexpr auto fields = std::tuple{
      wire::field("hostOs", &RuntimeInfoAnswer::hostOs),
      wire::field("hostArch", &RuntimeInfoAnswer::hostArch),
  };
};

namespace {

std::string displayVersion() { return formatAppDisplayVersion(kAppVersion, kAppTestRevision); }

RuntimeInfoAnswer runtimeInfo() { return {std::string(kHostOs), std::string(kHostArch)}; }

// The folder a typed "~" stands for; empty when HOME is unset or relative.
std::string homeFolder() {
  auto home = userHomeDir();
  return home ? cleanPath(home->string()) : std::string();
}

ComponentCheckResult checkComponents(App& app) { return CheckComponents(&app); }

// The second argument (what the folder is for, the page's language) may be
// left out: the picker then asks for the destination folder in German.
std::expected<std::string, Error> chooseDirectoryFor(App& app, std::string_view startFolder,
                                                     const std::optional<FolderPickerOptions>& options) {
  return chooseDirectory(app, startFolder, folderPickerAskFrom(options.value_or(FolderPickerOptions{})));
}

}  // namespace

void registerCoreMethods(BridgeTable& table) {
  table.add("Version", &displayVersion);
  table.add("RuntimeInfo", &runtimeInfo);
  table.add("CheckComponents", &checkComponents);
  table.add("CheckLibraryFolder", &checkLibraryFolder, {"folder"});
  table.add("HomeFolder", &homeFolder);
  // Waits for the user, possibly for a long time.
  table.add("ChooseDirectory", &chooseDirectoryFor, {"startFolder", "options"}, BridgeCallKind::longRunning);
}

}  // namespace kavrin
