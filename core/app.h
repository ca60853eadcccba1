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
#include "core/bridge.h"
#include "core/component_check_memory.h"
#include "core/component_status.h"
#include "core/frontend_diagnostics.h"
#include "core/window_restore_state.h"
#include "core/window_shell.h"
#include "core/window_state.h"

namespace kavrin {

// The state that the subsystems above the core own, each behind its own
// methods and lock; the core knows them by name only.
class LibraryLock;   // library/library_lock.h
class AnalysisSlot;  // analysis/analysis_slot.h
class DownloadRuns;  // download/download_runs.h

// The one application object: every exported page method is a method of it
// (registered in the bridge table), and it keeps the run state of every
// subsystem for its whole life, each concern behind its own lock.
class App final : public EventEmitter,
                  public StateFolder,
                  public ToolLocator,
                  public SessionJournal,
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
  void emitPassingEventText(std::string_view name, std::string_view key, std::string payloadJson) const override;
  bool listening() const override { return context() != nullptr; }
  std::expected<std::filesystem::path, Error> stateFilePath(std::string_view name) const override;
  using ToolLocator::toolExecutable;
  std::expected<std::string, Error> toolExecutable(std::string_view tool, const CancelToken& token) const override;
  std::expected<std::string, Error> uncheckedToolExecutable(std::string_view tool) const override;
  void startToolChecks(std::span<const std::string_view> tools, const CancelToken& owner = {}) const override;

  // Ends when the window shell shuts down: waits tied to the window (a
  // close prompt) give up then.
  CancelSource shellLife;

  // Long-running page calls in flight (the shell lets them end before it
  // shuts down).
  BridgeCallsInFlight bridgeCalls;

  // The subsystems' own state, made on first use and kept until App ends:
  // the library's mutation lock and download-target registry, the analysis
  // slot, and the download runs (registry, stop marks, staging folders,
  // saved queue, close handshake). Each is defined beside its subsystem's
  // exported methods (library/, analysis/, download/ methods.cpp), where
  // its type is known.
  LibraryLock& libraryLock();
  AnalysisSlot& analysisSlot();
  DownloadRuns& downloadRuns();

 private:
  // One part: made once, whichever thread asks first.
  template <typename Part>
  struct OwnedPart {
    std::once_flag made;
    std::shared_ptr<Part> part;
  };

  AppTestSeams seams_;
  std::atomic<WindowShell*> ctx_{nullptr};
  OwnedPart<LibraryLock> libraryLock_;
  OwnedPart<AnalysisSlot> analysisSlot_;
  OwnedPart<DownloadRuns> downloadRuns_;
};

}  // namespace kavrin
