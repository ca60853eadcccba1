#pragma once

// What the start-up window-size restore did, once per process: whether it
// ran, and its trace for the diagnostic report. App holds it as a base, so
// the report's window section takes this part alone.

#include <mutex>

#include "core/window_state.h"

namespace kavrin {

class WindowRestoreState {
 public:
  WindowRestoreState() = default;
  WindowRestoreState(const WindowRestoreState&) = delete;
  WindowRestoreState& operator=(const WindowRestoreState&) = delete;

  std::mutex windowStateMu;
  bool windowStateReady = false;            // guarded by windowStateMu
  WindowRestoreTrace windowRestoreTrace;  // guarded by windowStateMu
};

}  // namespace kavrin
