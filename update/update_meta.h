#pragma once

#include <expected>
#include <filesystem>

#include "shell/error.h"

namespace kavrin {

// "update_meta.json", where the update check remembers its last outcome: in
// the program's folder of the user configuration folder. Fails when that
// folder is not known.
std::expected<std::filesystem::path, Error> updateMetaPath();

}  // namespace kavrin
