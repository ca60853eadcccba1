/*
 * Keeps the cancel operations of the slot's holder and of the analyses in flight, guarded by one
 * mutex. Starting work stores an operation under a fresh number and ending it removes that entry.
 * A cancel copies the operations under the lock and calls them after it, leaving the entries for
 * their owners to remove.
 */
#include "analysis/analysis_slot.h"

#include <atomic>
#include <mutex>
#include <vector>


namespace kavrin {

namespace {
// Process-wide so that tokens stay unique across slot states too; shared by
// slot registrations and analyses in flight.
std::atomic<std::uint64_t> nextAnalysisToken{1};

// Relaxed order is enough because only uniqueness matters. Counting from 1 leaves 0 free to mark a
// registration as released.
std::uint64_t newAnalysisToken() { return nextAnalysisToken.fetch_add(1, std::memory_order_relaxed); }
}  // namespace

std::uint64_t registerAnalysis(AnalysisSlotState& slot, std::function<void()> cancel) {
  const std::uint64_t token = newAnalysisToken();
  std::function<void()> replaced;
  {
    std::lock_guard lock(slot.slotMu);
    if (slot.analysis) replaced = std::move(slot.analysis->cancel);
    slot.analysis = RunningAnalysis{token, std::move(cancel)};
  }
  // The replaced holder's operation is destroyed here, outside the lock.
  return token;
}

void releaseAnalysis(AnalysisSlotState& slot, std::uint64_t token) {
  std::function<void()> released;
  {
    std::lock_guard lock(slot.slotMu);
    if (!slot.analysis || slot.analysis->token != token) return;
    released = std::move(slot.analysis->cancel);
    slot.analysis.reset();
  }
}

bool cancelRunningAnalysis(AnalysisSlotState& slot) {
  std::vector<std::function<void()>> cancels;
  {
    std::lock_guard lock(slot.slotMu);
    if (!slot.analysis && slot.analysesInFlight.empty()) return false;
    // Copied, not moved: the owners keep their entries, and an operation that releases its own
    // registration cannot disturb the loop below.
    for (const auto& [id, cancel] : slot.analysesInFlight) cancels.push_back(cancel);
    if (slot.analysis) cancels.push_back(slot.analysis->cancel);
  }
  for (const auto& cancel : cancels) {
    if (cancel) cancel();
  }
  return true;
}

AnalysisInFlight::AnalysisInFlight(AnalysisSlotState& slot)
    : slot_(slot), token_(source_.token()), id_(newAnalysisToken()) {
  std::lock_guard lock(slot_.slotMu);
  slot_.analysesInFlight.emplace(id_, source_.canceller());
}

AnalysisInFlight::~AnalysisInFlight() {
  // Declared before the lock and therefore destroyed after it, so the operation's captures are not
  // torn down while slotMu is held.
  std::function<void()> released;
  std::lock_guard lock(slot_.slotMu);
  auto it = slot_.analysesInFlight.find(id_);
  if (it == slot_.analysesInFlight.end()) return;
  released = std::move(it->second);
  slot_.analysesInFlight.erase(it);
}

}  // namespace kavrin
