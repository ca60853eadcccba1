#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/frontend_diagnostics.h"
#include "core/window_restore_state.h"
#include "core/window_state.h"

namespace kavrin {

class WindowShell;

// The report's "[WINDOW]" section: the window's size and place, the saved
// size, how the start-up restore went, the screens and the page's own
// viewport measurement.

struct DiagnosticScreenInfo {
  std::int64_t logicalWidth = 0;
  std::int64_t logicalHeight = 0;
  std::int64_t physicalWidth = 0;
  std::int64_t physicalHeight = 0;
  bool primary = false;
  bool current = false;
};

inline constexpr std::size_t kDiagnosticMaxScreens = 16;

struct DiagnosticWindowInfo {
  bool currentSizeAvailable = false;
  std::string currentCapturedAtUTC;
  bool positionAvailable = false;
  std::string positionSource;
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
  bool maximised = false;

  bool savedPresent = false;
  std::int64_t savedWidth = 0;
  std::int64_t savedHeight = 0;

  WindowRestoreTrace restore;

  std::size_t screenCount = 0;  // as reported, also beyond 16
  std::vector<DiagnosticScreenInfo> screens;  // at most 16
  // "unavailable", "partial", "empty", "complete" or "truncated".
  std::string screenQueryStatus = "unavailable";

  DiagnosticFrontendMetrics frontend;
};

// Gathers the record for one report; never fails. Locks are taken one at a
// time and none is held while the window shell is asked. Without a window
// shell only the restore trace, the page's figures and the saved size are
// known.
DiagnosticWindowInfo collectDiagnosticWindowInfo(WindowRestoreState& restore, const FrontendDiagnostics& figures,
                                                 WindowShell* shell);

struct WindowRestoreObservation {
  bool matchesTarget = false;
  bool appliedKnown = false;
  bool matchesApplied = false;
  std::string outcome;
};

// How the size at report time relates to the restore's target and applied
// sizes.
WindowRestoreObservation classifyWindowRestoreObservation(std::int64_t currentWidth, std::int64_t currentHeight,
                                                          const WindowRestoreTrace& trace);

void writeDiagnosticWindow(std::string& out, const DiagnosticWindowInfo& info);

}  // namespace kavrin
