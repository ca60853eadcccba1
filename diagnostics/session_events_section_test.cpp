/*
 * Checks the session events section as exact text, from hand-built events and component snapshots.
 * Small builders fill in an event, a UTC time or a snapshot, and section() runs the writer on a
 * fresh string. The tests then cover the three things that decide the output: which ring events
 * are listed and with what fields, when the snapshots take over, and which entries go when there
 * are too many. The full-text comparisons make any change of wording, order or number format fail
 * here.
 */
#include "diagnostics/session_events_section.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavrin {
namespace {

using Type = DiagnosticSessionEventType;
using Phase = DiagnosticSessionEventPhase;
using Outcome = DiagnosticSessionEventOutcome;
using namespace std::chrono;

// Sets only what every event has. The has-flags, counts and other typed fields keep their defaults
// until a test sets them. An empty time makes an event that validation must drop.
DiagnosticSessionEvent event(Type t, Phase p, Outcome o, std::optional<SessionEventTime> at) {
  DiagnosticSessionEvent e;
  e.type = t;
  e.phase = p;
  e.outcome = o;
  e.timestamp = at;
  return e;
}

// The nanoseconds are added to the whole second, so 500'000'000 gives half a second.
SessionEventTime utc(int y, unsigned m, unsigned d, int h, int mi, int s, long ns = 0) {
  return SessionEventTime(sys_days(year{y} / month{m} / day{d}) + hours(h) + minutes(mi) + seconds(s) +
                          nanoseconds(ns));
}

// Both words must be valid ComponentState words, as the result of the conversion is dereferenced
// unchecked. Deno is invalid in every snapshot, which puts at least one invalid component into
// each event made from it.
ComponentCheckSnapshot snapshot(std::string at, std::string backend, std::string ytDlp) {
  ComponentCheckSnapshot s;
  s.checkedAtUTC = std::move(at);
  s.result.backend.state = *wireChoiceFromWord<ComponentState>(backend);
  s.result.ytDlp.state = *wireChoiceFromWord<ComponentState>(ytDlp);
  s.result.ffmpeg.state = ComponentState::found;
  s.result.ffprobe.state = ComponentState::found;
  s.result.deno.state = ComponentState::invalid;
  return s;
}

std::string section(const std::vector<DiagnosticSessionEvent>& events,
                    const std::optional<ComponentCheckSnapshot>& first = std::nullopt,
                    const std::optional<ComponentCheckSnapshot>& latest = std::nullopt) {
  std::string out;
  writeRelevantDiagnosticEvents(out, events, first, latest);
  return out;
}

const std::string kHead = "\n[RELEVANT SESSION EVENTS]\n";
const std::string kPolicy =
    "Policy: Fixed allowlisted event types and typed bool/int fields only; no free text, URLs, "
    "paths, media or customer-provided content.\n";

TEST(SessionEventsSection, ListsTheRingsEventsWithTheirFields) {
  auto update = event(Type::updateCheck, Phase::result, Outcome::succeeded, utc(2031, 3, 1, 9, 15, 2, 500'000'000));
  update.hasCurrentVersionCode = true;
  update.currentVersionCode = 10924;
  update.hasLatestVersionCode = true;
  update.latestVersionCode = 10925;
  update.hasUpdateAvailable = true;
  update.updateAvailable = true;
  // Only the flag is set and the value stays at its default, so the line must show
  // "critical=false" and not leave the field out.
  update.hasCritical = true;
  auto failedUpdate = event(Type::updateCheck, Phase::result, Outcome::failed, utc(2031, 3, 1, 9, 16, 0));
  failedUpdate.hasCurrentVersionCode = true;
  failedUpdate.currentVersionCode = 10924;
  auto check = event(Type::componentCheck, Phase::result, Outcome::failed, utc(2031, 3, 1, 9, 0, 0, 120));
  // The ready field is not set, and the expected line shows it as false beside the two counts.
  check.missingComponentCount = 1;
  check.invalidComponentCount = 2;
  auto created = event(Type::diagnosticReport, Phase::created, Outcome::succeeded, utc(2031, 3, 1, 9, 17, 0));
  created.hasDiagnosticByteCount = true;
  created.diagnosticByteCount = 5120;
  auto support = event(Type::supportSubmit, Phase::result, Outcome::failed, utc(2031, 3, 1, 9, 18, 0));
  support.diagnosticRequested = true;
  auto install = event(Type::updateInstall, Phase::requested, Outcome::requested, utc(2031, 3, 1, 9, 19, 0));
  install.hasTargetVersionCode = true;
  install.targetVersionCode = 10925;

  // Ten events go in and two must be dropped, one without a time and one whose type and phase do
  // not go together. The other eight keep their order and are numbered without gaps.
  const std::vector<DiagnosticSessionEvent> ring = {
      event(Type::app, Phase::startup, Outcome::started, utc(2031, 3, 1, 8, 59, 59)),
      check,
      update,
      event(Type::app, Phase::startup, Outcome::started, std::nullopt),          // no time: dropped
      event(Type::updateInstall, Phase::startup, Outcome::started, utc(2031, 3, 1, 9, 0, 0)),  // invalid
      failedUpdate,
      event(Type::diagnosticReport, Phase::requested, Outcome::requested, utc(2031, 3, 1, 9, 16, 59)),
      created,
      support,
      install,
  };
  // Fractions are printed without trailing zeros: 120 ns becomes ".00000012", half a second ".5",
  // and a whole second has no fraction. The failed update check shows only its current version,
  // since no other flag was set.
  EXPECT_EQ(section(ring),
            kHead + "Recorded privacy-safe events: 8 (maximum 50)\nSource: session-ring\n" + kPolicy +
                "Event 1: utc=2031-03-01T08:59:59Z type=app phase=startup outcome=started\n"
                "Event 2: utc=2031-03-01T09:00:00.00000012Z type=component-check phase=result "
                "outcome=failed components_ready=false missing_count=1 invalid_count=2\n"
                "Event 3: utc=2031-03-01T09:15:02.5Z type=update-check phase=result outcome=succeeded "
                "current_version_code=10924 latest_version_code=10925 update_available=true critical=false\n"
                "Event 4: utc=2031-03-01T09:16:00Z type=update-check phase=result outcome=failed "
                "current_version_code=10924\n"
                "Event 5: utc=2031-03-01T09:16:59Z type=diagnostic-report phase=requested outcome=requested\n"
                "Event 6: utc=2031-03-01T09:17:00Z type=diagnostic-report phase=created outcome=succeeded "
                "byte_count=5120\n"
                "Event 7: utc=2031-03-01T09:18:00Z type=support-submit phase=result outcome=failed "
                "diagnostic_requested=true diagnostic_attached=false\n"
                "Event 8: utc=2031-03-01T09:19:00Z type=update-install phase=requested outcome=requested "
                "target_version_code=10925\n");
}

TEST(SessionEventsSection, FallsBackToTheComponentChecks) {
  // Nothing at all.
  EXPECT_EQ(section({}), kHead +
                             "Recorded privacy-safe events: 0 (maximum 50)\n"
                             "Source: component-snapshot-fallback\n" +
                             kPolicy);

  // A ring of unusable events counts as empty.
  const std::vector<DiagnosticSessionEvent> unusable = {
      event(Type::app, Phase::startup, Outcome::started, std::nullopt),
      event(static_cast<Type>(7), Phase::result, Outcome::succeeded, utc(2031, 3, 1, 9, 0, 0)),
  };
  // The backend and yt-dlp are both missing here, yet the expected missing count is 1, because
  // only the four tools are counted.
  auto first = snapshot("2031-03-01T09:00:00.123456789Z", "missing", "missing");
  // 10:00 at +01:00 is 09:00 UTC, down to the same nanosecond. Its states differ from the first
  // one's on purpose, so the expected "failed" shows which of the two was kept.
  auto latest = snapshot("2031-03-01T10:00:00.123456789+01:00", "ready", "found");  // the same instant
  // Neither ring event survives validation, so the source line has to name the snapshots even
  // though the ring was not empty.
  EXPECT_EQ(section(unusable, first, latest),
            kHead + "Recorded privacy-safe events: 1 (maximum 50)\nSource: component-snapshot-fallback\n" + kPolicy +
                "Event 1: utc=2031-03-01T09:00:00.123456789Z type=component-check phase=result "
                "outcome=failed components_ready=false missing_count=1 invalid_count=1\n");

  // Five minutes later it is a different instant, so both checks are listed, the first one in
  // front.
  latest.checkedAtUTC = "2031-03-01T09:05:00Z";
  auto two = componentSnapshotFallbackEvents(first, latest);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].outcome, Outcome::failed);
  EXPECT_EQ(two[1].outcome, Outcome::succeeded);
  EXPECT_TRUE(two[1].componentsReady);
  // The check succeeded and the components count as ready although Deno is invalid; that shows in
  // the count alone.
  EXPECT_EQ(two[1].invalidComponentCount, 1);

  // A blank in front fails to parse; a blank-only time is skipped.
  first.checkedAtUTC = " 2031-03-01T09:00:00Z";
  latest.checkedAtUTC = "   ";
  // Both snapshots are present but neither has a usable time, so no event can be stamped and the
  // list stays empty, just as it does without any snapshot.
  EXPECT_TRUE(componentSnapshotFallbackEvents(first, latest).empty());
  EXPECT_TRUE(componentSnapshotFallbackEvents(std::nullopt, std::nullopt).empty());
}

TEST(SessionEventsSection, ListsAtMostTheNewestFifty) {
  std::vector<DiagnosticSessionEvent> many;
  // Each event gets its own second, 0 to 59, so the time printed on a line tells which event it
  // was.
  for (int i = 0; i < 60; ++i) {
    many.push_back(event(Type::app, Phase::startup, Outcome::started, utc(2031, 3, 1, 9, 0, i % 60)));
  }
  const std::string out = section(many);
  EXPECT_NE(out.find("Recorded privacy-safe events: 50 (maximum 50)"), std::string::npos);
  // The events of seconds 0 to 9 are cut and numbering starts after that, so Event 1 is second 10
  // and Event 50 is second 59. Dropping the newest instead would start at second 0.
  EXPECT_NE(out.find("Event 1: utc=2031-03-01T09:00:10Z"), std::string::npos);
  EXPECT_NE(out.find("Event 50: utc=2031-03-01T09:00:59Z"), std::string::npos);
  EXPECT_EQ(out.find("Event 51"), std::string::npos);
}

}  // namespace
}  // namespace kavrin
