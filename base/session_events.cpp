/*
 * Turns loosely filled session events into bounded ones and keeps the latest 50 in a ring behind a
 * mutex. A recorder builds an event from plain facts and hands it to the append functions, which
 * normalise it, stamp it and store it; a combination that validKind refuses stops there and leaves
 * the ring as it was. Builders may therefore fill in out-of-range values and rely on normalisation
 * to drop or clamp them. The lock is taken only inside store and snapshot; everything before that
 * works on local copies.
 */
#include "base/session_events.h"

#include <algorithm>
#include <mutex>

#include "base/version.h"

namespace kavrin {
namespace {

using Type = DiagnosticSessionEventType;
using Phase = DiagnosticSessionEventPhase;
using Outcome = DiagnosticSessionEventOutcome;

// Inclusive upper bound, 128 * 1024. A larger count is dropped together with its flag, not cut
// down to this value.
constexpr std::int64_t kMaxDiagnosticByteCount = 131'072;

bool succeededOrFailed(Outcome o) { return o == Outcome::succeeded || o == Outcome::failed; }

// A version code is kept only with its flag and within 1..999,999,999.
void keepVersionCode(bool has, std::int64_t code, bool& outHas, std::int64_t& outCode) {
  // On refusal the outputs are left untouched, so they must already hold false and 0, as those of
  // a fresh event do. A flagged code of 1,000,000,000 thus ends as no flag and code 0.
  if (has && code >= 1 && code <= kMaxVersionCode) {
    outHas = true;
    outCode = code;
  }
}

// Unlike a version code, a count out of range is kept at the nearest bound: 7 becomes 4 and -1
// becomes 0. Four is also the number of tool states that componentCheckSessionEvent counts.
std::int64_t clampCount(std::int64_t n) { return std::clamp<std::int64_t>(n, 0, 4); }

DiagnosticSessionEvent kindEvent(Type type, Phase phase, Outcome outcome) {
  DiagnosticSessionEvent e;
  e.type = type;
  e.phase = phase;
  e.outcome = outcome;
  return e;
}

// The code is copied even when it is 0 or negative; without the flag normalisation leaves it out,
// so such an event is stored with no target instead of being refused.
DiagnosticSessionEvent targetEvent(Phase phase, Outcome outcome, std::int64_t code) {
  auto e = kindEvent(Type::updateInstall, phase, outcome);
  e.hasTargetVersionCode = code > 0;
  e.targetVersionCode = code;
  return e;
}

}  // namespace

// The gate for everything that enters through the append functions. The codes may hold values
// outside their enums, so whatever is not listed is refused. A new type needs a case here, in
// typeLabel and, if it has fields of its own, in normalizeDiagnosticSessionEvent.
bool DiagnosticSessionEvent::validKind() const {
  switch (type) {
    case Type::app:
      return phase == Phase::startup && outcome == Outcome::started;
    case Type::componentCheck:
    case Type::updateCheck:
    case Type::supportSubmit:
      return phase == Phase::result && succeededOrFailed(outcome);
    case Type::updateInstall:
      if (phase == Phase::requested) return outcome == Outcome::requested;
      if (phase == Phase::launcherStart || phase == Phase::result) {
        return succeededOrFailed(outcome);
      }
      return false;
    case Type::diagnosticReport:
      if (phase == Phase::requested) return outcome == Outcome::requested;
      // A created report has no failed form: that combination is refused and leaves no event.
      if (phase == Phase::created) return outcome == Outcome::succeeded;
      return false;
    default:
      return false;
  }
}

// The label functions return views of string literals, which stay valid after the event is gone.
std::string_view DiagnosticSessionEvent::typeLabel() const {
  switch (type) {
    case Type::app:
      return "app";
    case Type::componentCheck:
      return "component-check";
    case Type::updateCheck:
      return "update-check";
    case Type::updateInstall:
      return "update-install";
    case Type::diagnosticReport:
      return "diagnostic-report";
    case Type::supportSubmit:
      return "support-submit";
    default:
      return "unknown";
  }
}

std::string_view DiagnosticSessionEvent::phaseLabel() const {
  switch (phase) {
    case Phase::startup:
      return "startup";
    case Phase::result:
      return "result";
    case Phase::requested:
      return "requested";
    case Phase::launcherStart:
      return "launcher-start";
    case Phase::created:
      return "created";
    default:
      return "unknown";
  }
}

std::string_view DiagnosticSessionEvent::outcomeLabel() const {
  switch (outcome) {
    case Outcome::requested:
      return "requested";
    case Outcome::started:
      return "started";
    case Outcome::succeeded:
      return "succeeded";
    case Outcome::failed:
      return "failed";
    default:
      return "unknown";
  }
}

std::optional<DiagnosticSessionEvent> normalizeDiagnosticSessionEvent(const DiagnosticSessionEvent& in) {
  if (!in.validKind()) return std::nullopt;
  // Starting from a fresh event means a field that no case below copies falls back to its default,
  // the time stamp included. A newly added field is lost until it is copied here.
  auto out = kindEvent(in.type, in.phase, in.outcome);
  switch (in.type) {
    case Type::componentCheck:
      out.componentsReady = in.componentsReady;
      out.missingComponentCount = clampCount(in.missingComponentCount);
      out.invalidComponentCount = clampCount(in.invalidComponentCount);
      break;
    case Type::updateCheck:
      keepVersionCode(in.hasCurrentVersionCode, in.currentVersionCode, out.hasCurrentVersionCode,
                      out.currentVersionCode);
      keepVersionCode(in.hasLatestVersionCode, in.latestVersionCode, out.hasLatestVersionCode, out.latestVersionCode);
      out.hasUpdateAvailable = in.hasUpdateAvailable;
      out.updateAvailable = in.updateAvailable;
      out.hasCritical = in.hasCritical;
      out.critical = in.critical;
      break;
    case Type::updateInstall:
      keepVersionCode(in.hasTargetVersionCode, in.targetVersionCode, out.hasTargetVersionCode, out.targetVersionCode);
      break;
    case Type::diagnosticReport:
      // A requested report is valid but keeps no size. Zero is a size that can be kept, so only
      // the flag tells it from an absent one.
      if (in.phase == Phase::created && in.hasDiagnosticByteCount && in.diagnosticByteCount >= 0 &&
          in.diagnosticByteCount <= kMaxDiagnosticByteCount) {
        out.hasDiagnosticByteCount = true;
        out.diagnosticByteCount = in.diagnosticByteCount;
      }
      break;
    case Type::supportSubmit:
      out.diagnosticRequested = in.diagnosticRequested;
      out.diagnosticAttached = in.diagnosticAttached;
      break;
    default:
      break;
  }
  return out;
}

void SessionJournal::store(const DiagnosticSessionEvent& event) {
  std::lock_guard lock(sessionEventMu);
  // While the ring fills, start_ stays 0 and events go to slots 0 to 49 in turn.
  if (count_ < kSessionEventRingSize) {
    ring_[(start_ + count_) % kSessionEventRingSize] = event;
    ++count_;
  } else {
    // When full, the oldest slot takes the newest event and start_ moves on. The 51st event
    // overwrites slot 0 and start_ becomes 1, so the second event is now the oldest; after slot 49
    // it wraps to 0.
    ring_[start_] = event;
    start_ = (start_ + 1) % kSessionEventRingSize;
  }
}

std::vector<DiagnosticSessionEvent> SessionJournal::snapshot() const {
  std::vector<DiagnosticSessionEvent> out;
  std::lock_guard lock(sessionEventMu);
  out.reserve(count_);
  // With start_ at 1 in a full ring this reads slots 1 to 49 and then slot 0, the newest.
  for (std::size_t i = 0; i < count_; ++i) out.push_back(ring_[(start_ + i) % kSessionEventRingSize]);
  return out;
}

bool appendDiagnosticSessionEvent(SessionJournal& journal, const DiagnosticSessionEvent& event) {
  return appendDiagnosticSessionEventAt(journal, std::nullopt, event);
}

bool appendDiagnosticSessionEventAt(SessionJournal& journal, std::optional<SessionEventTime> at,
                                    const DiagnosticSessionEvent& event) {
  // Normalising must come before stamping, because its result has an empty time.
  auto normalized = normalizeDiagnosticSessionEvent(event);
  if (!normalized) return false;
  // sys_time is UTC by definition, so a time taken in any zone is stored as
  // the same instant.
  normalized->timestamp =
      at ? *at : std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
  // Events stand in the order they are stored; a given time is not compared with those already in
  // the ring.
  journal.store(*normalized);
  return true;
}

std::vector<DiagnosticSessionEvent> diagnosticSessionEventsSnapshot(const SessionJournal& journal) {
  return journal.snapshot();
}

DiagnosticSessionEvent componentCheckSessionEvent(std::string_view backendState,
                                                  const std::array<std::string_view, 4>& toolStates) {
  // The back end alone decides the outcome: a missing tool is counted but does not turn a ready
  // check into a failed one.
  const bool ready = backendState == "ready";
  auto e = kindEvent(Type::componentCheck, Phase::result, ready ? Outcome::succeeded : Outcome::failed);
  e.componentsReady = ready;
  for (auto state : toolStates) {
    if (state == "found") continue;
    if (state == "missing") {
      ++e.missingComponentCount;
    } else {
      ++e.invalidComponentCount;
    }
  }
  return e;
}

void recordUpdateCheckResult(SessionJournal& journal, const UpdateCheckEventFacts& facts) {
  auto e = kindEvent(Type::updateCheck, Phase::result, facts.succeeded ? Outcome::succeeded : Outcome::failed);
  e.hasCurrentVersionCode = facts.currentCode > 0;
  e.currentVersionCode = facts.currentCode;
  // A failed check leaves these fields out even if the facts carry them. The two flags set to true
  // mark the answers as known, so "no update" differs from "not learned".
  if (facts.succeeded) {
    e.hasLatestVersionCode = facts.latestCode > 0;
    e.latestVersionCode = facts.latestCode;
    e.hasUpdateAvailable = true;
    e.updateAvailable = facts.updateAvailable;
    e.hasCritical = true;
    e.critical = facts.critical;
  }
  appendDiagnosticSessionEvent(journal, e);
}

void recordUpdateInstallRequested(SessionJournal& journal, std::int64_t targetVersionCode) {
  appendDiagnosticSessionEvent(journal, targetEvent(Phase::requested, Outcome::requested, targetVersionCode));
}

// A launcher that started is recorded as succeeded, not as Outcome::started, which validKind
// allows only for the app's startup.
void recordUpdateLauncherStartResult(SessionJournal& journal, std::int64_t targetVersionCode, bool started) {
  appendDiagnosticSessionEvent(
      journal, targetEvent(Phase::launcherStart, started ? Outcome::succeeded : Outcome::failed, targetVersionCode));
}

void recordUpdateInstallResult(SessionJournal& journal, std::int64_t targetVersionCode, bool succeeded) {
  appendDiagnosticSessionEvent(
      journal, targetEvent(Phase::result, succeeded ? Outcome::succeeded : Outcome::failed, targetVersionCode));
}

void recordSupportSubmitResult(SessionJournal& journal, bool succeeded, bool diagnosticRequested,
                               bool diagnosticAttached) {
  auto e = kindEvent(Type::supportSubmit, Phase::result, succeeded ? Outcome::succeeded : Outcome::failed);
  e.diagnosticRequested = diagnosticRequested;
  e.diagnosticAttached = diagnosticAttached;
  appendDiagnosticSessionEvent(journal, e);
}

}  // namespace kavrin
