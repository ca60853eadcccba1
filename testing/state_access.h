#pragma once

// Tests look at and set the private state of the parts that own it (the
// download runs, the analysis slot, the library lock) through these, under
// the part's own lock (take it with lock()). Only tests include this.

#include <mutex>

#include "analysis/analysis_slot.h"
#include "download/download_runs.h"
#include "library/library_lock.h"

namespace kavrin::testing {

struct DownloadRunsAccess {
  DownloadRuns& runs;

  [[nodiscard]] std::unique_lock<std::mutex> lock() const { return std::unique_lock(runs.mu); }
  auto& progressRuns() const { return runs.progressRuns; }
  auto& terminalProgressRuns() const { return runs.terminalProgressRuns; }
  auto& terminalProgressRunOrder() const { return runs.terminalProgressRunOrder; }
  auto& endedRunResults() const { return runs.endedRunResults; }
  auto& running() const { return runs.running; }
  auto& canceled() const { return runs.canceled; }
  auto& paused() const { return runs.paused; }
  auto& downloadStaging() const { return runs.downloadStaging; }
  bool& downloadsClosing() const { return runs.downloadsClosing; }
  auto& queueStore() const { return runs.queueStore; }
  Json& queueCloseEntries() const { return runs.queueCloseEntries; }
  bool& queueSnapshotReady() const { return runs.queueSnapshotReady; }
  bool& closeInProgress() const { return runs.closeInProgress; }
  // Takes the lock itself.
  bool queueCloseNeedsNoConfirmation() const { return runs.queueCloseNeedsNoConfirmation(); }
  // The registry's memory of ended runs (the lock held).
  bool hasTerminalProgressRunLocked(std::int64_t jobId, std::string_view runToken) const {
    return runs.hasTerminalProgressRunLocked(jobId, runToken);
  }
  void rememberTerminalProgressRunLocked(std::int64_t jobId, std::string_view runToken, std::string_view phase) const {
    runs.rememberTerminalProgressRunLocked(jobId, runToken, phase);
  }
};

struct AnalysisSlotAccess {
  AnalysisSlot& slot;

  [[nodiscard]] std::unique_lock<std::mutex> lock() const { return std::unique_lock(slot.slotMu); }
  bool held() const { return slot.analysis.has_value(); }
  auto& analysesInFlight() const { return slot.analysesInFlight; }
};

struct LibraryLockAccess {
  LibraryLock& library;

  [[nodiscard]] std::unique_lock<std::mutex> lock() const { return std::unique_lock(library.libraryMutationMu); }
  auto& activeDownloadTargets() const { return library.activeDownloadTargets; }
  std::uint64_t& nextDownloadTargetID() const { return library.nextDownloadTargetID; }
};

}  // namespace kavrin::testing
