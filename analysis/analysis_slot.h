#pragma once

// The application's cancellable analysis state (AnalysisSlotState), under
// its slotMu: the single slot (analysis) and the analyses in flight
// (analysesInFlight).
//
// Whatever runs a yt-dlp command or a request on behalf of an analysis (or of
// a download's re-probe) registers its cancel operation in the slot for its
// duration. The last registration wins; a holder that ends releases the slot
// only when it still holds it, identified by the token that its registration
// returned, so a finished holder never clears a later one.
//
// Each analysis entry also registers itself as in flight for its whole life,
// with a cancellation token of its own that every probe of that analysis is
// bound to. CancelAnalysis ends the token of every analysis in flight at that
// moment and stops the slot's holder; an analysis that starts afterwards has
// a fresh token, so a cancel never reaches forward in time and a cancelled
// analysis never comes back to life when another one starts.

#include <cstdint>
#include <functional>

#include "base/cancel_token.h"
#include "shell/analysis_slot_state.h"

namespace kavrin {

// Puts `cancel` into the slot (replacing any holder) and returns a fresh,
// never reused, non-zero token for the release.
std::uint64_t registerAnalysis(AnalysisSlotState& slot, std::function<void()> cancel);

// Empties the slot when the holder is still the registration `token`;
// otherwise leaves it alone.
void releaseAnalysis(AnalysisSlotState& slot, std::uint64_t token);

// The page's cancel: ends every analysis in flight and stops the slot's
// holder, each cancel operation run after slotMu is released. False (and
// nothing changed) when no analysis is in flight and the slot is empty.
bool cancelRunningAnalysis(AnalysisSlotState& slot);

// Holds a slot registration for a scope.
class AnalysisSlotRegistration {
 public:
  AnalysisSlotRegistration(AnalysisSlotState& slot, std::function<void()> cancel)
      : slot_(slot), token_(registerAnalysis(slot, std::move(cancel))) {}
  ~AnalysisSlotRegistration() { release(); }
  AnalysisSlotRegistration(const AnalysisSlotRegistration&) = delete;
  AnalysisSlotRegistration& operator=(const AnalysisSlotRegistration&) = delete;

  // Releases early (idempotent).
  void release() {
    if (token_ != 0) releaseAnalysis(slot_, token_);
    token_ = 0;
  }
  std::uint64_t token() const { return token_; }

 private:
  AnalysisSlotState& slot_;
  std::uint64_t token_;
};

// One analysis entry in flight, from its first step (before any tool is
// looked up) to its answer. Its token ends only through CancelAnalysis.
class AnalysisInFlight {
 public:
  explicit AnalysisInFlight(AnalysisSlotState& slot);
  ~AnalysisInFlight();
  AnalysisInFlight(const AnalysisInFlight&) = delete;
  AnalysisInFlight& operator=(const AnalysisInFlight&) = delete;

  const CancelToken& token() const { return token_; }
  bool canceled() const { return token_.done(); }

 private:
  AnalysisSlotState& slot_;
  CancelSource source_;
  CancelToken token_;
  std::uint64_t id_;
};

}  // namespace kavrin
