#pragma once

// The run registry and the per-run progress emitter.
//
// Every event of a run passes its emitter: the run's phase only moves
// forward, the first terminal claim (a pause or cancel request, or the job's
// own end) has the last word, and the job's result is settled by it. The
// download runs know the live run of each job and remember the last 256
// runs that ended (DownloadRuns, whose registry methods are defined here).
//
// Lock order: an emitter's lock before the runs' lock (see
// download/download_runs.h). Events are delivered, and a claim's hook runs,
// under the emitter's lock.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "download/download_runs.h"
#include "download/progress_events.h"
#include "media/request_records.h"

namespace kavrin {

inline constexpr std::size_t kRememberedTerminalRuns = 256;

class DownloadProgressEmitter {
 public:
  DownloadProgressEmitter(DownloadRuns* runs, std::int64_t jobId, std::string runToken);
  DownloadProgressEmitter(const DownloadProgressEmitter&) = delete;
  DownloadProgressEmitter& operator=(const DownloadProgressEmitter&) = delete;

  std::int64_t jobId() const { return jobId_; }
  const std::string& runToken() const { return runToken_; }

  // Passes an event through the phase gate and delivers it (with this run's
  // job id and token) when the gate accepts it.
  void emit(DownloadProgressEvent event, ProgressDelivery delivery = ProgressDelivery::now);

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

  // The run's phase when it is terminal, as its word (the memory of ended
  // runs keeps words), else "".
  std::string terminalPhase() const;

 private:
  // Gate and delivery; the caller holds mu_.
  void deliverLocked(DownloadProgressEvent& event, ProgressDelivery delivery = ProgressDelivery::now);

  DownloadRuns* runs_;
  const std::int64_t jobId_;
  const std::string runToken_;
  mutable std::mutex mu_;
  std::optional<DownloadPhase> phase_;  // the last phase the run accepted
  bool finishing_ = false;
};

// The terminal phase of an emitter that may be absent ("" then).
std::string terminalPhaseOf(const std::shared_ptr<DownloadProgressEmitter>& emitter);

// "backend-<job id>-<Unix time in ns>", the token of a run the page sent none for.
std::string generatedRunToken(std::int64_t jobId);

// The answer of AwaitDownloadRun (a method of DownloadRuns): the run's
// result, or `known` false when the back end has no such run (its call never
// reached the back end, or it ended too long ago to be remembered).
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

}  // namespace kavrin
