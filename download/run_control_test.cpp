#include "download/run_control.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <future>
#include <thread>

#include "base/process.h"
#include "base/process_line_writer.h"
#include "download/progress_runs.h"
#include "download/staging.h"
#include "core/app.h"
#include "core/bridge.h"
#include "testing/bridge_table.h"
#include "testing/fake_services.h"
#include "testing/state_access.h"
#include "testing/test_env.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A fake tool: writes a partial file into the staging folder, leaves a
// grandchild in its process group, says "ready" and waits.
constexpr const char* kFakeTool =
    "echo partial > \"$1/clip.mp4.part\"; sleep 60 >/dev/null 2>&1 & echo ready; exec sleep 60";

DownloadRequest request(std::int64_t jobId, std::string token) {
  DownloadRequest r;
  r.jobId = jobId;
  r.runToken = std::move(token);
  r.url = "https://example.org/v/1";
  r.mode = DownloadMode::video;
  r.videoQuality = "720p";
  return r;
}

struct FakeRun {
  DownloadResult result;
  std::string stagingDir;
  int toolPid = 0;  // 0 when the tool never started
};

// The steps of a download job around the fake tool, in the job's order:
// staging, progress run, stop check, folder, tool with its registration and
// a last stop check, then result settling, marks, run end and release.
FakeRun runFakeJob(DownloadRuns& runs, const DownloadRequest& req, std::promise<std::string>* ready) {
  FakeRun out;
  auto staging = runs.acquireDownloadStaging(req);
  if (!staging) {
    out.result.message = staging.error().message();
    return out;
  }
  auto emitter = runs.beginDownloadProgressRun(req.jobId, req.runToken);
  const std::string token = emitter->runToken();
  DownloadResult result;
  if (auto [stopped, canceled] = runs.canceledDownloadResult(req.jobId, token, ""); canceled) {
    result = stopped;
  } else if (auto dir = (*staging)->directory(req.jobId); !dir) {
    result.message = dir.error().message();
  } else {
    out.stagingDir = *dir;
    auto cmd = std::make_shared<BackgroundCommand>("/bin/sh", std::vector<std::string>{"-c", kFakeTool, "sh", *dir},
                                                   (*staging)->ctx.token());
    ProcessLineWriter lines([&](std::string_view line) {
      if (line == "ready" && ready) ready->set_value(out.stagingDir);
    });
    cmd->setStdout(StreamTarget::writer(lines));
    if (!cmd->start()) {
      out.toolPid = cmd->pid();
      runs.setRunning(req.jobId, (*staging)->ctx.canceller());
      if (runs.wasCanceled(req.jobId, token)) (*staging)->ctx.cancel();
      cmd->wait();
      runs.clearRunning(req.jobId);
    }
    if (auto [stopped, canceled] = runs.canceledDownloadResult(req.jobId, token, ""); canceled) {
      result = stopped;
    } else {
      result = downloadResultOf(DownloadOutcome::completed, "Download abgeschlossen.");
      DownloadProgressEvent done;
      done.phase = DownloadPhase::finished;
      emitter->emit(done);
    }
  }
  out.result = emitter->settleResult(result, std::nullopt).result;
  runs.clearCancellation(req.jobId, token);
  runs.endDownloadProgressRun(req.jobId, emitter);
  runs.releaseDownloadStaging(req.jobId, *staging, emitter->terminalPhase() == "paused");
  return out;
}

// Starts a fake job on its own thread and waits until its tool is ready.
struct StartedJob {
  std::future<FakeRun> run;
  std::string stagingDir;
};
StartedJob startFakeJob(DownloadRuns& runs, const DownloadRequest& req) {
  auto ready = std::make_shared<std::promise<std::string>>();
  auto readyFuture = ready->get_future();
  StartedJob job;
  job.run = std::async(std::launch::async, [&runs, req, ready] { return runFakeJob(runs, req, ready.get()); });
  if (readyFuture.wait_for(10s) == std::future_status::ready) job.stagingDir = readyFuture.get();
  return job;
}

bool call(App& app, const char* method, Json args) {
  auto answer = bridgeTable().call(app, method, args);
  EXPECT_TRUE(answer) << method << ": " << (answer ? "" : answer.error());
  return answer && answer->is_boolean() && answer->get<bool>();
}

