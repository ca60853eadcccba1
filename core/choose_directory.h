#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"
#include "base/wire_record.h"

namespace kavrin {

class App;

// What the folder is chosen for; the picker's title says so.
enum class FolderPurpose { Target, Library };
template <>
struct WireChoice<FolderPurpose> {
  static constexpr std::string_view name = "FolderPurpose";
  static constexpr std::string_view about = "What a folder is chosen for; the picker's title says so.";
  static constexpr WireWord<FolderPurpose> words[] = {
      {FolderPurpose::Target, "target"},
      {FolderPurpose::Library, "library"},
  };
};

// How the page asked: the purpose and the page's language (the picker's
// texts follow it). Unknown values give the destination folder in German.
struct FolderPickerAsk {
  FolderPurpose purpose = FolderPurpose::Target;
  bool english = false;
};

// The page's optional second argument: the purpose and the page's language
// ("de", "en"). An unknown purpose reads as the destination folder.
struct FolderPickerOptions {
  FolderPurpose purpose = FolderPurpose::Target;
  std::string language;
};
template <>
struct WireRecord<FolderPickerOptions> {
  static constexpr std::string_view name = "ChooseDirectoryOptions";
  static constexpr std::string_view about = "Where a folder choice starts its dialog for, and in which language.";
  static constexpr WireErrors errors{"Ungültige Ordnerauswahl", WireLanguage::german, nullptr, true};
  static constexpr auto fields = std::tuple{
      wire::omitEmpty("purpose", &FolderPickerOptions::purpose),
      wire::omitEmpty("language", &FolderPickerOptions::language),
  };
};

FolderPickerAsk folderPickerAskFrom(const FolderPickerOptions& options);

// Opens the folder picker; an empty answer when cancelled or without a window.
std::expected<std::string, Error> chooseDirectory(App& app, std::string_view startFolder, FolderPickerAsk ask = {});

}  // namespace kavrin
