#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <compare>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_services.h"
#include "base/cancel_token.h"
#include "base/json.h"
#include "base/session_events.h"
#include "base/test_seams.h"
#include "shell/analysis_slot_state.h"
#include "shell/bridge.h"
#include "shell/close_handshake_state.h"
#include "shell/component_check_memory.h"
#include "shell/component_status.h"
#include "shell/download_run_state.h"
#include "shell/frontend_diagnostics.h"
#include "shell/library_lock.h"
#include "shell/window_restore_state.h"
#include "shell/window_shell.h"
#include "shell/window_state.h"

namespace kavrin {

// The one application object: every exported page method is a method of it
// (registered in the bridge table), and it holds the run state of every
// subsystem, each concern behind its own lock.
class App final : public EventEmitter,
                  public StateFolder,
                  public ToolLocator,
                  public SessionJournal,
                  public DownloadRunState,
                  public AnalysisSlotState,
                  public CloseHandshakeState,
                  public LibraryLock,
                  public WindowRestoreState,
                  public FrontendDiagnostics,
                  public ComponentCheckMemory {
 public:
  explicit App(AppTestSeams seams = {});
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  const AppTestSeams& seams() const { return seams_; }

  // The window-shell context; absent in the self-test's and the harness's
  // object. Written by the start-up and page-ready hooks while calls run.
  WindowShell* context() const { return ctx_.load(std::memory_order_acquire); }
  void setContext(WindowShell* shell) { ctx_.store(shell, std::memory_order_release); }

  // Sends an event to the page; does nothing without a window shell.
  void emitEvent(std::string_view name, const Json& payload) const override;
  void emitEventText(std::string_view name, std::string payloadJson) const override;
  bool listening() const override { return context() != nullptr; }
  std::expected<std::filesystem::path, Error> stateFilePath(std::string_view name) const override;
  std::expected<std::string, Error> toolExecutable(std::string_view tool) const override;

  // Ends when the window shell shuts down: waits tied to the window (a
  // close prompt) give up then.
  CancelSource shellLife;

  // Long-running page calls in flight (the shell lets them end before it
  // shuts down).
  BridgeCallsInFlight bridgeCalls;

 private:
  AppTestSeams seams_;
  std::atomic<WindowShell*> ctx_{nullptr};
};

}  // namespace kavrin
