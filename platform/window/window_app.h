#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "base/error.h"

namespace kavrin {

class App;
class BridgeTable;

// Runs the window with the embedded page until the application ends; the
// page's calls go through `methods`. Returns an error text when the window
// could not be run.
std::expected<void, Error> runWindowShell(App& app, const BridgeTable& methods,
                                          const std::filesystem::path& webviewDataDir);

}  // namespace kavrin