// The tool's whole process group has gone: no member left, not even an
// orphaned grandchild waiting to be reaped by init.
bool groupGone(int pid) {
  if (pid <= 0) return false;
  for (int i = 0; i < 1000; ++i) {
    if (::kill(-pid, 0) != 0 && errno == ESRCH) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST(RunControl, PauseKeepsTheStagingFolderAndCancelRemovesIt) {
  testing::ScopedTestEnv env;
  App app;

  // Pause: the run ends paused and keeps its folder with the partial file.
  auto first = startFakeJob(app.downloadRuns(), request(1, "r1"));
  ASSERT_FALSE(first.stagingDir.empty());
  EXPECT_TRUE(call(app, "PauseDownloadRun", Json::array({1, "r1"})));
  FakeRun paused = first.run.get();
  EXPECT_EQ(paused.result.message, "Download pausiert.");
  EXPECT_TRUE(paused.result.canceled);
  EXPECT_TRUE(groupGone(paused.toolPid));
  EXPECT_TRUE(fs::exists(fs::path(first.stagingDir) / "clip.mp4.part"));
  // The ended run is remembered: later stops for it change nothing.
  EXPECT_FALSE(call(app, "PauseDownload", Json::array({1})));
  EXPECT_FALSE(call(app, "CancelDownloadRun", Json::array({1, "r1"})));
  {
    const testing::DownloadRunsAccess state{app.downloadRuns()};
    const auto lock = state.lock();
    EXPECT_TRUE(state.canceled().empty());
    EXPECT_TRUE(state.paused().empty());
  }
  // Another run's token cannot discard the folder.
  EXPECT_FALSE(call(app, "DiscardDownloadPartial", Json::array({1, "someone else"})));
  EXPECT_TRUE(fs::exists(first.stagingDir));

  // The next run with an unchanged request continues in the same folder;
  // cancelling it removes the folder.
  auto second = startFakeJob(app.downloadRuns(), request(1, "r2"));
  EXPECT_EQ(second.stagingDir, first.stagingDir);
  // A stop with the old token does not touch the new run.
  EXPECT_FALSE(call(app, "PauseDownloadRun", Json::array({1, "r1"})));
  EXPECT_TRUE(call(app, "CancelDownloadRun", Json::array({1, "r2"})));
  FakeRun canceled = second.run.get();
  EXPECT_EQ(canceled.result.message, "Download abgebrochen.");
  EXPECT_TRUE(groupGone(canceled.toolPid));
  EXPECT_FALSE(fs::exists(second.stagingDir));

  // Pause, then give up the partial download with the current token.
  auto third = startFakeJob(app.downloadRuns(), request(2, "t"));
  EXPECT_TRUE(call(app, "PauseDownload", Json::array({2})));
  FakeRun thirdRun = third.run.get();
  EXPECT_TRUE(groupGone(thirdRun.toolPid));
  EXPECT_TRUE(fs::exists(third.stagingDir));
  EXPECT_TRUE(call(app, "DiscardDownloadPartial", Json::array({2, "t"})));
  EXPECT_FALSE(fs::exists(third.stagingDir));
  const testing::DownloadRunsAccess state{app.downloadRuns()};
  const auto lock = state.lock();
  EXPECT_TRUE(state.running().empty());
  EXPECT_TRUE(state.progressRuns().empty());
  EXPECT_TRUE(state.downloadStaging().empty());
}

TEST(RunControl, TheFirstStopWinsAndEventsTellTheClaim) {
  testing::ScopedTestEnv env;
  App app;
  std::mutex mu;
  std::vector<std::string> phases;
  app.downloadRuns().setDownloadProgressSink([&](const DownloadProgressEvent& e) {
    std::lock_guard lock(mu);
    phases.push_back((e.phase ? std::string(wireWord(*e.phase)) : "") + ":" + e.detail);
  });
  auto job = startFakeJob(app.downloadRuns(), request(3, "r"));
  EXPECT_TRUE(call(app, "PauseDownloadRun", Json::array({3, "r"})));
  // The run is claimed as paused: a cancel of the same run loses, and the
  // run keeps its folder.
  EXPECT_FALSE(call(app, "CancelDownload", Json::array({3})));
  FakeRun run = job.run.get();
  EXPECT_EQ(run.result.message, "Download pausiert.");
  EXPECT_TRUE(groupGone(run.toolPid));
  EXPECT_TRUE(fs::exists(job.stagingDir));
  std::lock_guard lock(mu);
  EXPECT_EQ(phases, (std::vector<std::string>{"paused:Pause angefordert"}));
}

TEST(RunControl, AStopBeforeTheRunBeginsEndsItBeforeTheTool) {
  testing::ScopedTestEnv env;
  App app;
  // No live run and none remembered: the stop is armed for the next run.
  EXPECT_TRUE(call(app, "CancelDownload", Json::array({5})));
  FakeRun canceled = runFakeJob(app.downloadRuns(), request(5, "any token"), nullptr);
  EXPECT_EQ(canceled.result.message, "Download abgebrochen.");
  EXPECT_EQ(canceled.toolPid, 0);
  EXPECT_TRUE(canceled.stagingDir.empty());

  EXPECT_TRUE(call(app, "PauseDownloadRun", Json::array({6, "soon"})));
  // Another run of the job is not touched by that stop: its tool runs until
  // it is stopped itself.
  auto other = startFakeJob(app.downloadRuns(), request(6, "other"));
  ASSERT_FALSE(other.stagingDir.empty());
  EXPECT_TRUE(call(app, "CancelDownloadRun", Json::array({6, "other"})));
  EXPECT_TRUE(groupGone(other.run.get().toolPid));
  FakeRun paused = runFakeJob(app.downloadRuns(), request(6, "soon"), nullptr);
  EXPECT_EQ(paused.result.message, "Download pausiert.");
  EXPECT_EQ(paused.toolPid, 0);
  // A stop for the run that has just ended is refused and arms nothing.
  EXPECT_FALSE(call(app, "CancelDownloadRun", Json::array({6, "soon"})));
  EXPECT_FALSE(call(app, "CancelDownload", Json::array({6})));
  EXPECT_FALSE(call(app, "PauseDownload", Json::array({0})));
  const testing::DownloadRunsAccess state{app.downloadRuns()};
  const auto lock = state.lock();
  EXPECT_TRUE(state.canceled().empty());
}

TEST(RunControl, ClosingReadsAsPausedForEveryRun) {
  testing::ScopedTestEnv env;
  App app;
  {
    const testing::DownloadRunsAccess state{app.downloadRuns()};
    const auto lock = state.lock();
    state.downloadsClosing() = true;
  }
  EXPECT_TRUE(app.downloadRuns().wasCanceled(8, "x"));
  EXPECT_TRUE(app.downloadRuns().wasPaused(8, ""));
  auto [result, canceled] = app.downloadRuns().canceledDownloadResult(8, "x", "/out");
  EXPECT_TRUE(canceled);
  EXPECT_EQ(result.message, "Download pausiert.");
  EXPECT_EQ(result.outputDir, "/out");
}

// Stop requests, stop marks and staging work on the runs' own state: a
// pause through a state without App stops the tool, keeps the folder and
// tells the given emitter.
TEST(RunControl, StopsWorkOnTheRunsStateAlone) {
  testing::ScopedTestEnv env;
  testing::RecordingEmitter events;
  DownloadRuns runs(events);
  auto job = startFakeJob(runs, request(4, "r"));
  ASSERT_FALSE(job.stagingDir.empty());
  EXPECT_TRUE(runs.requestDownloadRunStopWithArmHook(4, "r", true));
  FakeRun run = job.run.get();
  EXPECT_EQ(run.result.message, "Download pausiert.");
  EXPECT_TRUE(groupGone(run.toolPid));
  EXPECT_TRUE(fs::exists(fs::path(job.stagingDir) / "clip.mp4.part"));
  const auto sent = events.events();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(dumpJson(sent[0].payload),
            R"({"jobId":4,"runToken":"r","phase":"paused","status":"paused","detail":"Pause angefordert",)"
            R"("historyEntry":"Pause angefordert"})");
  EXPECT_TRUE(runs.discardDownloadPartial(4, "r"));
  EXPECT_FALSE(fs::exists(job.stagingDir));
  const testing::DownloadRunsAccess state{runs};
  const auto lock = state.lock();
  EXPECT_TRUE(state.running().empty());
  EXPECT_TRUE(state.downloadStaging().empty());
}

}  // namespace
}  // namespace kavrin
