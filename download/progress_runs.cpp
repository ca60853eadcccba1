#include "download/progress_runs.h"

#include <algorithm>
#include <chrono>
#include <shared_mutex>

#include <fmt/format.h>

#include "download/staging.h"
#include "text/unicode_text.h"

namespace kavrin {

DownloadProgressEmitter::DownloadProgressEmitter(DownloadRunState* runs, std::int64_t jobId, std::string runToken)
    : runs_(runs), jobId_(jobId), runToken_(std::move(runToken)) {}

void DownloadProgressEmitter::deliverLocked(DownloadProgressEvent& event) {
  event.jobId = jobId_;
  event.runToken = runToken_;
  emitProgress(*runs_, event);
}

void DownloadProgressEmitter::emit(DownloadProgressEvent event) {
  if (runs_ == nullptr || jobId_ == 0) return;
  std::lock_guard lock(mu_);
  const std::string phase(trimView(event.phase));
  if (isTerminalDownloadPhase(phase_) && phase != phase_) return;
  if (phase_ == kPhasePostprocessing && (phase == kPhasePreparing || phase == kPhaseDownloading)) return;
  if (!phase.empty()) phase_ = phase;
  deliverLocked(event);
}

bool DownloadProgressEmitter::claimTerminal(const std::function<void()>& hook, DownloadProgressEvent event) {
  if (runs_ == nullptr || jobId_ == 0) return false;
  const std::string phase(trimView(event.phase));
  if (!isTerminalDownloadPhase(phase)) return false;
  std::lock_guard lock(mu_);
  if (isTerminalDownloadPhase(phase_)) return false;  // a run ends exactly once
  if (finishing_) return false;  // its media is being published: it ends as the job decides
  phase_ = phase;
  if (hook) hook();
  deliverLocked(event);
  return true;
}

bool DownloadProgressEmitter::beginFinishing() {
  std::lock_guard lock(mu_);
  if (isTerminalDownloadPhase(phase_)) return false;
  finishing_ = true;
  return true;
}

bool DownloadProgressEmitter::completesOnItsOwn() const {
  std::lock_guard lock(mu_);
  if (isTerminalDownloadPhase(phase_)) return false;
  return finishing_ || phase_ == kPhasePostprocessing;
}

DownloadProgressEmitter::Settled DownloadProgressEmitter::settleResult(DownloadResult result,
                                                                       std::optional<Error> error) {
  std::lock_guard lock(mu_);
  if (phase_ == kPhasePaused || phase_ == kPhaseCanceled) {
    DownloadResult stopped;
    stopped.canceled = true;
    stopped.message = phase_ == kPhasePaused ? "Download pausiert." : "Download abgebrochen.";
    stopped.outputDir = std::move(result.outputDir);
    return {std::move(stopped), std::nullopt};
  }
  if (phase_ != kPhaseFailed && phase_ != kPhaseFinished) {
    if (result.canceled) {
      phase_ = toLowerText(result.message).find("paus") != std::string::npos ? kPhasePaused : kPhaseCanceled;
    } else if (result.success && !error) {
      phase_ = kPhaseFinished;
    } else {
      phase_ = kPhaseFailed;
    }
  }
  return {std::move(result), std::move(error)};
}

std::string DownloadProgressEmitter::terminalPhase() const {
  std::lock_guard lock(mu_);
  return isTerminalDownloadPhase(phase_) ? phase_ : std::string();
}

std::string terminalPhaseOf(const std::shared_ptr<DownloadProgressEmitter>& emitter) {
  return emitter ? emitter->terminalPhase() : std::string();
}

std::string generatedRunToken(std::int64_t jobId) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return fmt::format("backend-{}-{}", jobId, std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
}

namespace {

// Removes a key's map entry and its first place in the order list.
void forgetTerminalRunLocked(DownloadRunState& runs, const DownloadProgressRunKey& key) {
  if (runs.terminalProgressRuns.erase(key) == 0) return;
  auto& order = runs.terminalProgressRunOrder;
  if (auto it = std::find(order.begin(), order.end(), key); it != order.end()) order.erase(it);
}

}  // namespace

std::shared_ptr<DownloadProgressEmitter> beginDownloadProgressRun(DownloadRunState& runs, std::int64_t jobId,
                                                                  std::string_view runToken) {
  std::string token(trimView(runToken));
  if (token.empty()) token = generatedRunToken(jobId);
  auto emitter = std::make_shared<DownloadProgressEmitter>(&runs, jobId, token);
  if (jobId == 0) return emitter;
  std::lock_guard lock(runs.mu);
  runs.progressRuns[jobId] = emitter;
  forgetTerminalRunLocked(runs, {jobId, token});
  return emitter;
}

void endDownloadProgressRun(DownloadRunState& runs, std::int64_t jobId,
                            const std::shared_ptr<DownloadProgressEmitter>& emitter) {
  if (jobId == 0 || !emitter) return;
  // Read before mu: the emitter's lock is never taken under mu.
  const std::string terminal = emitter->terminalPhase();
  std::lock_guard lock(runs.mu);
  auto it = runs.progressRuns.find(jobId);
  if (it == runs.progressRuns.end() || it->second != emitter) return;
  runs.progressRuns.erase(it);
  if (!terminal.empty()) rememberTerminalProgressRunLocked(runs, jobId, emitter->runToken(), terminal);
}

void rememberTerminalProgressRunLocked(DownloadRunState& runs, std::int64_t jobId, std::string_view runToken,
                                       std::string_view phase) {
  if (jobId == 0 || !isTerminalDownloadPhase(phase)) return;
  DownloadProgressRunKey key{jobId, std::string(trimView(runToken))};
  forgetTerminalRunLocked(runs, key);
  runs.terminalProgressRuns[key] = std::string(phase);
  runs.terminalProgressRunOrder.push_back(key);
  while (runs.terminalProgressRunOrder.size() > kRememberedTerminalRuns) {
    runs.terminalProgressRuns.erase(runs.terminalProgressRunOrder.front());
    runs.terminalProgressRunOrder.pop_front();
  }
}

void rememberRunResult(DownloadRunState& runs, std::int64_t jobId, std::string_view runToken,
                       const DownloadResult& result) {
  if (jobId == 0) return;
  DownloadProgressRunKey key{jobId, std::string(trimView(runToken))};
  {
    std::lock_guard lock(runs.mu);
    auto& order = runs.endedRunResultOrder;
    if (runs.endedRunResults.erase(key) > 0) {
      if (auto it = std::find(order.begin(), order.end(), key); it != order.end()) order.erase(it);
    }
    runs.endedRunResults[key] = toJson(result);
    order.push_back(key);
    while (order.size() > kRememberedTerminalRuns) {
      runs.endedRunResults.erase(order.front());
      order.pop_front();
    }
  }
  runs.runEnded.notify_all();
}

namespace {

// Whether the job's run with this token is under way: registered, or still
// holding the staging folder it took before it registered.
bool runUnderWayLocked(const DownloadRunState& runs, const DownloadProgressRunKey& key) {
  if (auto live = runs.progressRuns.find(key.jobId); live != runs.progressRuns.end()) {
    if (live->second && live->second->runToken() == key.runToken) return true;
  }
  if (auto staging = runs.downloadStaging.find(key.jobId); staging != runs.downloadStaging.end()) {
    return staging->second && staging->second->active && staging->second->runToken == key.runToken;
  }
  return false;
}

}  // namespace

AwaitedDownloadRun AwaitDownloadRun(DownloadRunState& runs, std::int64_t jobId, std::string runToken) {
  const DownloadProgressRunKey key{jobId, std::string(trimView(runToken))};
  if (key.jobId == 0 || key.runToken.empty()) return {};
  Json ended;
  {
    std::unique_lock lock(runs.mu);
    runs.runEnded.wait(lock, [&] { return runs.endedRunResults.contains(key) || !runUnderWayLocked(runs, key); });
    auto found = runs.endedRunResults.find(key);
    if (found == runs.endedRunResults.end()) return {};
    ended = found->second;
  }
  auto result = recordFromJson<DownloadResult>(ended);
  if (!result) return {};
  return {.known = true, .result = std::move(*result)};
}

bool hasTerminalProgressRunLocked(const DownloadRunState& runs, std::int64_t jobId, std::string_view runToken) {
  const std::string token(trimView(runToken));
  if (!token.empty()) return runs.terminalProgressRuns.contains({jobId, token});
  // Keys sort by job id first: the job's runs are one range.
  auto it = runs.terminalProgressRuns.lower_bound({jobId, std::string()});
  return it != runs.terminalProgressRuns.end() && it->first.jobId == jobId;
}

void emitProgress(DownloadRunState& runs, const DownloadProgressEvent& event) {
  if (event.jobId == 0) return;
  std::function<void(const DownloadProgressEvent&)> sink;
  {
    std::shared_lock lock(runs.progressSinkMu);
    sink = runs.progressSink;
  }
  if (sink) sink(event);
  if (runs.runEvents.listening()) runs.runEvents.emitEventText(kDownloadProgressEventName, toJsonText(event));
}

void setDownloadProgressSink(DownloadRunState& runs, std::function<void(const DownloadProgressEvent&)> sink) {
  std::unique_lock lock(runs.progressSinkMu);
  runs.progressSink = std::move(sink);
}

}  // namespace kavrin
