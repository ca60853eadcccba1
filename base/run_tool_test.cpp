#include "base/run_tool.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "testing/test_env.h"

namespace kavrin {
namespace {

using namespace std::chrono_literals;

ToolRun shell(std::string script) { return ToolRun{.program = "/bin/sh", .args = {"-c", std::move(script)}}; }

TEST(RunTool, AnswersOutputOrTheRunsFailure) {
  auto ok = runTool(shell("echo out; echo err >&2"));
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_EQ(ok->out, "out\n");
  EXPECT_EQ(ok->err, "err\n");
  EXPECT_FALSE(ok->statusError);

  auto exited = runTool(shell("exit 3"));
  ASSERT_FALSE(exited);
  EXPECT_EQ(commandErrorKind(exited.error()), CommandErrorKind::ExitStatus);
  EXPECT_EQ(exited.error().message(), "exit status 3");
  EXPECT_FALSE(isCanceledOrTimedOut(exited.error()));

  // What a failed run wrote stays with the caller.
  std::string partial;
  ToolRun collected = shell("echo partial; exit 1");
  collected.out = collectInto(partial);
  EXPECT_FALSE(runTool(collected));
  EXPECT_EQ(partial, "partial\n");

  // A tool whose status is its answer.
  ToolRun answering = shell("echo no; exit 3");
  answering.statusIsAnswer = true;
  auto answered = runTool(answering);
  ASSERT_TRUE(answered) << answered.error().message();
  EXPECT_EQ(answered->exitCode, 3);
  EXPECT_EQ(answered->out, "no\n");
  // How it ended, as the process runtime tells it.
  ASSERT_TRUE(answered->statusError);
  EXPECT_EQ(commandErrorKind(*answered->statusError), CommandErrorKind::ExitStatus);
  EXPECT_EQ(answered->statusError->message(), "exit status 3");
  answering.args = {"-c", "kill -9 $$"};
  auto killed = runTool(answering);
  ASSERT_TRUE(killed) << killed.error().message();
  EXPECT_EQ(killed->exitCode, -1);
  ASSERT_TRUE(killed->statusError);
  EXPECT_EQ(commandErrorKind(*killed->statusError), CommandErrorKind::Signaled);
  answering.args = {"-c", "echo yes"};
  auto clean = runTool(answering);
  ASSERT_TRUE(clean) << clean.error().message();
  EXPECT_EQ(clean->exitCode, 0);
  EXPECT_FALSE(clean->statusError);

  auto missing = runTool(ToolRun{.program = "/no/such/tool"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(commandErrorKind(missing.error()), CommandErrorKind::NotStarted);
}

TEST(RunTool, TellsTimedOutFromCancelled) {
  testing::ScopedTestEnv env;
  ToolRun slow = shell("sleep 5");
  slow.limit = 200ms;
  const auto started = std::chrono::steady_clock::now();
  auto timedOut = runTool(slow);
  ASSERT_FALSE(timedOut);
  EXPECT_TRUE(timedOut.error().has(ErrorKind::timedOut));
  EXPECT_FALSE(timedOut.error().has(ErrorKind::canceled));
  EXPECT_EQ(timedOut.error().message(), "deadline exceeded");
  EXPECT_LT(std::chrono::steady_clock::now() - started, testing::scaledLimit(3s));

  // Cancelled through what the run handed out while it ran.
  std::jthread canceller;
  ToolRun held = shell("sleep 5");
  held.hold = [&](std::function<void()> cancel) {
    canceller = std::jthread([cancel] {
      std::this_thread::sleep_for(100ms);
      cancel();
    });
    return std::shared_ptr<void>();
  };
  auto cancelled = runTool(held);
  ASSERT_FALSE(cancelled);
  EXPECT_TRUE(cancelled.error().has(ErrorKind::canceled));
  EXPECT_EQ(cancelled.error().message(), "operation canceled");

  // A token that has ended starts nothing.
  CancelSource stopped;
  stopped.cancel();
  const std::filesystem::path marker = env.root() / "ran";
  ToolRun never = shell("touch '" + marker.string() + "'");
  never.token = stopped.token();
  auto refused = runTool(never);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().has(ErrorKind::canceled));
  EXPECT_FALSE(std::filesystem::exists(marker));
}

// The own-time limit ends a tool that hangs as soon as a clock would, but
// gives a tool that has to wait for a processor the time it needs: three
// busy loops on the tool's one processor stretch its run to several times
// the limit, and it still answers.
TEST(RunTool, AnOwnTimeLimitWaitsForABusyProcessorButNotForAHangingTool) {
  ToolRun hanging = shell("sleep 30");
  hanging.ownTimeLimit = 300ms;
  const auto started = std::chrono::steady_clock::now();
  auto hung = runTool(hanging);
  ASSERT_FALSE(hung);
  EXPECT_TRUE(hung.error().has(ErrorKind::timedOut));
  EXPECT_LT(std::chrono::steady_clock::now() - started, testing::scaledLimit(5s));

  cpu_set_t mine;
  CPU_ZERO(&mine);
  ASSERT_EQ(::sched_getaffinity(0, sizeof mine, &mine), 0);
  int cpu = 0;
  while (!CPU_ISSET(cpu, &mine)) ++cpu;
  const std::string one = std::to_string(cpu);
  CancelSource hogsEnd;
  std::vector<std::unique_ptr<BackgroundCommand>> hogs;
  for (int i = 0; i < 3; ++i) {
    hogs.push_back(std::make_unique<BackgroundCommand>(
        "taskset", std::vector<std::string>{"-c", one, "sh", "-c", "while :; do :; done"}, hogsEnd.token()));
    ASSERT_FALSE(hogs.back()->start());
  }
  // Each loop has run before the tool starts.
  for (auto& hog : hogs) {
    const std::string schedstat = "/proc/" + std::to_string(hog->pid()) + "/schedstat";
    ASSERT_TRUE(testing::waitUntil([&] { return std::atoll(testing::readFile(schedstat).c_str()) > 10'000'000; }, 10s));
  }
  // About a third of a second of work for the tool alone, at a lower
  // priority than the loops (a tenth of the processor), and a limit of
  // several times its work. The tool is not instrumented in a sanitized
  // build, so the limit is not scaled either. How much the loops slow it
  // down depends on what else the machine runs: the work grows until the
  // run took longer than the limit, which a clock's limit would have failed.
  const std::chrono::milliseconds limit = 2000ms;
  std::chrono::steady_clock::duration took{};
  for (int work = 150000; work <= 600000 && took <= limit; work *= 2) {
    ToolRun starved{.program = "taskset",
                    .args = {"-c", one, "nice", "-n", "5", "sh", "-c",
                             "i=0; while [ $i -lt " + std::to_string(work) + " ]; do i=$((i+1)); done; echo done"}};
    starved.ownTimeLimit = limit;
    const auto before = std::chrono::steady_clock::now();
    auto answered = runTool(starved);
    took = std::chrono::steady_clock::now() - before;
    ASSERT_TRUE(answered) << answered.error().message() << " after " << std::chrono::duration<double>(took).count()
                          << " s of " << work << " steps";
    EXPECT_EQ(answered->out, "done\n");
  }
  hogsEnd.cancel();
  for (auto& hog : hogs) (void)hog->wait();
  EXPECT_GT(took, limit) << "the busy loops did not slow the tool down";
}

// The hold comes before the start and the start notice after it, once, and
// only for a tool that started: a stop the hold sees starts nothing at all.
TEST(RunTool, TheHoldComesBeforeTheStartAndTheStartNoticeAfterIt) {
  testing::ScopedTestEnv env;
  std::vector<std::string> steps;
  const std::filesystem::path marker = env.root() / "ran";
  ToolRun run = shell("touch '" + marker.string() + "'");
  run.hold = [&](std::function<void()>) {
    steps.push_back(std::filesystem::exists(marker) ? "hold after the start" : "hold");
    return std::shared_ptr<void>();
  };
  run.started = [&] { steps.push_back("started"); };
  ASSERT_TRUE(runTool(run));
  EXPECT_EQ(steps, (std::vector<std::string>{"hold", "started"}));
  EXPECT_TRUE(std::filesystem::exists(marker));

  steps.clear();
  std::filesystem::remove(marker);
  run.hold = [&](std::function<void()> cancel) {
    steps.push_back("hold");
    cancel();
    return std::shared_ptr<void>();
  };
  auto stopped = runTool(run);
  ASSERT_FALSE(stopped);
  EXPECT_TRUE(stopped.error().has(ErrorKind::canceled));
  EXPECT_EQ(steps, std::vector<std::string>{"hold"});
  EXPECT_FALSE(std::filesystem::exists(marker));

  steps.clear();
  run.program = "/no/such/tool";
  run.hold = nullptr;
  auto missing = runTool(run);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code(), CommandErrorKind::NotStarted);
  EXPECT_TRUE(steps.empty());
}

}  // namespace
}  // namespace kavrin
