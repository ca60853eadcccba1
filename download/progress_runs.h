#pragma once

// The run registry and the per-run progress emitter.
//
// Every event of a run passes its emitter: the run's phase only moves
// forward, the first terminal claim (a pause or cancel request, or the job's
// own end) has the last word, and the job's result is settled by it. The
// shared run state knows the live run of each job (progressRuns) and
// remembers the last 256 runs that ended, so that a late stop for an ended
// run is refused rather than armed for a run that will never come.
//
// Lock order: an emitter's lock before DownloadRunState::mu (see
// shell/download_run_state.h). Events are delivered, and a claim's hook
// runs, under the emitter's lock.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "download/progress_events.h"
#include "media/request_records.h"
#include "shell/download_run_state.h"

namespace kavrin {

inline constexpr std::size_t kRememberedTerminalRuns = 256;

class DownloadProgressEmitter {
 public:
  DownloadProgressEmitter(DownloadRunState* runs, std::int64_t jobId, std::string runToken);
  DownloadProgressEmitter(const DownloadProgressEmitter&) = delete;
  DownloadProgressEmitter& operator=(const DownloadProgressEmitter&) = delete;

  std::int64_t jobId() const { return jobId_; }
  const std::string& runToken() const { return runToken_; }

  // Passes an event through the phase gate and delivers it (with this run's
  // job id and token) when the gate accepts it.
  void emit(DownloadProgressEvent event);

  // The first terminal claim of the run: with a terminal event and a run that
  // is not terminal yet, makes the event's phase the run's, runs the hook and
  // delivers the event, all under the emitter's lock; true when it won.
  bool claimTerminal(const std::function<void()>& hook, DownloadProgressEvent event);

  // The run's tool has finished its files and the job goes on to publish
  // them: from here on no stop can claim the run (a stop would leave the
  // media published and the job open, so a restart would download it once
  // more). False when a stop had already claimed it.
  bool beginFinishing();

  // The run's media is complete: its tool is post-processing it, or the job
  // is publishing it. A close lets such a run end on its own rather than
  // stopping it.
  bool completesOnItsOwn() const;

  struct Settled {
    DownloadResult result;
    std::optional<Error> error;
  };
  // The job's result as the run's terminal phase decides it: a claimed pause
  // or cancel replaces the result; otherwise the result decides the phase.
  Settled settleResult(DownloadResult result, std::optional<Error> error);

  // The run's phase when it is terminal, else "".
  std::string terminalPhase() const;

 private:
  // Gate and delivery; the caller holds mu_.
  void deliverLocked(DownloadProgressEvent& event);

  DownloadRunState* runs_;
  const std::int64_t jobId_;
  const std::string runToken_;
  mutable std::mutex mu_;
  std::string phase_;  // the last phase the run accepted
  bool finishing_ = false;
};

// The terminal phase of an emitter that may be absent ("" then).
std::string terminalPhaseOf(const std::shared_ptr<DownloadProgressEmitter>& emitter);

// "backend-<job id>-<Unix time in ns>", the token of a run the page sent none for.
std::string generatedRunToken(std::int64_t jobId);

// Makes the run's emitter (token trimmed, generated when empty) and, for a
// job id other than 0, registers it as the job's live run, replacing an older
// one and forgetting a remembered ended run with the same key.
std::shared_ptr<DownloadProgressEmitter> beginDownloadProgressRun(DownloadRunState& runs, std::int64_t jobId,
                                                                  std::string_view runToken);

// Unregisters the run when it is still the job's live run, remembering it
// when it ended in a terminal phase.
void endDownloadProgressRun(DownloadRunState& runs, std::int64_t jobId,
                            const std::shared_ptr<DownloadProgressEmitter>& emitter);

// The memory of ended runs; the caller holds mu.
void rememberTerminalProgressRunLocked(DownloadRunState& runs, std::int64_t jobId, std::string_view runToken,
                                       std::string_view phase);
// With a token: whether that run is remembered; without: whether any run of
// the job is.
bool hasTerminalProgressRunLocked(const DownloadRunState& runs, std::int64_t jobId, std::string_view runToken);

// Keeps the result of a run that has ended (the last 256) and wakes those
// waiting for it. Called before the run leaves the registry.
void rememberRunResult(DownloadRunState& runs, std::int64_t jobId, std::string_view runToken,
                       const DownloadResult& result);

// The answer of AwaitDownloadRun: the run's result, or `known` false when
// the back end has no such run (its call never reached the back end, or it
// ended too long ago to be remembered).
struct AwaitedDownloadRun {
  bool known = false;
  std::optional<DownloadResult> result;
};
template <>
struct WireRecord<AwaitedDownloadRun> {
  static constexpr std::string_view name = "AwaitedDownloadRun";
  static constexpr std::string_view about =
      "A run the page started before it was loaded again: its result, or unknown to the back end.";
  static constexpr WireErrors errors{"Ungültiger Download-Lauf"};
  static constexpr auto fields = std::tuple{
      wire::field("known", &AwaitedDownloadRun::known),
      wire::omitEmpty("result", &AwaitedDownloadRun::result),
  };
};

// The page's method for a run it started before it was loaded again (its
// web process ended): waits until the job's run with that token has ended
// and answers the run's result; answers at once, unknown, when that run is
// neither under way nor among the remembered ones.
AwaitedDownloadRun AwaitDownloadRun(DownloadRunState& runs, std::int64_t jobId, std::string runToken);

// Delivery: the progress sink first, then the page's "download-progress"
// event when someone listens (the application has a window). An event
// without job id is dropped.
void emitProgress(DownloadRunState& runs, const DownloadProgressEvent& event);

// Replaces the progress sink (an empty function removes it).
void setDownloadProgressSink(DownloadRunState& runs, std::function<void(const DownloadProgressEvent&)> sink);

}  // namespace kavrin
