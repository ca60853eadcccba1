#pragma once

// The application's cancellable analysis state, under App::mu: the single
// slot (App::analysis) and the analyses in flight (App::analysesInFlight).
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

#include "shell/cancel_token.h"

namespace kavrin {

class App;

// Puts `cancel` into the slot (replacing any holder) and returns a fresh,
// never reused, non-zero token for the release.
std::uint64_t registerAnalysis(App& app, std::function<void()> cancel);

// Empties the slot when the holder is still the registration `token`;
// otherwise leaves it alone.
void releaseAnalysis(App& app, std::uint64_t token);

// The page's cancel: ends every analysis in flight and stops the slot's
// holder, each cancel operation run after App::mu is released. False (and
// nothing changed) when no analysis is in flight and the slot is empty.
bool cancelRunningAnalysis(App& app);

// Whether a token was ended by a cancellation (not by a time limit).
bool analysisTokenCanceled(const CancelToken& token);

// Holds a slot registration for a scope.
class AnalysisSlotRegistration {
 public:
  AnalysisSlotRegistration(App& app, std::function<void()> cancel)
      : app_(app), token_(registerAnalysis(app, std::move(cancel))) {}
  ~AnalysisSlotRegistration() { release(); }
  AnalysisSlotRegistration(const AnalysisSlotRegistration&) = delete;
  AnalysisSlotRegistration& operator=(const AnalysisSlotRegistration&) = delete;

  // Releases early (idempotent).
  void release() {
    if (token_ != 0) releaseAnalysis(app_, token_);
    token_ = 0;
  }
  std::uint64_t token() const { return token_; }

 private:
  App& app_;
  std::uint64_t token_;
};

// One analysis entry in flight, from its first step (before any tool is
// looked up) to its answer. Its token ends only through CancelAnalysis.
class AnalysisInFlight {
 public:
  explicit AnalysisInFlight(App& app);
  ~AnalysisInFlight();
  AnalysisInFlight(const AnalysisInFlight&) = delete;
  AnalysisInFlight& operator=(const AnalysisInFlight&) = delete;

  const CancelToken& token() const { return token_; }
  bool canceled() const { return token_.done(); }

 private:
  App& app_;
  CancelSource source_;
  CancelToken token_;
  std::uint64_t id_;
};

}  // namespace kavrin
