#include "base/process.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sstream>
#include <thread>
#include <unistd.h>

#include <fmt/format.h>

#include "base/state_folders.h"
#include "base/tools.h"
#include "base/state_lock.h"
#include "testing/test_env.h"

namespace kavrin {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Alive means: there is a process with that id that is not a zombie.
bool processAlive(int pid) {
  std::string stat = testing::readFile("/proc/" + std::to_string(pid) + "/stat");
  if (stat.empty()) return false;
  auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

bool eventuallyGone(int pid) {
  for (int i = 0; i < 400; ++i) {
    if (!processAlive(pid)) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

CommandResult sh(const std::string& script, StreamTarget out, StreamTarget err, CancelToken token = {}) {
  BackgroundCommand cmd("/bin/sh", {"-c", script}, std::move(token));
  cmd.setStdout(std::move(out));
  cmd.setStderr(std::move(err));
  return cmd.run();
}

TEST(BackgroundCommand, CapturesStreamsAndReportsExitStatus) {
  auto r = sh("echo out; echo err >&2; exit 3", StreamTarget::capture(), StreamTarget::capture());
  EXPECT_TRUE(r.started);
  EXPECT_EQ(r.out, "out\n");
  EXPECT_EQ(r.err, "err\n");
  EXPECT_EQ(r.exitCode, 3);
  ASSERT_TRUE(r.error);
  EXPECT_EQ(commandErrorKind(*r.error), CommandErrorKind::ExitStatus);
  EXPECT_EQ(r.errorText(), "exit status 3");

  auto ok =
      sh("printf 'a\\n'; printf 'b\\n' >&2; printf 'c\\n'", StreamTarget::capture(), StreamTarget::sameAsStdout());
  EXPECT_TRUE(ok.ok());
  EXPECT_EQ(ok.out, "a\nb\nc\n");  // one pipe: arrival order, nothing on err
  EXPECT_TRUE(ok.err.empty());
}

TEST(BackgroundCommand, ChildGetsItsOwnGroupNullInputAndOurEnvironment) {
  BackgroundCommand cmd("/bin/sh", {"-c", "echo $$ $(ps -o pgid= -p $$); cat; echo \"$KV\""});
  cmd.setEnv({"KV=given", "PATH=/usr/bin:/bin"});
  cmd.setStdout(StreamTarget::capture());
  auto r = cmd.run();
  ASSERT_TRUE(r.ok()) << r.errorText();
  std::istringstream in(r.out);
  int pid = 0, pgid = 0;
  std::string env;
  in >> pid >> pgid >> env;
  EXPECT_EQ(pid, pgid);
  EXPECT_EQ(env, "given");
}

TEST(BackgroundCommand, StartFailuresNeverRunAnything) {
  BackgroundCommand missing("/nonexistent/tool", {});
  auto r = missing.run();
  EXPECT_FALSE(r.started);
  ASSERT_TRUE(r.error);
  EXPECT_EQ(commandErrorKind(*r.error), CommandErrorKind::NotStarted);

  CancelSource src;
  src.cancel();
  BackgroundCommand cancelled("/bin/true", {}, src.token());
  auto c = cancelled.run();
  EXPECT_FALSE(c.started);
  ASSERT_TRUE(c.error);
  EXPECT_TRUE(c.error->has(ErrorKind::canceled));
  EXPECT_EQ(cancelled.pid(), 0);
  EXPECT_FALSE(terminateProcessTree(&cancelled));
  EXPECT_FALSE(terminateProcessTree(nullptr));
}

// A shell that starts a grandchild: cancelling kills both, and the run ends
// as a killed child; the token tells that it was a cancellation.
TEST(BackgroundCommand, CancelKillsTheWholeTree) {
  CancelSource src;
  int grandchild = 0;
  ProcessLineWriter lines([&](std::string_view line) {
    grandchild = std::stoi(std::string(line));
    src.cancel();
  });
  BackgroundCommand cmd("/bin/sh", {"-c", "sleep 60 & echo $!; wait"}, src.token());
  cmd.setStdout(StreamTarget::writer(lines));
  const auto start = Clock::now();
  auto r = cmd.run();
  EXPECT_LT(Clock::now() - start, testing::scaledLimit(5s));
  ASSERT_GT(grandchild, 0);
  ASSERT_TRUE(r.error);
  EXPECT_EQ(commandErrorKind(*r.error), CommandErrorKind::Signaled);
  EXPECT_EQ(r.errorText(), "signal: killed");
  EXPECT_EQ(src.token().reason(), CancelReason::Canceled);
  EXPECT_TRUE(eventuallyGone(grandchild));
  EXPECT_FALSE(processAlive(cmd.pid()));
}

// The leader has exited but a grandchild still holds the output pipe: the
// leader is kept a zombie while the output drains, so a cancellation in that
// phase still reaches the group safely.
TEST(BackgroundCommand, CancelWhileDrainingKillsLeftoverGrandchildren) {
  CancelSource src;
  int grandchild = 0;
  BackgroundCommand* self = nullptr;
  ProcessLineWriter lines([&](std::string_view line) {
    grandchild = std::stoi(std::string(line));
    for (int i = 0; i < 2000 && processAlive(self->pid()); ++i) std::this_thread::sleep_for(5ms);
    src.cancel();
  });
  BackgroundCommand cmd("/bin/sh", {"-c", "sleep 60 & echo $!"}, src.token());
  self = &cmd;
  cmd.setWaitDelay(20s);
  cmd.setStdout(StreamTarget::writer(lines));
  const auto start = Clock::now();
  auto r = cmd.run();
  EXPECT_LT(Clock::now() - start, 10s);
  EXPECT_EQ(r.exitCode, 0);  // the leader itself ended normally
  ASSERT_GT(grandchild, 0);
  EXPECT_TRUE(eventuallyGone(grandchild));
  EXPECT_FALSE(terminateProcessTree(&cmd));
}

TEST(BackgroundCommand, TimeLimitKillsTheRun) {
  CancelSource limit(200ms);
  const auto start = Clock::now();
  auto r = sh("sleep 60", StreamTarget::null(), StreamTarget::null(), limit.token());
  EXPECT_LT(Clock::now() - start, testing::scaledLimit(3s));
  ASSERT_TRUE(r.error);
  EXPECT_EQ(commandErrorKind(*r.error), CommandErrorKind::Signaled);
  EXPECT_EQ(limit.token().reason(), CancelReason::DeadlineExceeded);
}

// The leader exits but a grandchild keeps the pipe open: output is read for
// the wait delay only, then the run fails with the wait delay.
TEST(BackgroundCommand, WaitDelayBoundsReadingAfterExit) {
  CancelSource token(60s);
  BackgroundCommand cmd("/bin/sh", {"-c", "echo hi; sleep 30 & echo $!"}, token.token());
  cmd.setWaitDelay(300ms);
  cmd.setStdout(StreamTarget::capture());
  const auto start = Clock::now();
  auto r = cmd.run();
  const auto took = Clock::now() - start;
  EXPECT_GE(took, 250ms);
  EXPECT_LT(took, testing::scaledLimit(5s));
  ASSERT_TRUE(r.error);
  EXPECT_EQ(commandErrorKind(*r.error), CommandErrorKind::WaitDelay);
  EXPECT_EQ(r.exitCode, 0);
  std::istringstream in(r.out);
  std::string hi;
  int sleeper = 0;
  in >> hi >> sleeper;
  EXPECT_EQ(hi, "hi");
  ASSERT_GT(sleeper, 0);
  // The grandchild that held the pipe went with the run.
  EXPECT_TRUE(eventuallyGone(sleeper));

  BackgroundCommand bound("/bin/true", {}, token.token());
  EXPECT_EQ(bound.waitDelay(), 1000ms);
  BackgroundCommand unbound("/bin/true", {});
  EXPECT_EQ(unbound.waitDelay(), 0ms);
}

// A run that ends normally takes down what its leader left running in the
// background, with or without a token: the group is killed as the leader is
// reaped (and never after, when its id may be someone else's).
TEST(BackgroundCommand, LeftoverGrandchildrenEndWithTheRun) {
  for (bool withToken : {false, true}) {
    SCOPED_TRACE(withToken ? "with a token" : "without a token");
    CancelSource limit(60s);
    BackgroundCommand cmd("/bin/sh", {"-c", "sleep 60 >/dev/null 2>&1 & echo $!"},
                          withToken ? limit.token() : CancelToken());
    cmd.setStdout(StreamTarget::capture());
    auto r = cmd.run();
    ASSERT_TRUE(r.ok()) << r.errorText();
    const int grandchild = std::stoi(r.out);
    EXPECT_TRUE(eventuallyGone(grandchild));
  }
}

// Texts the system would cut at a NUL byte are refused before anything runs
// (`abc\0--more` must not run as `abc`).
TEST(BackgroundCommand, NulBytesAreAStartError) {
  testing::ScopedTestEnv env;
  const auto marker = env.root() / "ran";
  const std::string script = "touch '" + marker.string() + "'";
  using namespace std::string_literals;
  struct Case {
    std::string program;
    std::vector<std::string> args;
    std::vector<std::string> envEntries;
    std::string workingDir;
    const char* what;
  };
  const Case cases[] = {
      {"/bin/sh\0x"s, {"-c", script}, {}, "", "program path"},
      {"/bin/sh", {"-c", script, "abc\0--more"s}, {}, "", "argument"},
      {"/bin/sh", {"-c", script}, {"PATH=/bin", "A=b\0c"s}, "", "environment entry"},
      {"/bin/sh", {"-c", script}, {}, "/\0tmp"s, "working folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BackgroundCommand cmd(c.program, c.args);
    if (!c.envEntries.empty()) cmd.setEnv(c.envEntries);
    if (!c.workingDir.empty()) cmd.setWorkingDir(c.workingDir);
    auto r = cmd.run();
    EXPECT_FALSE(r.started);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(commandErrorKind(*r.error), CommandErrorKind::NotStarted);
    EXPECT_EQ(r.errorText(), fmt::format("exec: {} holds a NUL byte", c.what));
  }
  EXPECT_FALSE(std::filesystem::exists(marker));
  // The same command without the NUL byte runs.
  EXPECT_TRUE(BackgroundCommand("/bin/sh", {"-c", script}).run().ok());
  EXPECT_TRUE(std::filesystem::exists(marker));
}

// On an orderly exit the program ends the groups of the children it still
// waits for; a detached start (an opened file's viewer) lives on, also after
// the thread that started it has ended.
TEST(BackgroundCommand, ExitKillsWaitedForGroupsButNotDetachedStarts) {
  BackgroundCommand viewer("/bin/sleep", {"60"});
  std::thread([&] { ASSERT_FALSE(viewer.startDetached()); }).join();
  const int viewerPid = viewer.pid();
  ASSERT_GT(viewerPid, 0);

  std::atomic<int> grandchild{0};
  CommandResult result;
  std::jthread runner([&] {
    ProcessLineWriter lines([&](std::string_view line) { grandchild = std::stoi(std::string(line)); });
    BackgroundCommand cmd("/bin/sh", {"-c", "sleep 60 & echo $!; wait"});
    cmd.setStdout(StreamTarget::writer(lines));
    result = cmd.run();
  });
  for (int i = 0; i < 1000 && grandchild == 0; ++i) std::this_thread::sleep_for(5ms);
  ASSERT_GT(grandchild, 0);
  killRegisteredProcessGroups();
  runner.join();
  EXPECT_EQ(result.termSignal, SIGKILL);
  EXPECT_TRUE(eventuallyGone(grandchild));

  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(processAlive(viewerPid)) << "the detached start did not outlive its thread and the exit";
  ::kill(viewerPid, SIGKILL);
  EXPECT_TRUE(eventuallyGone(viewerPid));
}

// Once the child is reaped its id may belong to someone else: no signal may
// be sent to it or its group any more.
TEST(BackgroundCommand, NoKillAfterTheChildWasReaped) {
  BackgroundCommand cmd("/bin/sh", {"-c", "sleep 60"});
  ASSERT_FALSE(cmd.start());
  EXPECT_GT(cmd.pid(), 0);
  std::jthread killer([&] {
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(terminateProcessTree(&cmd));
  });
  auto r = cmd.wait();
  killer.join();
  EXPECT_EQ(r.termSignal, SIGKILL);
  EXPECT_FALSE(terminateProcessTree(&cmd));
  EXPECT_FALSE(cmd.wait().ok());  // a second wait is refused
}

// What a tool leaves running in a session of its own (out of reach of its
// group's end) comes to the tool supervisor, not to init: the supervisor is
// the tools' subreaper, so it can end them with the program.
TEST(BackgroundCommand, WhatAToolLeavesInASessionOfItsOwnStaysBelowTheSupervisor) {
  testing::ScopedTestEnv env;
  const std::string noted = (env.root() / "helper.pid").string();
  // The shell ends once its helper has left for a session of its own.
  BackgroundCommand cmd("/bin/sh", {"-c", "setsid sh -c 'echo $$ > \"$0\"; exec sleep 60' '" + noted +
                                              "' >/dev/null 2>&1 & while [ ! -s '" + noted +
                                              "' ]; do sleep 0.01; done;"
                                              " cat '" +
                                              noted + "'"});
  cmd.setStdout(StreamTarget::capture());
  auto r = cmd.run();
  ASSERT_TRUE(r.ok()) << r.errorText();
  const int left = std::stoi(r.out);
  ASSERT_TRUE(processAlive(left));
  auto parentName = [](int pid) {
    const std::string stat = testing::readFile("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return std::string();
    std::istringstream rest(stat.substr(close + 2));
    char state = 0;
    int parent = 0;
    rest >> state >> parent;
    const std::string parentStat = testing::readFile("/proc/" + std::to_string(parent) + "/stat");
    const auto open = parentStat.find('(');
    const auto end = parentStat.rfind(')');
    return open == std::string::npos || end == std::string::npos ? std::string()
                                                                 : parentStat.substr(open + 1, end - open - 1);
  };
  // Its shell ended: it is adopted, by the supervisor.
  std::string adopter;
  for (int i = 0; i < 400 && (adopter = parentName(left)) == "sh"; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(adopter, "kavrin-tools");
  ::kill(left, SIGKILL);
  EXPECT_TRUE(eventuallyGone(left));
}

TEST(BackgroundCommand, LineLimitStopsTheChildThroughOnError) {
  BackgroundCommand* self = nullptr;
  std::vector<std::string> got;
  ProcessLineWriter lines([&](std::string_view l) { got.emplace_back(l); }, [&] { terminateProcessTree(self); });
  BackgroundCommand cmd("/bin/sh", {"-c", "echo first; exec yes x | tr -d '\\n'"});
  self = &cmd;
  cmd.setStdout(StreamTarget::writer(lines));
  auto r = cmd.run();
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(got, std::vector<std::string>{"first"});
  EXPECT_EQ(lines.finish(), ProcessLineWriter::limitErrorText());
}

// Descriptors of ours (the state-file lock included) never reach a child,
// not even one that some library opened without close-on-exec.
TEST(BackgroundCommand, ChildInheritsNoDescriptors) {
  testing::ScopedTestEnv env;
  auto lockPath = env.root() / "session.lock";
  auto lock = localstate::Lock(CancelToken(), lockPath);
  ASSERT_TRUE(lock) << lock.error().message();
  int leaky = ::open((env.root() / "leaky.txt").c_str(), O_CREAT | O_RDWR, 0600);
  ASSERT_GE(leaky, 0);
  auto r = sh("ls -l /proc/self/fd/", StreamTarget::capture(), StreamTarget::null());
  ::close(leaky);
  ASSERT_TRUE(r.ok()) << r.errorText();
  EXPECT_EQ(r.out.find("session.lock"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("leaky.txt"), std::string::npos) << r.out;
}

TEST(BackgroundCommand, DetachedChildIsReaped) {
  BackgroundCommand cmd("/bin/sh", {"-c", "exit 0"});
  ASSERT_FALSE(cmd.startDetached());
  const int pid = cmd.pid();
  ASSERT_GT(pid, 0);
  // Reaped means the id is gone entirely, not even a zombie is left.
  bool gone = false;
  for (int i = 0; i < 400 && !gone; ++i) {
    gone = !std::filesystem::exists("/proc/" + std::to_string(pid));
    if (!gone) std::this_thread::sleep_for(5ms);
  }
  EXPECT_TRUE(gone);
}

TEST(ToolEnv, AddsPythonSettingsOnceAndTheSelfTestCache) {
  testing::ScopedTestEnv env;
  env.set("PYTHONUTF8", "0");
  auto count = [](const std::vector<std::string>& list, std::string_view prefix) {
    return std::count_if(list.begin(), list.end(), [&](const auto& e) { return e.starts_with(prefix); });
  };
  auto plain = kavrinToolEnv();
  EXPECT_EQ(count(plain, "PYTHONUTF8="), 1);
  EXPECT_NE(std::find(plain.begin(), plain.end(), "PYTHONUTF8=1"), plain.end());
  EXPECT_NE(std::find(plain.begin(), plain.end(), "PYTHONIOENCODING=utf-8"), plain.end());
  EXPECT_NE(std::find(plain.begin(), plain.end(), "XDG_CACHE_HOME=" + (env.root() / "cache").string()), plain.end());

  const auto restoreStateRoot = activateSmokeStateRoot((env.root() / "state").string());
  auto smoke = kavrinToolEnv();
  restoreStateRoot();
  const auto cache = env.root() / "state" / "tool-cache";
  EXPECT_EQ(count(smoke, "XDG_CACHE_HOME="), 1);
  EXPECT_NE(std::find(smoke.begin(), smoke.end(), "XDG_CACHE_HOME=" + cache.string()), smoke.end());
  EXPECT_NE(std::find(smoke.begin(), smoke.end(), "DENO_DIR=" + (cache / "deno").string()), smoke.end());
  EXPECT_TRUE(std::filesystem::is_directory(cache));
  EXPECT_EQ(std::filesystem::status(cache).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
}

}  // namespace
}  // namespace kavrin
