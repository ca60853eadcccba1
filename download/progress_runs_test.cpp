/*
 * Checks how download progress events travel from a run to their listeners, and what is kept once
 * a run is over. A run from beginDownloadProgressRun stamps its job id and token on what it emits,
 * and its phase gate decides whether the event goes on to the sink and then to the page.
 * endDownloadProgressRun takes the run out of the registry and remembers a terminal phase, while
 * rememberRunResult stores what AwaitDownloadRun answers with. Tests that look inside do so under
 * the lock of a DownloadRunsAccess, in a block of its own wherever more registry calls follow.
 */
#include "download/progress_runs.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "core/app.h"
#include "testing/fake_services.h"
#include "testing/recording_shell.h"
#include "testing/state_access.h"

namespace kavrin {
namespace {

// An event of the phase word ("" for none).
DownloadProgressEvent eventOf(std::string_view phase, std::string_view detail = {}) {
  // The job id and run token stay at their defaults: an emitting run stamps its own, and an event
  // handed straight to emitProgress counts as one without a job.
  DownloadProgressEvent e;
  e.phase = wireChoiceFromWord<DownloadPhase>(phase);
  e.detail = detail;
  return e;
}

std::string phaseWord(const DownloadProgressEvent& e) { return e.phase ? std::string(wireWord(*e.phase)) : ""; }

// Records what the sink sees, in order.
struct SinkLog {
  // Guards events. It is not recursive, so a test must not emit or call phases() while holding it.
  std::mutex mu;
  std::vector<DownloadProgressEvent> events;
  void install(App& app) {
    // The sink keeps a pointer to this log, so the log has to outlive every delivery.
    app.downloadRuns().setDownloadProgressSink([this](const DownloadProgressEvent& e) {
      std::lock_guard lock(mu);
      events.push_back(e);
    });
  }
  // Copies the words out under the lock, so that the caller can compare them without holding it.
  std::vector<std::string> phases() {
    std::lock_guard lock(mu);
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(phaseWord(e));
    return out;
  }
};

TEST(ProgressEventJson, LeavesOutEmptyFieldsButAlwaysTheJobId) {
  DownloadProgressEvent empty;
  EXPECT_EQ(dumpJson(toJson(empty)), R"({"jobId":0})");

  DownloadProgressEvent full;
  // This is 2^53 + 1; a detour through a double would round it to 9007199254740992.
  full.jobId = 9007199254740993;  // beyond a double's exact range: stays an integer
  full.runToken = "run-1";
  full.phase = DownloadPhase::failed;
  full.status = DownloadStatus::failed;
  full.progress = 48.5;
  full.progressKnown = true;
  full.detail = "d";
  full.historyEntry = "h";
  full.actualVideoQuality = "1080p50";
  full.sourceError = SourceErrorInfo{kErrUnknownSource, "generic", "T", "M", "", true, true};
  const Json json = toJson(full);
  EXPECT_EQ(json["jobId"].get<std::int64_t>(), 9007199254740993);
  EXPECT_EQ(json["progress"].get<double>(), 48.5);
  // A false flag counts as empty and is left out, while progressKnown, set to true above, is
  // written.
  EXPECT_FALSE(json.contains("indeterminate"));
  EXPECT_EQ(json["sourceError"]["code"], "UNKNOWN_SOURCE_ERROR");
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  // The comparison includes the order, which is not alphabetical: the Json value has to keep its
  // keys as they were inserted.
  EXPECT_EQ(keys, (std::vector<std::string>{"jobId", "runToken", "phase", "status", "progress", "progressKnown",
                                            "detail", "historyEntry", "actualVideoQuality", "sourceError"}));
}

// The directly written text must be exactly what the Json value dumps to:
// the page and the harness read both.
TEST(ProgressEventJson, DirectTextMatchesTheJsonValue) {
  // events[0] stays untouched, so the event with nothing but a job id is compared as well.
  std::vector<DownloadProgressEvent> events(5);
  events[1].jobId = -3;
  events[1].phase = DownloadPhase::downloading;
  events[1].status = DownloadStatus::loading;
  // A whole number held in a double: both writers must agree on whether it gets a decimal part.
  events[1].progress = 100;
  events[1].indeterminate = true;
  events[1].detail = "12.3 MiB von 50 MiB · 3,2 MiB/s";
  events[1].downloadedBytes = 12'400'000;
  events[1].speed = 1'100'000.5;
  events[2].jobId = 9007199254740993;
  events[2].runToken = "backend-7-1765564800000000000";
  // One third has no finite decimal form, so both writers have to round to the same digits.
  events[2].progress = 1.0 / 3.0;
  // Quotes, backslashes and control characters need escapes; \x7f lies just past the control range
  // that JSON requires to be escaped.
  events[2].detail = "Ordner \"C:\\Mix\"\n\t\x01\x1f\x7f";
  // \xff and \xfe can never occur in UTF-8, and \xe2\x82 is a three-byte sequence cut off after
  // two bytes.
  events[2].historyEntry = "broken \xff\xfe UTF-8 \xe2\x82";
  // Small enough that a number writer may switch to exponent notation.
  events[3].progress = 0.00001;
  events[3].actualVideoQuality = "1080p50";
  events[3].sourceError = SourceErrorInfo{kErrUnknownSource, "generic", "T\"", "M", "x", true, false};
  events[4].progress = -0.5;
  events[4].detail = "\xed\xa0\x80 surrogate, \xc0\xaf overlong, \xf4\x90\x80\x80 too high";
  // Only the agreement of the two writers is checked here, not which replacement a broken byte
  // gets.
  for (const auto& event : events) EXPECT_EQ(toJsonText(event), dumpJson(toJson(event)));
}

TEST(ProgressEmitter, PhaseGateLetsThePhaseOnlyMoveForwardAndStampsTheRun) {
  App app;
  SinkLog log;
  log.install(app);
  auto run = app.downloadRuns().beginDownloadProgressRun(7, "  tok  ");
  // The token is trimmed when the run begins, and the trimmed form is what the events carry.
  EXPECT_EQ(run->runToken(), "tok");

  // The ids set here must not get through: emit overwrites them with the run's 7 and "tok", as the
  // loop at the end checks.
  DownloadProgressEvent foreign = eventOf("preparing");
  foreign.jobId = 99;
  foreign.runToken = "other";
  run->emit(foreign);
  run->emit(eventOf("downloading"));
  run->emit(eventOf(""));  // no phase: delivered, phase kept
  run->emit(eventOf("postprocessing"));
  run->emit(eventOf("downloading"));  // dropped: post-processing never goes back
  run->emit(eventOf("preparing"));    // dropped
  run->emit(eventOf("finished"));
  run->emit(eventOf("failed"));    // dropped: another phase after a terminal one
  run->emit(eventOf("finished"));  // the same terminal phase may come again
  EXPECT_EQ(log.phases(),
            (std::vector<std::string>{"preparing", "downloading", "", "postprocessing", "finished", "finished"}));
  // Taken only after phases() has returned, because that locks the same mutex.
  std::lock_guard lock(log.mu);
  for (const auto& e : log.events) {
    EXPECT_EQ(e.jobId, 7);
    EXPECT_EQ(e.runToken, "tok");
  }
}

TEST(ProgressEmitter, FirstTerminalClaimWinsAndDecidesTheResult) {
  App app;
  SinkLog log;
  log.install(app);
  auto run = app.downloadRuns().beginDownloadProgressRun(3, "t");
  run->emit(eventOf("downloading"));

  int hooks = 0;
  // A refused claim must not run its hook: hooks is still 0 after this line and ends at 1 after
  // three calls.
  EXPECT_FALSE(run->claimTerminal([&] { ++hooks; }, eventOf("downloading")));  // not a terminal event
  // The winning claim also delivers its event, which is why "paused" appears in the log without a
  // separate emit.
  EXPECT_TRUE(run->claimTerminal([&] { ++hooks; }, eventOf("paused", "Pause angefordert")));
  EXPECT_FALSE(run->claimTerminal([&] { ++hooks; }, eventOf("canceled")));
  EXPECT_EQ(hooks, 1);
  EXPECT_EQ(run->terminalPhase(), "paused");

  // The tool completes anyway: its late "finished" event is dropped and the
  // result reads paused.
  run->emit(eventOf("finished"));
  DownloadResult done = downloadResultOf(DownloadOutcome::completed, "Download abgeschlossen.", "/out");
  // Both the completed result and the late error lose against the claim. The outcome, the flags
  // and the message are rewritten to paused, the error is dropped, and only the output folder of
  // the tool's result survives.
  auto settled = run->settleResult(done, Error("late error"));
  EXPECT_FALSE(settled.result.success);
  EXPECT_TRUE(settled.result.canceled);
  EXPECT_EQ(settled.result.outcome, DownloadOutcome::paused);
  // This is the standard text for a pause, not the "Pause angefordert" detail of the claim's
  // event.
  EXPECT_EQ(settled.result.message, "Download pausiert.");
  EXPECT_EQ(settled.result.outputDir, "/out");
  EXPECT_FALSE(settled.error);
  EXPECT_EQ(log.phases(), (std::vector<std::string>{"downloading", "paused"}));
}

// The result's outcome decides the phase, never the words of its message.
TEST(ProgressEmitter, SettlingWithoutAClaimTakesThePhaseFromTheResult) {
  struct Case {
    DownloadResult result;
    bool error;
    std::string phase;
  };
  using O = DownloadOutcome;
  // An error turns even a completed outcome into "failed", as the third case shows, and a skipped
  // download counts as "finished".
  const std::vector<Case> cases = {
      {downloadResultOf(O::completed, ""), false, "finished"},
      {downloadResultOf(O::skipped, "Datei bereits vorhanden. Download übersprungen."), false, "finished"},
      {downloadResultOf(O::completed, ""), true, "failed"},
      {downloadResultOf(O::failed, "x"), false, "failed"},
      {downloadResultOf(O::paused, "Download pausiert. KAVRIN wird beendet."), false, "paused"},
      {downloadResultOf(O::canceled, "Download abgebrochen."), false, "canceled"},
      // A message that reads otherwise changes nothing.
      {downloadResultOf(O::paused, "Angehalten."), false, "paused"},
      {downloadResultOf(O::canceled, "Download pausiert? Nein: abgebrochen."), false, "canceled"},
  };
  App app;
  for (const auto& c : cases) {
    auto run = app.downloadRuns().beginDownloadProgressRun(5, "");
    // With no earlier claim, settling makes the claim itself: the message and the error pass
    // through, and the run has a terminal phase afterwards.
    auto settled = run->settleResult(c.result, c.error ? std::optional<Error>(Error("e")) : std::nullopt);
    EXPECT_EQ(settled.result.message, c.result.message);  // passes unchanged
    EXPECT_EQ(settled.error.has_value(), c.error);
    EXPECT_EQ(run->terminalPhase(), c.phase) << c.result.message;
    app.downloadRuns().endDownloadProgressRun(5, run);
  }
}

TEST(ProgressRunRegistry, GeneratedTokensAndTheMemoryOfEndedRuns) {
  App app;
  auto run = app.downloadRuns().beginDownloadProgressRun(12, " ");
  // A token that is blank after trimming is replaced by a generated one that carries the job id.
  EXPECT_TRUE(run->runToken().starts_with("backend-12-")) << run->runToken();
  {
    const testing::DownloadRunsAccess state{app.downloadRuns()};
    const auto lock = state.lock();
    EXPECT_EQ(state.progressRuns().at(12), run);
  }
  // A newer run replaces the live one; ending the older one changes nothing.
  auto newer = app.downloadRuns().beginDownloadProgressRun(12, "second");
  // The replaced run reaches a terminal phase on purpose: ending it must neither remove the newer
  // run nor leave a memory of the job.
  run->emit(eventOf("failed"));
  app.downloadRuns().endDownloadProgressRun(12, run);
  {
    const testing::DownloadRunsAccess state{app.downloadRuns()};
    const auto lock = state.lock();
    EXPECT_EQ(state.progressRuns().at(12), newer);
    // An empty token asks whether any ended run of the job is remembered, so this covers both
    // tokens.
    EXPECT_FALSE(state.hasTerminalProgressRunLocked(12, ""));
  }
  // A run that ends without a terminal phase is not remembered.
  app.downloadRuns().endDownloadProgressRun(12, newer);
  {
    const testing::DownloadRunsAccess state{app.downloadRuns()};
    const auto lock = state.lock();
    EXPECT_FALSE(state.progressRuns().contains(12));
    EXPECT_FALSE(state.hasTerminalProgressRunLocked(12, ""));
  }
  auto third = app.downloadRuns().beginDownloadProgressRun(12, "third");
  third->emit(eventOf("canceled"));
  app.downloadRuns().endDownloadProgressRun(12, third);
  const testing::DownloadRunsAccess state{app.downloadRuns()};
  const auto lock = state.lock();
  // The lookup trims its token just as the beginning of a run does.
  EXPECT_TRUE(state.hasTerminalProgressRunLocked(12, " third "));
  EXPECT_TRUE(state.hasTerminalProgressRunLocked(12, ""));
  EXPECT_FALSE(state.hasTerminalProgressRunLocked(12, "second"));
  // Jobs 11 and 13 are the neighbours of 12: the search by job alone must not run over into
  // another id.
  EXPECT_FALSE(state.hasTerminalProgressRunLocked(11, ""));
  EXPECT_FALSE(state.hasTerminalProgressRunLocked(13, ""));
}

TEST(ProgressRunRegistry, RemembersTheLast256EndedRunsAndForgetsOneThatBeginsAgain) {
  App app;
  // One run more than the memory holds, so exactly one, job 1, has to give way.
  for (std::int64_t job = 1; job <= 257; ++job) {
    auto run = app.downloadRuns().beginDownloadProgressRun(job, "t");
    run->emit(eventOf("finished"));
    app.downloadRuns().endDownloadProgressRun(job, run);
  }
  {
    const testing::DownloadRunsAccess state{app.downloadRuns()};
    const auto lock = state.lock();
    // The map answers lookups and the order list decides who goes next; the two must stay the same
    // size.
    EXPECT_EQ(state.terminalProgressRuns().size(), 256u);
    EXPECT_EQ(state.terminalProgressRunOrder().size(), 256u);
    EXPECT_FALSE(state.hasTerminalProgressRunLocked(1, "t"));  // the oldest went first
    EXPECT_TRUE(state.hasTerminalProgressRunLocked(2, "t"));
    EXPECT_TRUE(state.hasTerminalProgressRunLocked(257, "t"));
    // Remembering a key again moves it to the end instead of doubling it.
    state.rememberTerminalProgressRunLocked(2, "t", "paused");
    state.rememberTerminalProgressRunLocked(2, "t", "running");  // not terminal: ignored
    EXPECT_EQ(state.terminalProgressRunOrder().back(), (DownloadProgressRunKey{2, "t"}));
    // The second remembering replaced the "finished" from the loop, and the ignored "running" did
    // not touch it.
    EXPECT_EQ(state.terminalProgressRuns().at({2, "t"}), "paused");
    EXPECT_EQ(state.terminalProgressRunOrder().size(), 256u);
  }
  // The key is live again, so its old ending must go from both the map and the order list: 256
  // entries become 255.
  app.downloadRuns().beginDownloadProgressRun(2, "t");
  const testing::DownloadRunsAccess state{app.downloadRuns()};
  const auto lock = state.lock();
  EXPECT_FALSE(state.hasTerminalProgressRunLocked(2, "t"));
  EXPECT_EQ(state.terminalProgressRunOrder().size(), 255u);
}

// A page loaded again while its downloads ran collects each run's result:
// one under way is waited for, one that has ended is answered from memory,
// and one the back end never saw (or that left without a result) is refused
// at once instead of holding the page's call for good.
TEST(AwaitDownloadRun, WaitsForALiveRunAnswersAnEndedOneAndKnowsNoOther) {
  App app;
  auto run = app.downloadRuns().beginDownloadProgressRun(7, "live");
  // AwaitDownloadRun blocks while the run is live, hence the second thread. The spaces around the
  // token show that it is trimmed here too.
  auto waiter = std::async(std::launch::async, [&] { return app.downloadRuns().AwaitDownloadRun(7, " live "); });
  EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout) << "the run is still going";
  DownloadResult done = downloadResultOf(DownloadOutcome::completed, "", "/media/out");
  run->emit(eventOf("finished"));
  // The result has to be stored before the run ends: leaving the registry wakes the waiter, and
  // without a stored result it would get the answer "not known", as the lost run below does.
  app.downloadRuns().rememberRunResult(7, "live", done);
  app.downloadRuns().endDownloadProgressRun(7, run);
  const AwaitedDownloadRun answered = waiter.get();
  ASSERT_TRUE(answered.known);
  ASSERT_TRUE(answered.result);
  EXPECT_TRUE(answered.result->success);
  EXPECT_EQ(answered.result->outputDir, "/media/out");
  EXPECT_EQ(dumpJson(recordToJson(answered)),
            R"({"known":true,"result":{"success":true,"message":"","outputDir":"/media/out","outcome":"completed"}})");
  // Asked after the end: the same result at once.
  const AwaitedDownloadRun later = app.downloadRuns().AwaitDownloadRun(7, "live");
  ASSERT_TRUE(later.result);
  EXPECT_EQ(later.result->outputDir, "/media/out");

