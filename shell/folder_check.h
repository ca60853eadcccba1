#pragma once

#include <string>
#include <string_view>

#include "shell/json.h"

namespace kavrin {

struct FolderCheckResult {
  std::string state;  // "found", "invalid", "missing"
  std::string label;
  std::string detail;  // left out of the JSON when empty
  // A found folder with every link resolved: the form in which the library
  // listing answers the paths below it. Left out of the JSON when empty.
  std::string root;
};

FolderCheckResult checkLibraryFolder(std::string_view path);
Json toJson(const FolderCheckResult& result);

}  // namespace kavrin
