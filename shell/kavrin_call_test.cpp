// The test harness as tests use it: exit codes, argument decoding, and how it
// behaves under limits and when it is killed.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "shell/json.h"
#include "testing/test_env.h"

extern char** environ;

namespace kavrin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

testing::CommandResult harness(const std::vector<std::string>& args) {
  std::vector<std::string> argv{testing::kavrinCallPath().string()};
  argv.insert(argv.end(), args.begin(), args.end());
  return testing::runCommand(argv);
}

// Alive means: a process with that id that is not a zombie.
bool processAlive(int pid) {
  std::string stat = testing::readFile("/proc/" + std::to_string(pid) + "/stat");
  auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// 2 tells a wrong call (the test's fault) from 1, a method that failed.
TEST(Harness, ExitCodesTellWrongCallsFromFailedOnes) {
  testing::ScopedTestEnv env;
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* err;  // standard error starts with this
  };
  const Case cases[] = {
      {{"Version"}, 0, ""},
      {{"Version", "[1]"}, 2, "Version: expected 0 arguments, got 1"},
      {{"CheckLibraryFolder", "[]"}, 2, "CheckLibraryFolder: expected 1 arguments, got 0"},
      {{"CheckLibraryFolder", "[5]"}, 2, "argument 1: expected a text"},
      {{"CheckLibraryFolder", "[\"/\"]", "extra"}, 2, "usage: kavrin-call"},
      {{"CheckLibraryFolder", "{}"}, 2, "kavrin-call: arguments must be a JSON array"},
      {{"NoSuchMethod"}, 2, "kavrin-call: unknown method NoSuchMethod"},
      {{"ReadChannelInventory", "[\"relative\"]"}, 1, "Ungültiger Kanal-Zielordner"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    auto r = harness(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_TRUE(r.err.starts_with(c.err)) << r.err;
  }
}

// Paths arrive as the page sends them: half a surrogate pair reads as U+FFFD
// (the call is answered, not dropped), and a NUL byte makes the path invalid
// instead of cutting it to what comes before.
TEST(Harness, PathsWithLoneSurrogatesAndNulBytes) {
  testing::ScopedTestEnv env;
  struct Case {
    const char* args;
    Json want;
  };
  const Case cases[] = {
      {R"(["/\ud83c"])", {{"state", "invalid"}, {"label", "Pfad ungültig"}, {"detail", "/\xEF\xBF\xBD"}}},
      {R"(["/\ud83c\udfac"])", {{"state", "invalid"}, {"label", "Pfad ungültig"}, {"detail", "/\xF0\x9F\x8E\xAC"}}},
      {R"(["/tmp\u0000/etc"])", {{"state", "invalid"}, {"label", "Pfad ungültig"}}},
      {R"(["/tmp/\u0000"])", {{"state", "invalid"}, {"label", "Pfad ungültig"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    auto r = harness({"CheckLibraryFolder", c.args});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(parseJsonText(r.out), c.want) << r.out;
  }
}

// Under a file-size limit the debug log cannot be written; the harness must
// go on (the write fails with EFBIG) instead of dying of SIGXFSZ.
TEST(Harness, SurvivesAFileSizeLimit) {
  testing::ScopedTestEnv env;
  env.set("KAVRIN_DISABLE_DEBUG_LOG", std::nullopt);
  fs::create_directories(env.root() / "no-tools");
  auto r = testing::runCommand({"/bin/sh", "-c", "ulimit -f 0; exec \"$0\" \"$@\"",
                                testing::kavrinCallPath().string(), "--tools-dir",
                                (env.root() / "no-tools").string(), "GetMediaInfo", R"(["not a link"])"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  Json answer = parseJsonText(r.out);
  EXPECT_TRUE(answer.contains("unsupportedReason")) << r.out;
  EXPECT_TRUE(fs::exists(env.root() / "config" / "Tarnwick" / "KAVRIN" / "debug-analysis.log"));
}

// A tool the harness waits for dies with it, even when the harness is killed
// and cannot clean up: the health check below would otherwise run on for a
// minute with no one left to stop it.
TEST(Harness, ToolsEndWhenTheHarnessIsKilled) {
  testing::ScopedTestEnv env;
  const fs::path tools = env.root() / "tools";
  fs::create_directories(tools);
  testing::writeFile(tools / "yt-dlp", "#!/bin/sh\necho $$ > \"$0.pid.tmp\"\nmv \"$0.pid.tmp\" \"$0.pid\"\nexec sleep 60\n");
  fs::permissions(tools / "yt-dlp", fs::perms::owner_all);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
  std::string exe = testing::kavrinCallPath().string();
  std::string flag = "--tools-dir";
  std::string dir = tools.string();
  std::string method = "CheckComponents";
  char* argv[] = {exe.data(), flag.data(), dir.data(), method.data(), nullptr};
  pid_t pid = -1;
  ASSERT_EQ(::posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);

  int tool = 0;
  for (int i = 0; i < 1000 && tool == 0; ++i) {
    std::string text = testing::readFile(tools / "yt-dlp.pid");
    if (!text.empty()) tool = std::stoi(text);
    if (tool == 0) std::this_thread::sleep_for(10ms);
  }
  ::kill(pid, SIGTERM);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ASSERT_GT(tool, 0) << "the tool was never started";
  bool gone = false;
  for (int i = 0; i < 300 && !gone; ++i) {
    gone = !processAlive(tool);
    if (!gone) std::this_thread::sleep_for(10ms);
  }
  if (!gone) ::kill(tool, SIGKILL);
  EXPECT_TRUE(gone) << "the tool outlived the harness";
}

}  // namespace
}  // namespace kavrin
