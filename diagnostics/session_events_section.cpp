/*
 * Writes the report's list of session events from the recorded ring, or from the component checks
 * when the ring has nothing usable. Ring events are validated and normalised first; only if none
 * is left are events built from the first and the latest snapshot. Both ways yield events that
 * carry a time, which the writer relies on when it prints them. The list is then cut to its newest
 * entries and each one becomes a single line, with the fields that belong to its type at the end.
 */
#include "diagnostics/session_events_section.h"

#include <fmt/format.h>

#include "base/session_events.h"
#include "text/diagnostic_text.h"
#include "text/unicode_text.h"

namespace kavrin {
namespace {

using Type = DiagnosticSessionEventType;

constexpr std::size_t kMaxListed = kSessionEventRingSize;

// A snapshot's time as a stamp, when it parses and fits the event clock.
std::optional<SessionEventTime> snapshotTime(const ComponentCheckSnapshot& snapshot) {
  // Trimming serves only the test for an empty time. The text is parsed as it stands, so a blank
  // in front of a valid time is left to the parser.
  if (trimView(snapshot.checkedAtUTC).empty()) return std::nullopt;
  auto instant = parseDiagnosticRFC3339(snapshot.checkedAtUTC);
  if (!instant) return std::nullopt;
  // Nanosecond stamps reach from 1677 to 2262.
  using std::chrono::seconds;
  // A signed 64-bit nanosecond count ends near 9.22e9 seconds. Stopping at 9.0e9, about 285 years
  // either side of 1970, keeps the multiplication below from overflowing and leaves room for the
  // added fraction.
  constexpr std::int64_t kLimit = 9'000'000'000LL;
  const std::int64_t secs = instant->seconds.time_since_epoch().count();
  if (secs < -kLimit || secs > kLimit) return std::nullopt;
  return SessionEventTime(std::chrono::duration_cast<std::chrono::nanoseconds>(seconds(secs)) +
                          std::chrono::nanoseconds(instant->nanos));
}

}  // namespace

std::vector<DiagnosticSessionEvent> validatedDiagnosticSessionEvents(
    const std::vector<DiagnosticSessionEvent>& events) {
  std::vector<DiagnosticSessionEvent> out;
  out.reserve(events.size());
  for (const auto& event : events) {
    // The writer dereferences the time without asking, so an event without one must not get
    // through.
    if (!event.timestamp) continue;
    auto normalized = normalizeDiagnosticSessionEvent(event);
    if (!normalized) continue;
    // The original time is put back after normalising, so the listed stamp is the recorded one
    // whatever the normalised copy holds.
    normalized->timestamp = event.timestamp;
    out.push_back(*normalized);
  }
  return out;
}

std::vector<DiagnosticSessionEvent> componentSnapshotFallbackEvents(
    const std::optional<ComponentCheckSnapshot>& first, const std::optional<ComponentCheckSnapshot>& latest) {
  std::vector<DiagnosticSessionEvent> out;
  for (const auto* snapshot : {&first, &latest}) {
    if (!*snapshot) continue;
    auto at = snapshotTime(**snapshot);
    if (!at) continue;
    // Instants are compared, not texts, so the same moment written with two offsets is listed once
    // and the first snapshot wins. If the first was skipped, the list is still empty and the
    // latest is kept.
    if (!out.empty() && out.back().timestamp == at) continue;
    const auto& r = (*snapshot)->result;
    // The backend's state is passed apart from the four tools' states. The built event goes
    // through the same normalisation as a ring event.
    auto event = normalizeDiagnosticSessionEvent(componentCheckSessionEvent(
        wireWord(r.backend.state),
        {wireWord(r.ytDlp.state), wireWord(r.ffmpeg.state), wireWord(r.ffprobe.state), wireWord(r.deno.state)}));
    if (!event) continue;
    event->timestamp = at;
    out.push_back(*event);
  }
  return out;
}

void writeDiagnosticSessionEventFields(std::string& out, const DiagnosticSessionEvent& e) {
  switch (e.type) {
    case Type::componentCheck:
      out += fmt::format(" components_ready={} missing_count={} invalid_count={}", e.componentsReady,
                         e.missingComponentCount, e.invalidComponentCount);
      break;
    case Type::updateCheck:
      // The has-flags separate an unknown value from a real 0 or false; a field that is not set is
      // left out entirely.
      if (e.hasCurrentVersionCode) out += fmt::format(" current_version_code={}", e.currentVersionCode);
      if (e.hasLatestVersionCode) out += fmt::format(" latest_version_code={}", e.latestVersionCode);
      if (e.hasUpdateAvailable) out += fmt::format(" update_available={}", e.updateAvailable);
      if (e.hasCritical) out += fmt::format(" critical={}", e.critical);
      break;
    case Type::updateInstall:
      if (e.hasTargetVersionCode) out += fmt::format(" target_version_code={}", e.targetVersionCode);
      break;
    case Type::diagnosticReport:
      if (e.hasDiagnosticByteCount) out += fmt::format(" byte_count={}", e.diagnosticByteCount);
      break;
    case Type::supportSubmit:
      out +=
          fmt::format(" diagnostic_requested={} diagnostic_attached={}", e.diagnosticRequested, e.diagnosticAttached);
      break;
    default:
      break;
  }
}

void writeRelevantDiagnosticEvents(std::string& out, const std::vector<DiagnosticSessionEvent>& events,
                                   const std::optional<ComponentCheckSnapshot>& first,
                                   const std::optional<ComponentCheckSnapshot>& latest) {
  auto listed = validatedDiagnosticSessionEvents(events);
  std::string_view source = "session-ring";
  if (listed.empty()) {
    listed = componentSnapshotFallbackEvents(first, latest);
    source = "component-snapshot-fallback";
  }
  // The oldest events are at the front, so they go first: of 60 entries the first 10 are erased.
  // The count below and the event numbers refer to what is left.
  if (listed.size() > kMaxListed) listed.erase(listed.begin(), listed.end() - kMaxListed);

  out += "\n[RELEVANT SESSION EVENTS]\n";
  out += fmt::format("Recorded privacy-safe events: {} (maximum {})\n", listed.size(), kMaxListed);
  out += fmt::format("Source: {}\n", source);
  out +=
      "Policy: Fixed allowlisted event types and typed bool/int fields only; no free text, URLs, "
      "paths, media or customer-provided content.\n";
  for (std::size_t i = 0; i < listed.size(); ++i) {
    const auto& e = listed[i];
    out += fmt::format("Event {}: utc={} type={} phase={} outcome={}", i + 1, formatDiagnosticRFC3339(*e.timestamp),
                       e.typeLabel(), e.phaseLabel(), e.outcomeLabel());
    writeDiagnosticSessionEventFields(out, e);
    out += '\n';
  }
}

}  // namespace kavrin
