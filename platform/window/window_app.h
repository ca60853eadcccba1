#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace kavrin {

class App;

// Runs the window with the embedded page until the application ends.
// Returns an error text when the window could not be run.
std::expected<void, std::string> runWindowShell(App& app, const std::filesystem::path& webviewDataDir);

}  // namespace kavrin
