/*
 * Runs real shell scripts through the analysis runner and checks the joined output, the error
 * texts and the three ways a run can be stopped: the time limit, the slot's cancel and a parent
 * token. Scripts that must be caught in mid-run execute on a second thread and touch a file first,
 * and the test waits for that file before it acts. The tests share no App, so a slot left busy in
 * one cannot affect another.
 */
#include "analysis/analysis_runner.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <future>
#include <memory>
#include <thread>

#include "analysis/analysis_slot.h"
#include "core/app.h"
#include "core/bridge.h"
#include "testing/bridge_table.h"
#include "testing/state_access.h"
#include "testing/test_env.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One run's joined output and how it ended: "ok", "failed", "canceled" or
// "timed out".
struct ShellRun {
  std::string output;
  std::string status;
  std::string errorText;
};

// The output is filled through a reference, so it is there for failed runs too. For each failure
// the helper also checks that analysisRunCanceled agrees with the status it derived.
ShellRun runShell(App& app, const std::string& script, const CancelToken& parent = {}) {
  ShellRun run;
  const auto ran =
      runAnalysisCommandCombinedOutput(app.analysisSlot(), app.seams(), "/bin/sh", {"-c", script}, run.output, parent);
  if (ran) {
    run.status = "ok";
    return run;
  }
  const Error& error = ran.error();
  run.status = error.has(ErrorKind::canceled) ? "canceled" : error.has(ErrorKind::timedOut) ? "timed out" : "failed";
  EXPECT_EQ(analysisRunCanceled(ran), run.status == "canceled");
  run.errorText = error.message();
  return run;
}

