#pragma once

#include <string>
#include <string_view>

#include "base/json.h"
#include "base/wire_record.h"

namespace kavrin {

// A folder that is there, a path that is no usable folder, or no path set.
enum class FolderCheckState { missing, invalid, found };
template <>
struct WireChoice<FolderCheckState> {
  static constexpr std::string_view name = "FolderCheckState";
  static constexpr std::string_view about = "A folder that is there, a path that is no usable folder, or none set.";
  static constexpr WireWord<FolderCheckState> words[] = {
      {FolderCheckState::found, "found"},
      {FolderCheckState::invalid, "invalid"},
      {FolderCheckState::missing, "missing"},
  };
};

struct FolderCheckResult {
  FolderCheckState state = FolderCheckState::missing;
  std::string label;
  std::string detail;  // left out of the JSON when empty
  // A found folder with every link resolved: the form in which the library
  // listing answers the paths below it. Left out of the JSON when empty.
  std::string root;
};

FolderCheckResult checkLibraryFolder(std::string_view path);
template <>
struct WireRecord<FolderCheckResult> {
  static constexpr std::string_view name = "FolderCheckAnswer";
  static constexpr std::string_view about =
      "A library folder checked; `root` is a found folder with every link resolved, the form in "
      "which the library listing answers its paths.";
  static constexpr WireErrors errors{"Ungültige Ordnerprüfung"};
  static constexpr auto fields = std::tuple{
      wire::field("state", &FolderCheckResult::state),
      wire::field("label", &FolderCheckResult::label),
      wire::omitEmpty("detail", &FolderCheckResult::detail),
      wire::omitEmpty("root", &FolderCheckResult::root),
  };
};
inline Json toJson(const FolderCheckResult& result) { return recordToJson(result); }

}  // namespace kavrin
