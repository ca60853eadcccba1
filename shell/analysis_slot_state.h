#pragma once

// The analysis slot: the cancel operation of whatever holds it, and every
// analysis in flight. The analysis (analysis/analysis_slot) works on this
// state alone, so its tests can build one beside a mutex of their own
// instead of a whole App; App holds it as a base.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

namespace kavrin {

// The cancel operation of whatever holds the analysis slot, or of one
// analysis in flight.
struct RunningAnalysis {
  std::uint64_t token = 0;
  std::function<void()> cancel;
};

class AnalysisSlotState {
 public:
  explicit AnalysisSlotState(std::mutex& lock) : slotMu(lock) {}
  AnalysisSlotState(const AnalysisSlotState&) = delete;
  AnalysisSlotState& operator=(const AnalysisSlotState&) = delete;

  // The lock that guards the slot. In App it is DownloadRunState's mu, which
  // also guards the download runs, staging, the saved queue and the close
  // handshake; its lock order is described there.
  std::mutex& slotMu;

  // ---- guarded by slotMu
  std::optional<RunningAnalysis> analysis;
  // Every analysis entry (GetMediaInfo, GetAvailableFormats,
  // ResolvePlaylistInfo) from its first step to its answer, by token.
  std::map<std::uint64_t, std::function<void()>> analysesInFlight;
};

}  // namespace kavrin
