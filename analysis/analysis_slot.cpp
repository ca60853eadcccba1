#include "analysis/analysis_slot.h"

#include <atomic>
#include <mutex>
#include <vector>

#include "shell/app.h"

namespace kavrin {

namespace {
// Process-wide so that tokens stay unique across App objects too; shared by
// slot registrations and analyses in flight.
std::atomic<std::uint64_t> nextAnalysisToken{1};

std::uint64_t newAnalysisToken() { return nextAnalysisToken.fetch_add(1, std::memory_order_relaxed); }
}  // namespace

std::uint64_t registerAnalysis(App& app, std::function<void()> cancel) {
  const std::uint64_t token = newAnalysisToken();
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

bool cancelRunningAnalysis(App& app) {
  std::vector<std::function<void()>> cancels;
  {
    std::lock_guard lock(app.mu);
    if (!app.analysis && app.analysesInFlight.empty()) return false;
    for (const auto& [id, cancel] : app.analysesInFlight) cancels.push_back(cancel);
    if (app.analysis) cancels.push_back(app.analysis->cancel);
  }
  for (const auto& cancel : cancels) {
    if (cancel) cancel();
  }
  return true;
}

bool analysisTokenCanceled(const CancelToken& token) { return token.reason() == CancelReason::Canceled; }

AnalysisInFlight::AnalysisInFlight(App& app)
    : app_(app), token_(source_.token()), id_(newAnalysisToken()) {
  std::lock_guard lock(app_.mu);
  app_.analysesInFlight.emplace(id_, source_.canceller());
}

AnalysisInFlight::~AnalysisInFlight() {
  std::function<void()> released;
  std::lock_guard lock(app_.mu);
  auto it = app_.analysesInFlight.find(id_);
  if (it == app_.analysesInFlight.end()) return;
  released = std::move(it->second);
  app_.analysesInFlight.erase(it);
}

}  // namespace kavrin