  struct Case {
    std::int64_t job;
    const char* token;
  };
  // Wrong token, wrong job, no job and no token. Unlike the lookup of terminal phases, an empty
  // token does not stand for any run of the job here.
  for (const Case& c : {Case{7, "other"}, Case{8, "live"}, Case{0, "live"}, Case{7, ""}}) {
    const AwaitedDownloadRun unknown = app.downloadRuns().AwaitDownloadRun(c.job, c.token);
    EXPECT_FALSE(unknown.known) << c.job << " " << c.token;
    EXPECT_EQ(dumpJson(recordToJson(unknown)), R"({"known":false})");
  }

  // A run that leaves the registry without a result wakes its waiter too.
  auto lost = app.downloadRuns().beginDownloadProgressRun(9, "lost");
  auto lostWaiter = std::async(std::launch::async, [&] { return app.downloadRuns().AwaitDownloadRun(9, "lost"); });
  EXPECT_EQ(lostWaiter.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  // No rememberRunResult came before this, so the waiter is woken with nothing to collect.
  app.downloadRuns().endDownloadProgressRun(9, lost);
  ASSERT_EQ(lostWaiter.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_FALSE(lostWaiter.get().known);
}

TEST(AwaitDownloadRun, RemembersTheResultsOfTheLast256Runs) {
  App app;
  // No run is begun at all: results are stored by job id and token alone. Each message holds its
  // job number, so that the kept entry can be told apart.
  for (std::int64_t job = 1; job <= 257; ++job) {
    DownloadResult result;
    result.message = std::to_string(job);
    app.downloadRuns().rememberRunResult(job, "t", result);
  }
  // Job 1 was pushed out by the 257th result, and with no live run under its key the call returns
  // at once.
  EXPECT_FALSE(app.downloadRuns().AwaitDownloadRun(1, "t").known);
  const AwaitedDownloadRun kept = app.downloadRuns().AwaitDownloadRun(2, "t");
  ASSERT_TRUE(kept.result);
  EXPECT_EQ(kept.result->message, "2");
  const testing::DownloadRunsAccess state{app.downloadRuns()};
  const auto lock = state.lock();
  EXPECT_EQ(state.endedRunResults().size(), 256u);
}

TEST(ProgressDelivery, SinkFirstThenThePageAndNothingWithoutAJob) {
  App app;
  testing::RecordingWindowShell shell;
  std::vector<std::string> order;
  std::mutex mu;
  // The sink reads the shell's event count while it runs, which is how the order of delivery
  // becomes visible.
  app.downloadRuns().setDownloadProgressSink([&](const DownloadProgressEvent& e) {
    std::lock_guard lock(mu);
    // Also shows how many events the page had seen when the sink ran.
    order.push_back("sink:" + phaseWord(e) + ":" + std::to_string(shell.events().size()));
  });

  // The self-test's application has no window: the sink alone receives.
  auto run = app.downloadRuns().beginDownloadProgressRun(4, "r");
  run->emit(eventOf("preparing"));
  EXPECT_TRUE(shell.events().empty());

  // From here on there is a page; the "preparing" event sent before is not delivered to it later.
  app.setContext(&shell);
  run->emit(eventOf("downloading"));
  DownloadProgressEvent noJob = eventOf("downloading");
  // Passes no run and so keeps job id 0: neither the sink nor the page may see it.
  app.downloadRuns().emitProgress(noJob);
  // A run for job 0 can be begun and used, but its events go nowhere and it cannot claim an
  // ending.
  auto zero = app.downloadRuns().beginDownloadProgressRun(0, "z");
  zero->emit(eventOf("downloading"));
  EXPECT_FALSE(zero->claimTerminal({}, eventOf("paused")));

  const auto events = shell.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "download-progress");
  EXPECT_EQ(dumpJson(events[0].payload), R"({"jobId":4,"runToken":"r","phase":"downloading"})");
  // The count is still 0 for "downloading" although the page received that event: the sink ran
  // first.
  EXPECT_EQ(order, (std::vector<std::string>{"sink:preparing:0", "sink:downloading:0"}));

  // An empty function takes the sink away. The page still gets its second event, while the sink's
  // record stays at two.
  app.downloadRuns().setDownloadProgressSink({});
  run->emit(eventOf("downloading"));
  EXPECT_EQ(order.size(), 2u);
  EXPECT_EQ(shell.events().size(), 2u);
}

// The runs and their sink need only their own state and an event emitter:
// no App, no window. An emitter that nobody listens to is not sent events.
TEST(ProgressDelivery, RunsDeliverIntoTheEmitterTheirStateIsGiven) {
  testing::RecordingEmitter events;
  DownloadRuns runs(events);
  std::vector<std::string> sunk;
  runs.setDownloadProgressSink([&](const DownloadProgressEvent& e) { sunk.push_back(phaseWord(e)); });

  auto run = runs.beginDownloadProgressRun(21, "r");
  run->emit(eventOf("downloading", "10 %"));
  // Without a listener the emitter is skipped, but the sink still gets the event and the run's
  // phase still advances.
  events.setListening(false);
  run->emit(eventOf("postprocessing"));
  events.setListening(true);
  runs.emitProgress(eventOf("downloading"));  // no job id: dropped
  // The hook may be empty; the claim then just delivers its event.
  EXPECT_TRUE(run->claimTerminal({}, eventOf("canceled")));
  runs.endDownloadProgressRun(21, run);

  const auto sent = events.events();
  // "downloading" and "canceled": the event emitted while nobody listened is not sent afterwards.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].name, "download-progress");
  EXPECT_EQ(dumpJson(sent[0].payload), R"({"jobId":21,"runToken":"r","phase":"downloading","detail":"10 %"})");
  EXPECT_EQ(dumpJson(sent[1].payload), R"({"jobId":21,"runToken":"r","phase":"canceled"})");
  EXPECT_EQ(sunk, (std::vector<std::string>{"downloading", "postprocessing", "canceled"}));
  const testing::DownloadRunsAccess state{runs};
  const auto lock = state.lock();
  // Ending the run moved it from the live registry to the memory of terminal runs.
  EXPECT_TRUE(state.progressRuns().empty());
  EXPECT_TRUE(state.hasTerminalProgressRunLocked(21, "r"));
}

}  // namespace
}  // namespace kavrin
