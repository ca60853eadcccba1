/*
 * Carries a download run from registration to its remembered end. beginDownloadProgressRun
 * registers an emitter under the job id; emit and claimTerminal move its phase and pass accepted
 * events through emitProgress to the sink and the page. settleResult reconciles the job's result
 * with that phase, and endDownloadProgressRun takes the emitter out and records how it ended.
 * rememberRunResult stores the result separately, and AwaitDownloadRun blocks on runEnded until it
 * can read that result or the run is no longer under way.
 */
#include "download/progress_runs.h"

#include <algorithm>
#include <chrono>
#include <shared_mutex>

#include <fmt/format.h>

#include "download/staging.h"
#include "text/unicode_text.h"

namespace kavrin {

DownloadProgressEmitter::DownloadProgressEmitter(DownloadRuns* runs, std::int64_t jobId, std::string runToken)
    : runs_(runs), jobId_(jobId), runToken_(std::move(runToken)) {}

void DownloadProgressEmitter::deliverLocked(DownloadProgressEvent& event, ProgressDelivery delivery) {
  event.jobId = jobId_;
  event.runToken = runToken_;
  runs_->emitProgress(event, delivery);
}

void DownloadProgressEmitter::emit(DownloadProgressEvent event, ProgressDelivery delivery) {
  if (runs_ == nullptr || jobId_ == 0) return;
  std::lock_guard lock(mu_);
  const std::optional<DownloadPhase> phase = event.phase;
  // Once the run has ended, only further events of that same phase pass. An event without a phase
  // is dropped as well, since an empty optional differs from the ended phase.
  if (isTerminalDownloadPhase(phase_) && phase != phase_) return;
  // Output read late must not pull the run back: a downloading event after post-processing began
  // is dropped, while one without a phase still goes out.
  if (phase_ == DownloadPhase::postprocessing &&
      (phase == DownloadPhase::preparing || phase == DownloadPhase::downloading)) {
    return;
  }
  if (phase) phase_ = phase;
  // Delivery stays under mu_, so events leave in the order their phases were accepted. The mutex
  // is not recursive: a sink that calls back into this emitter's locking methods would deadlock.
  deliverLocked(event, delivery);
}

bool DownloadProgressEmitter::claimTerminal(const std::function<void()>& hook, DownloadProgressEvent event) {
  if (runs_ == nullptr || jobId_ == 0) return false;
  const std::optional<DownloadPhase> phase = event.phase;
  if (!isTerminalDownloadPhase(phase)) return false;
  std::lock_guard lock(mu_);
  if (isTerminalDownloadPhase(phase_)) return false;  // a run ends exactly once
  if (finishing_) return false;  // its media is being published: it ends as the job decides
  // The phase is set before the hook runs and mu_ is held throughout, so no other event of this
  // run can slip in between the hook's work and the terminal event. The hook must not call this
  // emitter's locking methods.
  phase_ = phase;
  if (hook) hook();
  deliverLocked(event);
  return true;
}

bool DownloadProgressEmitter::beginFinishing() {
  std::lock_guard lock(mu_);
  if (isTerminalDownloadPhase(phase_)) return false;
  // claimTerminal checks this flag under the same lock, so either the stop or the publishing wins.
  // emit and settleResult do not look at it and can still end the run.
  finishing_ = true;
  return true;
}

bool DownloadProgressEmitter::completesOnItsOwn() const {
  std::lock_guard lock(mu_);
  if (isTerminalDownloadPhase(phase_)) return false;
  return finishing_ || phase_ == DownloadPhase::postprocessing;
}

namespace {

// The terminal phase a job's own result gives its run.
DownloadPhase settledPhase(DownloadOutcome outcome, bool failedCall) {
  switch (outcome) {
    case DownloadOutcome::paused:
      return DownloadPhase::paused;
    case DownloadOutcome::canceled:
      return DownloadPhase::canceled;
    case DownloadOutcome::completed:
    case DownloadOutcome::skipped:
      return failedCall ? DownloadPhase::failed : DownloadPhase::finished;
    case DownloadOutcome::failed:
      break;
  }
  return DownloadPhase::failed;
}

}  // namespace

DownloadProgressEmitter::Settled DownloadProgressEmitter::settleResult(DownloadResult result,
                                                                       std::optional<Error> error) {
  std::lock_guard lock(mu_);
  // A stop that was claimed first outranks the job's result: if a paused run's job reports
  // completed, the caller gets outcome paused with canceled true. Of the job's own result only the
  // output folder survives, and its error is dropped.
  if (phase_ == DownloadPhase::paused || phase_ == DownloadPhase::canceled) {
    const bool paused = phase_ == DownloadPhase::paused;
    DownloadResult stopped;
    stopped.canceled = true;
    stopped.message = paused ? "Download pausiert." : "Download abgebrochen.";
    stopped.outputDir = std::move(result.outputDir);
    stopped.outcome = paused ? DownloadOutcome::paused : DownloadOutcome::canceled;
    return {std::move(stopped), std::nullopt};
  }
  // An end already reached is kept. Otherwise the result sets the phase here without sending an
  // event, so endDownloadProgressRun finds a terminal phase to remember.
  if (phase_ != DownloadPhase::failed && phase_ != DownloadPhase::finished) {
    phase_ = settledPhase(result.outcome, error.has_value());
  }
  return {std::move(result), std::move(error)};
}

std::string DownloadProgressEmitter::terminalPhase() const {
  std::lock_guard lock(mu_);
  return isTerminalDownloadPhase(phase_) ? std::string(wireWord(*phase_)) : std::string();
}

std::string terminalPhaseOf(const std::shared_ptr<DownloadProgressEmitter>& emitter) {
  return emitter ? emitter->terminalPhase() : std::string();
}

std::string generatedRunToken(std::int64_t jobId) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return fmt::format("backend-{}-{}", jobId, std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
}

DownloadRuns::DownloadRuns(const EventEmitter& events) : runEvents(events) {}

DownloadRuns::~DownloadRuns() = default;

// Removes a key's map entry and its first place in the order list.
void DownloadRuns::forgetTerminalRunLocked(const DownloadProgressRunKey& key) {
  if (terminalProgressRuns.erase(key) == 0) return;
  auto& order = terminalProgressRunOrder;
  if (auto it = std::find(order.begin(), order.end(), key); it != order.end()) order.erase(it);
}

std::shared_ptr<DownloadProgressEmitter> DownloadRuns::beginDownloadProgressRun(std::int64_t jobId,
                                                                                std::string_view runToken) {
  std::string token(trimView(runToken));
  if (token.empty()) token = generatedRunToken(jobId);
  auto emitter = std::make_shared<DownloadProgressEmitter>(this, jobId, token);
  if (jobId == 0) return emitter;
  std::lock_guard lock(mu);
  progressRuns[jobId] = emitter;
  // A token used again must not still read as ended while its new run is live.
  forgetTerminalRunLocked({jobId, token});
  return emitter;
}

void DownloadRuns::endDownloadProgressRun(std::int64_t jobId, const std::shared_ptr<DownloadProgressEmitter>& emitter) {
  if (jobId == 0 || !emitter) return;
  // Read before mu: the emitter's lock is never taken under mu.
  const std::string terminal = emitter->terminalPhase();
  {
    std::lock_guard lock(mu);
    auto it = progressRuns.find(jobId);
    // If run B has replaced run A for job 7, A's late end finds B here and leaves it registered.
    if (it == progressRuns.end() || it->second != emitter) return;
    progressRuns.erase(it);
    if (!terminal.empty()) rememberTerminalProgressRunLocked(jobId, emitter->runToken(), terminal);
  }
  // Whoever waits for the run (AwaitDownloadRun) sees it leave.
  runEnded.notify_all();
}

void DownloadRuns::rememberTerminalProgressRunLocked(std::int64_t jobId, std::string_view runToken,
                                                     std::string_view phase) {
  if (jobId == 0 || !isTerminalDownloadPhase(phase)) return;
  DownloadProgressRunKey key{jobId, std::string(trimView(runToken))};
  // Forgetting first moves a repeated key to the back and keeps it in the list once, so the
  // eviction below removes the oldest entries: the 257th key pushes out the first.
  forgetTerminalRunLocked(key);
  terminalProgressRuns[key] = std::string(phase);
  terminalProgressRunOrder.push_back(key);
  while (terminalProgressRunOrder.size() > kRememberedTerminalRuns) {
    terminalProgressRuns.erase(terminalProgressRunOrder.front());
    terminalProgressRunOrder.pop_front();
  }
}

void DownloadRuns::rememberRunResult(std::int64_t jobId, std::string_view runToken, const DownloadResult& result) {
  if (jobId == 0) return;
  DownloadProgressRunKey key{jobId, std::string(trimView(runToken))};
  {
    std::lock_guard lock(mu);
    auto& order = endedRunResultOrder;
    if (endedRunResults.erase(key) > 0) {
      if (auto it = std::find(order.begin(), order.end(), key); it != order.end()) order.erase(it);
    }
    endedRunResults[key] = toJson(result);
    order.push_back(key);
    while (order.size() > kRememberedTerminalRuns) {
      endedRunResults.erase(order.front());
      order.pop_front();
    }
  }
  runEnded.notify_all();
}

// Whether the job's run with this token is under way: registered, or still
// holding the staging folder it took before it registered.
bool DownloadRuns::runUnderWayLocked(const DownloadProgressRunKey& key) const {
  if (auto live = progressRuns.find(key.jobId); live != progressRuns.end()) {
    if (live->second && live->second->runToken() == key.runToken) return true;
  }
  if (auto staging = downloadStaging.find(key.jobId); staging != downloadStaging.end()) {
    return staging->second && staging->second->active && staging->second->runToken == key.runToken;
  }
  return false;
}

AwaitedDownloadRun DownloadRuns::AwaitDownloadRun(std::int64_t jobId, std::string runToken) {
  const DownloadProgressRunKey key{jobId, std::string(trimView(runToken))};
  if (key.jobId == 0 || key.runToken.empty()) return {};
  Json ended;
  {
    std::unique_lock lock(mu);
    // The predicate is checked under mu, and a waiter looks again when runEnded is notified. The
    // result has to be stored before the run stops counting as under way, or the waiter can wake
    // and answer unknown.
    runEnded.wait(lock, [&] { return endedRunResults.contains(key) || !runUnderWayLocked(key); });
    auto found = endedRunResults.find(key);
    if (found == endedRunResults.end()) return {};
    ended = found->second;
  }
  auto result = recordFromJson<DownloadResult>(ended);
  if (!result) return {};
  return {.known = true, .result = std::move(*result)};
}

bool DownloadRuns::hasTerminalProgressRunLocked(std::int64_t jobId, std::string_view runToken) const {
  const std::string token(trimView(runToken));
  if (!token.empty()) return terminalProgressRuns.contains({jobId, token});
  // Keys sort by job id first: the job's runs are one range.
  auto it = terminalProgressRuns.lower_bound({jobId, std::string()});
  // For job 7 with no token, lower_bound lands on that job's first key if it has one; otherwise it
  // may land on job 8, which the id check rejects.
  return it != terminalProgressRuns.end() && it->first.jobId == jobId;
}

void DownloadRuns::emitProgress(const DownloadProgressEvent& event, ProgressDelivery delivery) {
  if (event.jobId == 0) return;
  std::function<void(const DownloadProgressEvent&)> sink;
  {
    std::shared_lock lock(progressSinkMu);
    // Copied so the sink runs without this lock: it may replace itself through
    // setDownloadProgressSink, and a sink just replaced can still get an event in progress.
    sink = progressSink;
  }
  if (sink) sink(event);
  if (!runEvents.listening()) return;
  if (delivery == ProgressDelivery::passing) {
    runEvents.emitPassingEventText(kDownloadProgressEventName, fmt::format("download-progress:{}", event.jobId),
                                   toJsonText(event));
  } else {
    runEvents.emitEventText(kDownloadProgressEventName, toJsonText(event));
  }
}

void DownloadRuns::setDownloadProgressSink(std::function<void(const DownloadProgressEvent&)> sink) {
  std::unique_lock lock(progressSinkMu);
  progressSink = std::move(sink);
}

}  // namespace kavrin
