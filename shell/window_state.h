#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "shell/error.h"

namespace kavrin {

class App;

// What the start-up window-size restore did, kept in App::windowRestoreTrace
// under windowStateMu for the diagnostic report. Times are RFC 3339 UTC with
// up to nine fractional digits; sizes are the window shell's logical units of
// the outer window. An empty capturedAtUTC means no restore was recorded.
struct WindowRestoreTrace {
  std::string capturedAtUTC;
  std::string phase;           // "startup" or "dom-ready"
  std::string workAreaSource;  // "vexel-current-screen", ...
  bool savedStatePresent = false;
  std::int64_t requestedWidth = 0;
  std::int64_t requestedHeight = 0;
  std::int64_t targetWidth = 0;
  std::int64_t targetHeight = 0;
  std::string immediateReadbackAtUTC;
  std::int64_t immediateReadbackWidth = 0;
  std::int64_t immediateReadbackHeight = 0;
  bool immediateReadbackAvailable = false;
  std::string appliedAtUTC;
  std::string appliedPhase;
  std::int64_t appliedWidth = 0;
  std::int64_t appliedHeight = 0;
  bool appliedVerified = false;
  std::int64_t minimumWidth = 0;
  std::int64_t minimumHeight = 0;
  bool clamped = false;
  bool centerRequested = false;
};

// A copy taken under windowStateMu.
WindowRestoreTrace windowRestoreTraceSnapshot(App& app);

// "window_state.json" in the program's folder of the user configuration
// folder.
std::expected<std::filesystem::path, Error> windowStatePath();

struct SavedWindowSize {
  std::int64_t width = 0;
  std::int64_t height = 0;
  bool present = false;
};

// The saved window size, bounded to 1100..7680 x 680..4320; not present when
// the file is missing, unreadable, not JSON or holds a size of 0 or less.
// Takes no lock.
SavedWindowSize loadWindowState();

}  // namespace kavrin
