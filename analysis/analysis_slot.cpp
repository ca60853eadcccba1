#include "analysis/analysis_slot.h"

#include <atomic>
#include <mutex>

#include "shell/app.h"

namespace kavrin {

namespace {
// Process-wide so that tokens stay unique across App objects too.
std::atomic<std::uint64_t> nextAnalysisToken{1};
}  // namespace

std::uint64_t registerAnalysis(App& app, std::function<void()> cancel) {
  std::uint64_t token = nextAnalysisToken.fetch_add(1, std::memory_order_relaxed);
  std::function<void()> replaced;
  {
    std::lock_guard lock(app.mu);
    if (app.analysis) replaced = std::move(app.analysis->cancel);
    app.analysis = RunningAnalysis{token, std::move(cancel)};
  }
  // The replaced holder's operation is destroyed here, outside the lock.
  return token;
}

void releaseAnalysis(App& app, std::uint64_t token) {
  std::function<void()> released;
  {
    std::lock_guard lock(app.mu);
    if (!app.analysis || app.analysis->token != token) return;
    released = std::move(app.analysis->cancel);
    app.analysis.reset();
  }
}

bool analysisWasCanceled(App& app) {
  std::lock_guard lock(app.mu);
  return app.analysisCanceled;
}

void resetAnalysisCancellation(App& app) {
  std::lock_guard lock(app.mu);
  app.analysisCanceled = false;
}

bool cancelRunningAnalysis(App& app) {
  std::function<void()> cancel;
  {
    std::lock_guard lock(app.mu);
    if (!app.analysis) return false;
    app.analysisCanceled = true;
    cancel = app.analysis->cancel;
  }
  if (cancel) cancel();
  return true;
}

}  // namespace kavrin
