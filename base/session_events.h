#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "base/session_event.h"

namespace kavrin {

// The session journal: a ring of 50 events, in memory only. Every event is
// normalised to the fields of its type and validated before it is stored;
// when the ring is full the oldest event is overwritten. The parts that
// leave events take the journal, not the whole application.
class SessionJournal {
 public:
  // Stores an event that is already normalised and stamped.
  void store(const DiagnosticSessionEvent& event);
  // A copy of the stored events, oldest first.
  std::vector<DiagnosticSessionEvent> snapshot() const;

 private:
  mutable std::mutex sessionEventMu;
  // Guarded by sessionEventMu: the oldest event at start_, count_ events held.
  std::array<DiagnosticSessionEvent, kSessionEventRingSize> ring_{};
  std::size_t start_ = 0;
  std::size_t count_ = 0;
};

// The event with its type, phase and outcome and only the fields of its
// type, bounded; nullopt for a combination that is not allowed. The result's
// time stamp is empty.
std::optional<DiagnosticSessionEvent> normalizeDiagnosticSessionEvent(const DiagnosticSessionEvent& event);

// Stores the event stamped with the current time; the caller leaves the
// time stamp empty. False (nothing stored) for an invalid combination.
// Callers may ignore the result.
bool appendDiagnosticSessionEvent(SessionJournal& journal, const DiagnosticSessionEvent& event);

// Stores the event with the given time (the current time when it is empty).
bool appendDiagnosticSessionEventAt(SessionJournal& journal, std::optional<SessionEventTime> at,
                                    const DiagnosticSessionEvent& event);

// A copy of the stored events, oldest first.
std::vector<DiagnosticSessionEvent> diagnosticSessionEventsSnapshot(const SessionJournal& journal);

// The component-check event for a check's back-end state and the states of
// yt-dlp, ffmpeg, ffprobe and deno: succeeded exactly when the back end is
// "ready"; "missing" counts as missing, anything but "found" as invalid.
// Built by the component check's recorder and by the report's fallback.
DiagnosticSessionEvent componentCheckSessionEvent(std::string_view backendState,
                                                  const std::array<std::string_view, 4>& toolStates);

// What an update check leaves in the ring. `succeeded` is true when the
// check returned no error and its result reports success.
struct UpdateCheckEventFacts {
  bool succeeded = false;
  std::int64_t currentCode = 0;
  std::int64_t latestCode = 0;
  bool updateAvailable = false;
  bool critical = false;
};

// Recorders; each builds one event and stores it.
void recordUpdateCheckResult(SessionJournal& journal, const UpdateCheckEventFacts& facts);
void recordUpdateInstallRequested(SessionJournal& journal, std::int64_t targetVersionCode);
void recordUpdateLauncherStartResult(SessionJournal& journal, std::int64_t targetVersionCode, bool started);
void recordUpdateInstallResult(SessionJournal& journal, std::int64_t targetVersionCode, bool succeeded);
// A support request's end: succeeded only with an accepted answer; whether
// the report was asked for and whether the endpoint confirmed it.
void recordSupportSubmitResult(SessionJournal& journal, bool succeeded, bool diagnosticRequested,
                               bool diagnosticAttached);

}  // namespace kavrin
