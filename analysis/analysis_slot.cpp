#include "analysis/analysis_slot.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace kavrin {

namespace {
// Process-wide so that tokens stay unique across slots too; shared by slot
// registrations and analyses in flight.
std::atomic<std::uint64_t> nextAnalysisToken{1};

std::uint64_t newAnalysisToken() { return nextAnalysisToken.fetch_add(1, std::memory_order_relaxed); }
}  // namespace

std::uint64_t AnalysisSlot::registerAnalysis(std::function<void()> cancel) {
  const std::uint64_t token = newAnalysisToken();
  std::function<void()> replaced;
  {
    std::lock_guard lock(slotMu);
    if (analysis) replaced = std::move(analysis->cancel);
    analysis = RunningAnalysis{token, std::move(cancel)};
  }
  // The replaced holder's operation is destroyed here, outside the lock.
  return token;
}

void AnalysisSlot::releaseAnalysis(std::uint64_t token) {
  std::function<void()> released;
  {
    std::lock_guard lock(slotMu);
    if (!analysis || analysis->token != token) return;
    released = std::move(analysis->cancel);
    analysis.reset();
  }
}

bool AnalysisSlot::cancelRunningAnalysis() {
  std::vector<std::function<void()>> cancels;
  {
    std::lock_guard lock(slotMu);
    if (!analysis && analysesInFlight.empty()) return false;
    for (const auto& [id, cancel] : analysesInFlight) cancels.push_back(cancel);
    if (analysis) cancels.push_back(analysis->cancel);
  }
  for (const auto& cancel : cancels) {
    if (cancel) cancel();
  }
  return true;
}

std::uint64_t AnalysisSlot::enterInFlight(std::function<void()> cancel) {
  const std::uint64_t id = newAnalysisToken();
  std::lock_guard lock(slotMu);
  analysesInFlight.emplace(id, std::move(cancel));
  return id;
}

void AnalysisSlot::leaveInFlight(std::uint64_t id) {
  std::function<void()> released;
  std::lock_guard lock(slotMu);
  auto it = analysesInFlight.find(id);
  if (it == analysesInFlight.end()) return;
  released = std::move(it->second);
  analysesInFlight.erase(it);
}

AnalysisInFlight::AnalysisInFlight(AnalysisSlot& slot)
    : slot_(slot), token_(source_.token()), id_(slot.enterInFlight(source_.canceller())) {}

AnalysisInFlight::~AnalysisInFlight() { slot_.leaveInFlight(id_); }

}  // namespace kavrin
