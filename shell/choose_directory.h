#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "shell/error.h"
#include "shell/json.h"

namespace kavrin {

class App;

// What the folder is chosen for; the picker's title says so.
enum class FolderPurpose { Target, Library };

// How the page asked: the purpose and the page's language (the picker's
// texts follow it). Unknown values give the destination folder in German.
struct FolderPickerAsk {
  FolderPurpose purpose = FolderPurpose::Target;
  bool english = false;
};

// Reads the page's optional second argument ({"purpose", "language"}).
FolderPickerAsk folderPickerAskFrom(const Json& options);

// Opens the folder picker; an empty answer when cancelled or without a window.
std::expected<std::string, Error> chooseDirectory(App& app, std::string_view startFolder,
                                                  FolderPickerAsk ask = {});

}  // namespace kavrin
