#pragma once

// The application's single cancellable analysis slot and the analyses in
// flight, behind the slot's own lock (slotMu).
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
#include <map>
#include <mutex>
#include <optional>

#include "base/cancel_token.h"

namespace kavrin {

namespace testing {
struct AnalysisSlotAccess;
}

// App keeps one for its whole life (App::analysisSlot); the analysis and a
// download's re-probe take this part alone, and tests build one on its own.
class AnalysisSlot {
 public:
  AnalysisSlot() = default;
  AnalysisSlot(const AnalysisSlot&) = delete;
  AnalysisSlot& operator=(const AnalysisSlot&) = delete;

  // Puts `cancel` into the slot (replacing any holder) and returns a fresh,
  // never reused, non-zero token for the release.
  std::uint64_t registerAnalysis(std::function<void()> cancel);

  // Empties the slot when the holder is still the registration `token`;
  // otherwise leaves it alone.
  void releaseAnalysis(std::uint64_t token);

  // The page's cancel: ends every analysis in flight and stops the slot's
  // holder, each cancel operation run after slotMu is released. False (and
  // nothing changed) when no analysis is in flight and the slot is empty.
  bool cancelRunningAnalysis();

 private:
  friend class AnalysisInFlight;
  friend struct testing::AnalysisSlotAccess;

  // The cancel operation of whatever holds the slot.
  struct RunningAnalysis {
    std::uint64_t token = 0;
    std::function<void()> cancel;
  };

  // An analysis entry begins (its cancel operation, under a fresh id) and
  // ends (its operation is destroyed outside slotMu).
  std::uint64_t enterInFlight(std::function<void()> cancel);
  void leaveInFlight(std::uint64_t id);

  // ---- guarded by slotMu
  std::mutex slotMu;
  std::optional<RunningAnalysis> analysis;
  // Every analysis entry (GetMediaInfo, GetAvailableFormats,
  // ResolvePlaylistInfo) from its first step to its answer, by id.
  std::map<std::uint64_t, std::function<void()>> analysesInFlight;
};

// Holds a slot registration for a scope.
class AnalysisSlotRegistration {
 public:
  AnalysisSlotRegistration(AnalysisSlot& slot, std::function<void()> cancel)
      : slot_(slot), token_(slot.registerAnalysis(std::move(cancel))) {}
  ~AnalysisSlotRegistration() { release(); }
  AnalysisSlotRegistration(const AnalysisSlotRegistration&) = delete;
  AnalysisSlotRegistration& operator=(const AnalysisSlotRegistration&) = delete;

  // Releases early (idempotent).
  void release() {
    if (token_ != 0) slot_.releaseAnalysis(token_);
    token_ = 0;
  }
  std::uint64_t token() const { return token_; }

 private:
  AnalysisSlot& slot_;
  std::uint64_t token_;
};

// One analysis entry in flight, from its first step (before any tool is
// looked up) to its answer. Its token ends only through CancelAnalysis.
class AnalysisInFlight {
 public:
  explicit AnalysisInFlight(AnalysisSlot& slot);
  ~AnalysisInFlight();
  AnalysisInFlight(const AnalysisInFlight&) = delete;
  AnalysisInFlight& operator=(const AnalysisInFlight&) = delete;

  const CancelToken& token() const { return token_; }
  bool canceled() const { return token_.done(); }

 private:
  AnalysisSlot& slot_;
  CancelSource source_;
  CancelToken token_;
  std::uint64_t id_;
};

}  // namespace kavrin