// Polls every 10 ms and gives up with false once the limit has passed. The file is written by the
// script itself, so finding it proves that the shell is already running.
bool waitForFile(const fs::path& path, std::chrono::milliseconds limit = 10s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!fs::exists(path)) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// A process that is gone or only a zombie no longer runs.
bool processRuns(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return false;
  // The process name stands in parentheses and may contain spaces or parentheses itself, so the
  // search runs from the end. The state letter comes two characters later: in "42 (sh) S" the
  // bracket is at 6 and the letter at 8.
  const auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

int readPid(const fs::path& path) {
  std::ifstream in(path);
  // A missing or empty file also gives 0, which is no valid process here, so the caller has to
  // reject it.
  int pid = 0;
  in >> pid;
  return pid;
}

TEST(AnalysisRunner, DurationAndTimeoutTexts) {
  // The cases cover each branch: 1500 ms has its fraction "500" cut to "5", while 120 s keeps its
  // zero seconds because minutes are present.
  const std::pair<std::chrono::milliseconds, std::string_view> cases[] = {
      {90s, "1m30s"}, {2s, "2s"}, {1500ms, "1.5s"}, {250ms, "250ms"}, {3600s, "1h0m0s"}, {120s, "2m0s"}, {0ms, "0s"},
  };
  for (const auto& [duration, text] : cases) EXPECT_EQ(analysisDurationText(duration), text);
  EXPECT_EQ(analysisTimeoutErrorText(kAnalysisCommandTimeout),
            "analyse-timeout: die Analyse hat laenger als 1m30s gedauert");
}

TEST(AnalysisRunner, JoinsBothStreamsInArrivalOrderAndKeepsOutputOfAFailure) {
  testing::ScopedTestEnv env;
  App app;
  auto ok = runShell(app, "echo out1; echo err1 >&2; echo out2; echo err2 >&2");
  EXPECT_EQ(ok.status, "ok");
  EXPECT_EQ(ok.output, "out1\nerr1\nout2\nerr2\n");
  EXPECT_TRUE(ok.errorText.empty());

  auto failed = runShell(app, "echo 'ERROR: nope' >&2; exit 3");
  // An exit status is neither a cancel nor a time-out, so the runner hands the command's own error
  // through unchanged.
  EXPECT_EQ(failed.status, "failed");
  EXPECT_EQ(failed.errorText, "exit status 3");
  EXPECT_EQ(failed.output, "ERROR: nope\n");

  // The tool environment reaches the child.
  auto env8 = runShell(app, "echo \"$PYTHONIOENCODING $PYTHONUTF8\"");
  EXPECT_EQ(env8.output, "utf-8 1\n");
}

TEST(AnalysisRunner, TheTimeLimitKillsTheWholeGroupAndNamesTheLimit) {
  testing::ScopedTestEnv env;
  AppTestSeams seams;
  seams.analysisCommandTimeout = 2s;  // room for the shell to start on a loaded machine
  App app(seams);
  const fs::path pidFile = env.tmp() / "grandchild.pid";
  const auto start = std::chrono::steady_clock::now();
  // The shell records the process id of its background sleep and then waits for it, so both
  // processes are alive when the limit strikes. Killing the shell alone would leave the sleep
  // running.
  auto run = runShell(app, "echo started; sleep 60 & echo $! > '" + pidFile.string() + "'; wait");
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(run.status, "timed out");
  EXPECT_EQ(run.errorText, "analyse-timeout: die Analyse hat laenger als 2s gedauert");
  EXPECT_EQ(run.output, "started\n");
  EXPECT_LT(elapsed, testing::scaledLimit(10s));
  const int grandchild = readPid(pidFile);
  // Without this check a pid of 0 would look like a process that has ended, and the test would
  // pass without having tested anything.
  ASSERT_GT(grandchild, 0);
  // The grandchild may take a moment to vanish after the run has returned, so the loop allows up
  // to 500 times 20 ms, about 10 s.
  for (int i = 0; i < 500 && processRuns(grandchild); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(processRuns(grandchild));
  // A time-out is no cancellation: the next run starts normally.
  EXPECT_EQ(runShell(app, "echo again").status, "ok");
}

TEST(AnalysisRunner, CancelAnalysisStopsTheRunAndEveryLaterRunOfThatAnalysisOnly) {
  testing::ScopedTestEnv env;
  App app;
  const fs::path started = env.tmp() / "started";
  // Held by pointer so that the test decides when this analysis ends: its token must stay readable
  // for the refused run further down.
  auto cancelled = std::make_unique<AnalysisInFlight>(app.analysisSlot());
  // The lambda borrows locals by reference. A future from std::async waits in its destructor, and
  // this one is declared after them, so they outlive the thread even when an assertion leaves the
  // test early.
  auto pending = std::async(std::launch::async, [&] {
    return runShell(app, "touch '" + started.string() + "'; sleep 60", cancelled->token());
  });
  ASSERT_TRUE(waitForFile(started));
  const auto cancelledAt = std::chrono::steady_clock::now();
  EXPECT_TRUE(CancelAnalysis(app.analysisSlot()));
  auto run = pending.get();
  // The killed run has a second to hand over its last output.
  EXPECT_LT(std::chrono::steady_clock::now() - cancelledAt, testing::scaledLimit(3s));
  EXPECT_EQ(run.status, "canceled");

  // The cancelled analysis starts nothing more, even after another
  // analysis has begun.
  AnalysisInFlight next(app.analysisSlot());
  const fs::path marker = env.tmp() / "ran";
  // The runner's first check sees the ended token, so the shell never starts; the absent marker
  // file proves that, where the status alone would not.
  auto refused = runShell(app, "touch '" + marker.string() + "'", cancelled->token());
  EXPECT_EQ(refused.status, "canceled");
  EXPECT_FALSE(fs::exists(marker));
  cancelled.reset();

  // The later analysis, and a run of no analysis (a download's re-probe),
  // start normally.
  EXPECT_EQ(runShell(app, "touch '" + marker.string() + "'", next.token()).status, "ok");
  EXPECT_TRUE(fs::exists(marker));
  EXPECT_EQ(runShell(app, "echo again").status, "ok");
}

TEST(AnalysisRunner, CancelAnalysisStopsARunOfNoAnalysisThatHoldsTheSlot) {
  // A download's re-probe has no analysis token; the cancel reaches it
  // through the slot, and leaves the next re-probe alone.
  testing::ScopedTestEnv env;
  App app;
  const fs::path started = env.tmp() / "started";
  auto pending =
      std::async(std::launch::async, [&] { return runShell(app, "touch '" + started.string() + "'; sleep 60"); });
  ASSERT_TRUE(waitForFile(started));
  // No analysis is in flight here, so true can only come from the holder of the slot.
  EXPECT_TRUE(CancelAnalysis(app.analysisSlot()));
  EXPECT_EQ(pending.get().status, "canceled");
  EXPECT_FALSE(CancelAnalysis(app.analysisSlot())) << "the finished run must have left the slot";
  EXPECT_EQ(runShell(app, "echo again").status, "ok");
}

TEST(AnalysisRunner, ALaterRunTakesTheSlotAndTheEarlierOneLeavesItToIt) {
  testing::ScopedTestEnv env;
  App app;
  const fs::path secondStarted = env.tmp() / "second";
  auto first = std::async(std::launch::async, [&] {
    // The first script loops until the second has touched its file, which forces the two runs to
    // overlap and lets the first end by itself afterwards.
    return runShell(app, "while [ ! -e '" + secondStarted.string() + "' ]; do sleep 0.02; done");
  });
  // Let the first register before the second.
  for (int i = 0; i < 500; ++i) {
    {
      // The inner block ends the lock before the sleep; holding it longer would keep the first run
      // from registering.
      const testing::AnalysisSlotAccess state{app.analysisSlot()};
      const auto lock = state.lock();
      if (state.held()) break;
    }
    std::this_thread::sleep_for(10ms);
  }
  auto second =
      std::async(std::launch::async, [&] { return runShell(app, "touch '" + secondStarted.string() + "'; sleep 60"); });
  // Being replaced in the slot does not cancel a run, so the first still ends well. Its release
  // then meets the second run's token and changes nothing.
  EXPECT_EQ(first.get().status, "ok");
  EXPECT_TRUE(CancelAnalysis(app.analysisSlot())) << "the second run must still hold the slot";
  EXPECT_EQ(second.get().status, "canceled");
}

TEST(AnalysisRunner, AParentTokenEndsTheRunAsCancelled) {
  testing::ScopedTestEnv env;
  App app;
  CancelSource parent;
  const fs::path started = env.tmp() / "started";
  auto pending = std::async(
      std::launch::async, [&] { return runShell(app, "touch '" + started.string() + "'; sleep 60", parent.token()); });
  ASSERT_TRUE(waitForFile(started));
  // This cancel travels through the token alone and does not use the slot.
  parent.cancel();
  EXPECT_EQ(pending.get().status, "canceled");
}

TEST(AnalysisRunner, CancelAnalysisThroughTheBridge) {
  App app;
  // An idle application answers with a plain false and not with an error.
  auto idle = bridgeTable().call(app, "CancelAnalysis", Json::array());
  ASSERT_TRUE(idle.has_value());
  EXPECT_EQ(*idle, Json(false));
}

}  // namespace
}  // namespace kavrin
