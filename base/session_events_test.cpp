/*
 * Tests the session events from their allowed combinations and labels through normalisation to the
 * ring and the recorders. Most events are built by hand, valid or not, and passed either straight
 * to normalisation or through the append functions into a journal local to the test. What was
 * stored is then read back as a snapshot, oldest first, so positions in it stand for the order of
 * storing. Given times and numbered byte counts make single events recognisable after the ring has
 * wrapped.
 */
#include "base/session_events.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace kavrin {
namespace {

using Type = DiagnosticSessionEventType;
using Phase = DiagnosticSessionEventPhase;
using Outcome = DiagnosticSessionEventOutcome;
using std::chrono::seconds;

// Checks nothing, so that a test can also build combinations the program refuses.
DiagnosticSessionEvent kind(Type t, Phase p, Outcome o) {
  DiagnosticSessionEvent e;
  e.type = t;
  e.phase = p;
  e.outcome = o;
  return e;
}

SessionEventTime at(int secondsSinceEpoch) { return SessionEventTime(seconds(secondsSinceEpoch)); }

TEST(SessionEvents, AllowsOnlyTheListedCombinations) {
  // Plain integers, so that a row can hold a code no enumerator has, such as type 7. They also tie
  // the test to the numeric values of the enums: renumbering one breaks rows here.
  struct Row {
    int type, phase, outcome;
    bool valid;
  };
  const std::vector<Row> rows = {
      {1, 1, 2, true},  {1, 1, 3, false},                     // app startup started
      {2, 2, 3, true},  {2, 2, 4, true},  {2, 2, 2, false},   // component-check result
      {3, 2, 3, true},  {3, 3, 1, false},                     // update-check result
      {4, 3, 1, true},  {4, 3, 3, false},                     // update-install requested
      {4, 4, 3, true},  {4, 4, 4, true},  {4, 2, 4, true},    // launcher-start, result
      {4, 1, 2, false},                                       // update-install startup
      {5, 3, 1, true},  {5, 5, 3, true},  {5, 5, 4, false},   // diagnostic-report
      {6, 2, 4, true},  {6, 3, 1, false},                     // support-submit
      {7, 2, 3, false}, {0, 0, 0, false},
  };
  for (const auto& r : rows) {
    auto e = kind(static_cast<Type>(r.type), static_cast<Phase>(r.phase), static_cast<Outcome>(r.outcome));
    EXPECT_EQ(e.validKind(), r.valid) << r.type << "/" << r.phase << "/" << r.outcome;
    // Normalisation must accept exactly what validKind accepts.
    EXPECT_EQ(normalizeDiagnosticSessionEvent(e).has_value(), r.valid);
  }
}

TEST(SessionEvents, LabelsUnknownCodes) {
  auto e = kind(Type::updateInstall, Phase::launcherStart, Outcome::succeeded);
  EXPECT_EQ(e.typeLabel(), "update-install");
  EXPECT_EQ(e.phaseLabel(), "launcher-start");
  EXPECT_EQ(e.outcomeLabel(), "succeeded");
  // Type 7 and outcome 9 lie outside their enums, while phase 0 is the enumerator `unknown`
  // itself; both ways must end at the same word.
  auto odd = kind(static_cast<Type>(7), static_cast<Phase>(0), static_cast<Outcome>(9));
  EXPECT_EQ(odd.typeLabel(), "unknown");
  EXPECT_EQ(odd.phaseLabel(), "unknown");
  EXPECT_EQ(odd.outcomeLabel(), "unknown");
}

TEST(SessionEvents, NormalisationKeepsOnlyTheTypesBoundedFields) {
  // Component counts are clamped into 0..4.
  auto cc = kind(Type::componentCheck, Phase::result, Outcome::failed);
  cc.missingComponentCount = 7;
  cc.invalidComponentCount = -1;
  // A code that would be in range, but on a type that has no version fields: it must vanish with
  // its flag.
  cc.currentVersionCode = 5;
  cc.hasCurrentVersionCode = true;
  auto n = normalizeDiagnosticSessionEvent(cc);
  ASSERT_TRUE(n);
  EXPECT_EQ(n->missingComponentCount, 4);
  EXPECT_EQ(n->invalidComponentCount, 0);
  EXPECT_FALSE(n->hasCurrentVersionCode);
  EXPECT_EQ(n->currentVersionCode, 0);

  // Version codes: only with the flag and within 1..999,999,999.
  struct CodeRow {
    bool has;
    std::int64_t code;
    bool kept;
  };
  // Both bounds, one step past each, and a good code without its flag.
  for (const auto& r : std::vector<CodeRow>{{true, 0, false},
                                            {true, 1'000'000'000, false},
                                            {true, 999'999'999, true},
                                            {true, 1, true},
                                            {false, 10924, false}}) {
    // Each row goes through both types that carry codes, since normalisation handles them in
    // separate cases.
    auto uc = kind(Type::updateCheck, Phase::result, Outcome::succeeded);
    uc.hasCurrentVersionCode = r.has;
    uc.currentVersionCode = r.code;
    uc.hasLatestVersionCode = r.has;
    uc.latestVersionCode = r.code;
    auto ui = kind(Type::updateInstall, Phase::result, Outcome::failed);
    ui.hasTargetVersionCode = r.has;
    ui.targetVersionCode = r.code;
    auto nu = normalizeDiagnosticSessionEvent(uc);
    auto ni = normalizeDiagnosticSessionEvent(ui);
    EXPECT_EQ(nu->hasCurrentVersionCode, r.kept) << r.code;
    EXPECT_EQ(nu->currentVersionCode, r.kept ? r.code : 0);
    EXPECT_EQ(nu->hasLatestVersionCode, r.kept);
    EXPECT_EQ(ni->hasTargetVersionCode, r.kept);
    EXPECT_EQ(ni->targetVersionCode, r.kept ? r.code : 0);
  }

  // Byte counts: only on a created report and within 0..131,072.
  struct ByteRow {
    Phase phase;
    Outcome outcome;
    std::int64_t count;
    bool kept;
  };
  // Both bounds and one step past each; the last row has a count in range and is refused for its
  // phase alone. For the row with 0 only the flag shows whether the count was kept, as a dropped
  // count reads 0 too.
  for (const auto& r : std::vector<ByteRow>{{Phase::created, Outcome::succeeded, 131'072, true},
                                            {Phase::created, Outcome::succeeded, 0, true},
                                            {Phase::created, Outcome::succeeded, 131'073, false},
                                            {Phase::created, Outcome::succeeded, -1, false},
                                            {Phase::requested, Outcome::requested, 10, false}}) {
    auto dr = kind(Type::diagnosticReport, r.phase, r.outcome);
    dr.hasDiagnosticByteCount = true;
    dr.diagnosticByteCount = r.count;
    auto nd = normalizeDiagnosticSessionEvent(dr);
    // A bad count costs the event only that field; the event itself stays valid.
    ASSERT_TRUE(nd);
    EXPECT_EQ(nd->hasDiagnosticByteCount, r.kept) << r.count;
    EXPECT_EQ(nd->diagnosticByteCount, r.kept ? r.count : 0);
  }

  // A support submission never carries codes or counts, and no event keeps
  // a time stamp through normalisation.
  auto ss = kind(Type::supportSubmit, Phase::result, Outcome::succeeded);
  ss.timestamp = at(100);
  ss.diagnosticRequested = true;
  ss.hasTargetVersionCode = true;
  ss.targetVersionCode = 10924;
  ss.missingComponentCount = 2;
  ss.hasDiagnosticByteCount = true;
  ss.diagnosticByteCount = 50;
  ss.componentsReady = true;
  auto expected = kind(Type::supportSubmit, Phase::result, Outcome::succeeded);
  expected.diagnosticRequested = true;
  // The defaulted comparison covers every field, so any foreign field or time stamp that slipped
  // through fails here.
  EXPECT_EQ(*normalizeDiagnosticSessionEvent(ss), expected);
}

TEST(SessionEvents, RingOverwritesTheOldestAndRejectsInvalidEvents) {
  SessionJournal journal;
  auto e = kind(Type::diagnosticReport, Phase::created, Outcome::succeeded);
  e.hasDiagnosticByteCount = true;
  // One event more than the ring holds, each with its number as both byte count and time.
  for (int i = 1; i <= 51; ++i) {
    e.diagnosticByteCount = i;
    ASSERT_TRUE(appendDiagnosticSessionEventAt(journal, at(i), e));
  }
  // Neither refused event may take a slot. Had one been stored, event 2 would have been
  // overwritten and the checks below would be off by one.
  EXPECT_FALSE(appendDiagnosticSessionEvent(journal, kind(Type::updateInstall, Phase::startup, Outcome::started)));
  EXPECT_FALSE(appendDiagnosticSessionEvent(journal, kind(static_cast<Type>(7), Phase::result, Outcome::succeeded)));

  auto events = diagnosticSessionEventsSnapshot(journal);
  ASSERT_EQ(events.size(), 50u);
  for (std::size_t i = 0; i < events.size(); ++i) {
    // Event 1 has given way: index 0 holds event 2 and index 49 holds event 51.
    EXPECT_EQ(events[i].diagnosticByteCount, static_cast<std::int64_t>(i + 2));
    EXPECT_EQ(events[i].timestamp, at(static_cast<int>(i + 2)));
  }
}

TEST(SessionEvents, EmptyTimeGetsTheCurrentTime) {
  SessionJournal journal;
  // The stamp must fall between two readings of the same clock, taken around the append.
  const auto before = std::chrono::system_clock::now();
  ASSERT_TRUE(appendDiagnosticSessionEvent(journal, kind(Type::app, Phase::startup, Outcome::started)));
  const auto after = std::chrono::system_clock::now();
  auto events = diagnosticSessionEventsSnapshot(journal);
  ASSERT_EQ(events.size(), 1u);
  ASSERT_TRUE(events[0].timestamp);
  EXPECT_GE(*events[0].timestamp, before);
  EXPECT_LE(*events[0].timestamp, after);
}

TEST(SessionEvents, ConcurrentAppendsKeepTheRingConsistent) {
  SessionJournal journal;
  std::vector<std::jthread> threads;
  for (int t = 0; t < 4; ++t) {
    // The journal is shared by reference, but t is copied because the loop changes it while the
    // threads run.
    threads.emplace_back([&journal, t] {
      auto e = kind(Type::diagnosticReport, Phase::created, Outcome::succeeded);
      e.hasDiagnosticByteCount = true;
      for (int i = 0; i < 200; ++i) {
        // Unique over all threads: thread 0 writes 0 to 199 and thread 3 writes 3000 to 3199, so a
        // repeated number in the ring means a slot was written wrongly.
        e.diagnosticByteCount = t * 1000 + i;
        appendDiagnosticSessionEvent(journal, e);
      }
    });
  }
  // Destroying a jthread joins it, so all 800 appends are done before the snapshot.
  threads.clear();
  auto events = diagnosticSessionEventsSnapshot(journal);
  ASSERT_EQ(events.size(), 50u);
  std::set<std::int64_t> distinct;
  // Which 50 events remain depends on how the threads interleaved, so only their being distinct is
  // checked, not their values.
  for (const auto& event : events) distinct.insert(event.diagnosticByteCount);
  EXPECT_EQ(distinct.size(), 50u) << "an event stored twice or lost in the ring";
  // The ring goes on from where the threads left it: the next event is the
  // newest and only the oldest gives way.
  auto marker = kind(Type::diagnosticReport, Phase::created, Outcome::succeeded);
  marker.hasDiagnosticByteCount = true;
  // Higher than any number the threads used and still below the byte limit, so it is kept and
  // cannot be mistaken for one of theirs.
  marker.diagnosticByteCount = 99999;
  ASSERT_TRUE(appendDiagnosticSessionEvent(journal, marker));
  auto after = diagnosticSessionEventsSnapshot(journal);
  ASSERT_EQ(after.size(), 50u);
  EXPECT_EQ(after.back().diagnosticByteCount, 99999);
  // Everything else moved one place towards the front: the old index 1 is now index 0, and the old
  // index 0 is gone.
  for (std::size_t i = 0; i + 1 < after.size(); ++i) {
    EXPECT_EQ(after[i].diagnosticByteCount, events[i + 1].diagnosticByteCount) << i;
  }
}

// Seven events are stored in a fixed order, and ev[0] to ev[6] below follow it. A call added or
// moved here shifts those indexes.
TEST(SessionEvents, RecordersBuildTheirEvents) {
  SessionJournal journal;
  // A ready back end succeeds even with an invalid tool state, which counts.
  appendDiagnosticSessionEvent(journal, componentCheckSessionEvent("ready", {"found", "missing", "invalid", ""}));
  appendDiagnosticSessionEvent(journal,
                               componentCheckSessionEvent("missing", {"missing", "missing", "found", "found"}));
  // The facts carry a latest code and both answers although the check failed, to show that the
  // recorder leaves them out.
  recordUpdateCheckResult(
      journal,
      {.succeeded = false, .currentCode = 10924, .latestCode = 10925, .updateAvailable = true, .critical = true});
  recordUpdateCheckResult(
      journal,
      {.succeeded = true, .currentCode = 10924, .latestCode = 10925, .updateAvailable = true, .critical = false});
  // Without a known target the request is still recorded, only without a code.
  recordUpdateInstallRequested(journal, 0);
  recordUpdateLauncherStartResult(journal, 10925, false);
  recordUpdateInstallResult(journal, 10925, true);

  auto ev = diagnosticSessionEventsSnapshot(journal);
  ASSERT_EQ(ev.size(), 7u);
  EXPECT_EQ(ev[0].outcome, Outcome::succeeded);
  EXPECT_TRUE(ev[0].componentsReady);
  EXPECT_EQ(ev[0].missingComponentCount, 1);
  EXPECT_EQ(ev[0].invalidComponentCount, 2);
  EXPECT_EQ(ev[1].outcome, Outcome::failed);
  EXPECT_FALSE(ev[1].componentsReady);
  EXPECT_EQ(ev[1].missingComponentCount, 2);
  EXPECT_EQ(ev[1].invalidComponentCount, 0);

  // A failed check keeps only the current code.
  auto failed = kind(Type::updateCheck, Phase::result, Outcome::failed);
  failed.hasCurrentVersionCode = true;
  failed.currentVersionCode = 10924;
  // The stamp is the time of storing, which the test cannot know beforehand; it is copied so that
  // the comparison covers all the other fields.
  failed.timestamp = ev[2].timestamp;
  EXPECT_EQ(ev[2], failed);
  EXPECT_EQ(ev[3].outcome, Outcome::succeeded);
  EXPECT_TRUE(ev[3].hasLatestVersionCode && ev[3].latestVersionCode == 10925);
  EXPECT_TRUE(ev[3].hasUpdateAvailable && ev[3].updateAvailable);
  // The flag is set although the answer is no: a successful check knows that the update is not
  // critical.
  EXPECT_TRUE(ev[3].hasCritical && !ev[3].critical);

  EXPECT_EQ(ev[4].phase, Phase::requested);
  EXPECT_EQ(ev[4].outcome, Outcome::requested);
  EXPECT_FALSE(ev[4].hasTargetVersionCode);
  EXPECT_EQ(ev[5].phase, Phase::launcherStart);
  EXPECT_EQ(ev[5].outcome, Outcome::failed);
  EXPECT_EQ(ev[5].targetVersionCode, 10925);
  EXPECT_EQ(ev[6].phase, Phase::result);
  EXPECT_EQ(ev[6].outcome, Outcome::succeeded);
}

}  // namespace
}  // namespace kavrin
