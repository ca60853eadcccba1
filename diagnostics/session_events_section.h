#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/session_event.h"
#include "core/component_status.h"

namespace kavrin {

// The report's "[RELEVANT SESSION EVENTS]" section: the ring's valid events
// in a fixed line format, or, when the ring holds none, the events the first
// and the latest component checks would have recorded.

// The events that carry a time stamp and an allowed combination, normalised
// and in their order.
std::vector<DiagnosticSessionEvent> validatedDiagnosticSessionEvents(const std::vector<DiagnosticSessionEvent>& events);

// Zero, one or two component-check events stamped with the snapshots' times
// (a latest check at the first one's instant is listed once).
std::vector<DiagnosticSessionEvent> componentSnapshotFallbackEvents(
    const std::optional<ComponentCheckSnapshot>& first, const std::optional<ComponentCheckSnapshot>& latest);

// The type's field text of one event (each piece begins with a blank).
void writeDiagnosticSessionEventFields(std::string& out, const DiagnosticSessionEvent& event);

void writeRelevantDiagnosticEvents(std::string& out, const std::vector<DiagnosticSessionEvent>& events,
                                   const std::optional<ComponentCheckSnapshot>& first,
                                   const std::optional<ComponentCheckSnapshot>& latest);

}  // namespace kavrin
