#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "shell/error.h"

namespace kavrin {

class App;

// Runs the window with the embedded page until the application ends.
// Returns an error text when the window could not be run.
std::expected<void, Error> runWindowShell(App& app, const std::filesystem::path& webviewDataDir);

}  // namespace kavrin
