/*
 * Opens the window's folder picker with a usable start folder and texts for the purpose and
 * language asked for. folderPickerAskFrom reduces the page's options to a FolderPickerAsk;
 * chooseDirectory turns that and the start folder into a request and hands back the shell's
 * answer, error included.
 */
#include "core/choose_directory.h"

#include <sys/stat.h>

#include "base/clean_path.h"
#include "base/user_dirs.h"
#include "core/app.h"

namespace kavrin {
namespace {

struct PickerTexts {
  std::string_view title;
  std::string_view accept;
  std::string_view cancel;
};

// The picker's own window follows the page's language, and its title says
// which folder is being chosen.
PickerTexts pickerTexts(FolderPickerAsk ask) {
  if (ask.purpose == FolderPurpose::Library) {
    return ask.english ? PickerTexts{"Choose library folder", "_Select", "_Cancel"}
                       : PickerTexts{"Bibliotheksordner wählen", "_Auswählen", "_Abbrechen"};
  }
  return ask.english ? PickerTexts{"Choose destination folder", "_Select", "_Cancel"}
                     : PickerTexts{"Zielordner wählen", "_Auswählen", "_Abbrechen"};
}

}  // namespace

FolderPickerAsk folderPickerAskFrom(const FolderPickerOptions& options) {
  FolderPickerAsk ask;
  ask.purpose = options.purpose;
  // Exact match: "fr", "EN" or an empty text all give German.
  ask.english = options.language == "en";
  return ask;
}

std::expected<std::string, Error> chooseDirectory(App& app, std::string_view startFolder, FolderPickerAsk ask) {
  WindowShell* shell = app.context();
  if (shell == nullptr) return std::string();
  std::string start = cleanPath(startFolder);
  // "." is a directory and would pass the check below, opening the picker in the process's working
  // directory instead of the home folder.
  if (start == ".") start.clear();
  struct stat st{};
  // The NUL test precedes stat, since c_str() would end at the NUL and a shorter path would be
  // checked.
  if (start.empty() || holdsNulByte(start) || ::stat(start.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    auto home = userHomeDir();
    start = home ? home->string() : std::string();
  }
  const PickerTexts texts = pickerTexts(ask);
  FolderPickerRequest request;
  request.title = texts.title;
  request.acceptLabel = texts.accept;
  request.cancelLabel = texts.cancel;
  request.startDirectory = start;
  request.canCreateDirectories = true;
  return shell->chooseDirectory(request);
}

}  // namespace kavrin
