#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "base/error.h"

namespace kavrin {

class App;
class BridgeTable;

// How the window ended: whether the page asked for the program to start anew.
struct WindowEnd {
  bool restart = false;
};

// Runs the window with the embedded page until the application ends; the
// page's calls go through `methods`. Returns an error text when the window
// could not be run.
std::expected<WindowEnd, Error> runWindowShell(App& app, const BridgeTable& methods,
                                               const std::filesystem::path& webviewDataDir);

// Starts this program anew, detached from this process (its own session),
// with the same arguments; called last, when everything of this run is
// released. False when it could not be started.
bool startProgramAnew(const std::vector<std::string>& args);

}  // namespace kavrin
