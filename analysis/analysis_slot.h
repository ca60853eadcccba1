#pragma once

// The application's single cancellable analysis slot (App::analysis and
// App::analysisCanceled, both under App::mu).
//
// Whatever runs on behalf of an analysis (a yt-dlp run, a playlist listing,
// the broadcaster collection requests) registers its cancel operation for its
// duration. The last registration wins; a holder that ends releases the slot
// only when it still holds it, identified by the token that its registration
// returned, so a finished holder never clears a later one. CancelAnalysis
// stops the current holder and sets the cancelled flag, which stays set
// until the next analysis entry resets it.

#include <cstdint>
#include <functional>

namespace kavrin {

class App;

// Puts `cancel` into the slot (replacing any holder) and returns a fresh,
// never reused, non-zero token for the release.
std::uint64_t registerAnalysis(App& app, std::function<void()> cancel);

// Empties the slot when the holder is still the registration `token`;
// otherwise leaves it alone.
void releaseAnalysis(App& app, std::uint64_t token);

// Whether CancelAnalysis struck since the last reset.
bool analysisWasCanceled(App& app);

// Clears the cancelled flag (at the start of every analysis entry).
void resetAnalysisCancellation(App& app);

// The cancel of the page's CancelAnalysis: with an empty slot nothing
// changes and the answer is false; otherwise the flag is set, the holder's
// cancel operation runs after App::mu is released, and the answer is true.
bool cancelRunningAnalysis(App& app);

// Holds a registration for a scope.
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

}  // namespace kavrin
