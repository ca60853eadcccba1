#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/wire_record.h"

namespace kavrin {

class App;

// When the start-up restore sized the window: before the page loaded, or
// once it was ready (the first found no screen).
enum class WindowRestorePhase { none, startup, domReady };
template <>
struct WireChoice<WindowRestorePhase> {
  static constexpr std::string_view name = "WindowRestorePhase";
  static constexpr WireWord<WindowRestorePhase> words[] = {
      {WindowRestorePhase::none, ""},
      {WindowRestorePhase::startup, "startup"},
      {WindowRestorePhase::domReady, "dom-ready"},
  };
};

// Where the size the restore applied was read back: right after the
// request (where it takes effect at once) or once the page was ready.
enum class WindowSizeReadback { none, immediate, domReady };
template <>
struct WireChoice<WindowSizeReadback> {
  static constexpr std::string_view name = "WindowSizeReadback";
  static constexpr WireWord<WindowSizeReadback> words[] = {
      {WindowSizeReadback::none, ""},
      {WindowSizeReadback::immediate, "immediate-readback"},
      {WindowSizeReadback::domReady, "dom-ready-readback"},
  };
};

// What the start-up window-size restore did, kept in App::windowRestoreTrace
// under windowStateMu for the diagnostic report. Times are RFC 3339 UTC with
// up to nine fractional digits; sizes are the window shell's logical units of
// the outer window. An empty capturedAtUTC means no restore was recorded.
struct WindowRestoreTrace {
  std::string capturedAtUTC;
  WindowRestorePhase phase = WindowRestorePhase::none;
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
  WindowSizeReadback appliedPhase = WindowSizeReadback::none;
  std::int64_t appliedWidth = 0;
  std::int64_t appliedHeight = 0;
  bool appliedVerified = false;
  std::int64_t minimumWidth = 0;
  std::int64_t minimumHeight = 0;
  bool clamped = false;
  bool centerRequested = false;
};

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

// Bounds the size (1100..7680 x 680..4320) and writes it as a two-key JSON
// object, indented by two spaces, into windowStatePath() (folder 0700, file
// 0600 when created). Sizes of 0 or less and every failure are ignored.
void saveWindowState(std::int64_t width, std::int64_t height);

class WindowShell;
struct ScreenInfo;

struct PreferredScreen {
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::string source;
  bool found = false;
};

// The first screen of positive size marked current, else marked primary,
// else any.
PreferredScreen selectPreferredLogicalScreen(const std::vector<ScreenInfo>& screens);
PreferredScreen preferredLogicalScreen(WindowShell* shell);

// True where a size request takes effect after the call returns, so the
// read-back right after it proves nothing: GTK ("linux") and "darwin".
bool windowRestoreApplyIsAsynchronous(std::string_view os);

// Sizes the window from the saved state, fitted to the screen, centred;
// once per process (a phase that finds no screen leaves it to the next).
void applySavedWindowState(App& app, WindowShell* shell, WindowRestorePhase phase);

// Whether another running copy holds the window lock in `file`. The first
// caller of a copy takes the lock into `fd` and keeps it for the process's
// life; a copy that finds it taken answers true (and opens its window
// offset). A lock that cannot be tried counts as not held elsewhere.
bool windowLockHeldElsewhere(int& fd, const std::filesystem::path& file);

// How far a second running copy opens its window from the first's.
inline constexpr int kSecondCopyWindowOffset = 48;
// Records the size the window reports once the page is ready, when the
// restore's own read-back could not count.
void verifyPendingAppliedWindowSize(App& app, WindowShell* shell, WindowSizeReadback phase);
// At every close request: keeps the window's current size.
void saveCurrentWindowSize(WindowShell* shell);

}  // namespace kavrin
