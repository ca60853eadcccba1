#pragma once

#include <string>
#include <string_view>

#include "shell/json.h"

namespace kavrin {

struct FolderCheckResult {
  std::string state;  // "found", "invalid", "missing"
  std::string label;
  std::string detail;  // left out of the JSON when empty
};

FolderCheckResult checkLibraryFolder(std::string_view path);
Json toJson(const FolderCheckResult& result);

}  // namespace kavrin
