#include "base/tools.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "base/state_folders.h"
#include "base/test_seams.h"
#include "testing/test_env.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A stand-in tool: a script that prints `output`, exits with `code`, and
// counts its runs in `<dir>/<name>.runs`.
fs::path writeTool(const fs::path& dir, const std::string& name, const std::string& output, int code = 0,
                   fs::perms mode = fs::perms::owner_all) {
  fs::create_directories(dir);
  const auto path = dir / name;
  testing::writeFile(
      path, "#!/bin/sh\necho run >> \"$0.runs\"\nprintf '%s' '" + output + "'\nexit " + std::to_string(code) + "\n");
  fs::permissions(path, mode);
  return path;
}

int runsOf(const fs::path& tool) {
  std::string runs = testing::readFile(tool.string() + ".runs");
  return static_cast<int>(std::count(runs.begin(), runs.end(), '\n'));
}

bool probeFilesLeft(const fs::path& dir) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    if (e.path().filename().string().starts_with("KAVRIN-tool-check-")) return true;
  }
  return false;
}

// Tools found in the given folders only, the way a test application finds them.
class FolderTools final : public ToolLocator {
 public:
  explicit FolderTools(std::vector<fs::path> dirs) { seams_.toolSearchDirs = std::move(dirs); }
  using ToolLocator::toolExecutable;
  std::expected<std::string, Error> toolExecutable(std::string_view tool, const CancelToken& token) const override {
    return resolveToolExecutable(&seams_, tool, token);
  }
  const AppTestSeams& seams() const { return seams_; }

 private:
  AppTestSeams seams_;
};

TEST(ToolVersion, ParsesTheFirstLineThatCarriesAVersionByTool) {
  struct Case {
    const char* tool;
    std::string output;
    const char* want;
  };
  const Case cases[] = {
      {"ffmpeg", "ffmpeg version 7.1 Copyright (c) 2000-2024\nbuilt with gcc\n", "7.1"},
      {"FFprobe ", "ffprobe VERSION n7.1-12-gabc-20250101 Copyright", "n7.1-12-gabc-20250101"},
      {"ffmpeg", "ffmpeg build 7.1\n", ""},
      {"ffmpeg", "ffmpeg version\n7.1\n", ""},
      {"deno", "deno 2.1.4 (stable, release, x86_64-unknown-linux-gnu)\nv8 13\n", "2.1.4"},
      {"deno", "Deno  2.1.4\n", "2.1.4"},
      {"deno", "deno\t2.1.4\n", ""},  // the tab goes, "deno2.1.4" is one field
      // A line that carries no version is passed over: the first line
      // that carries one decides.
      {"deno", "v8 13.0\ndeno 2.1.4\n", "2.1.4"},
      {"yt-dlp",
       "/usr/lib/python3/dist-packages/requests/__init__.py:87: RequestsDependencyWarning: urllib3 (2.0.7) "
       "doesn't match a supported version!\n  warnings.warn(\n2025.01.15\n",
       "2025.01.15"},
      {"yt-dlp", "Usage: yt-dlp [OPTIONS] URL [URL...]\n\nyt-dlp: error: no such option\n", ""},
      {"ffmpeg", "ffmpeg version UNKNOWN Copyright (c) 2000-2024 the FFmpeg developers\n", "UNKNOWN"},
      {"ffprobe", "ffprobe version UNKNOWN-static Copyright (c) 2007-2024\n", "UNKNOWN-static"},
      {"ffmpeg", "ffmpeg version unknown-x Copyright\nffmpeg version 7.1\n", "7.1"},
      {"ffmpeg", "Hyper fast Audio and Video encoder\nusage: ffmpeg [options] [[infile options] -i infile]...\n", ""},
      {"deno", "deno\n", ""},
      {"yt-dlp", "\r\n  \n\x01\x02\x7f\n\t2025.01.15\r\n", "2025.01.15"},
      {"yt-dlp", "\xc2\x85\xc2\x9f\n2025.01.15 extra", "2025.01.15"},  // C1 controls only
      {"yt-dlp", "20\t25.01.15\n", "2025.01.15"},                       // a tab is removed, not a blank
      {"yt-dlp", "  \n\n", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseToolVersion(c.tool, c.output), c.want) << c.tool << ": " << c.output;
  }
}

// A tool that answers its version call with a usage line or an error
// exits 0 often enough; only a version that looks like one counts.
TEST(ToolVersion, OnlyAVersionThatLooksLikeOneCounts) {
  struct Case {
    const char* tool;
    const char* version;
    bool ok;
  };
  const Case cases[] = {
      {"yt-dlp", "2025.01.15", true},
      {"yt-dlp", "2026.12.06-nightly", true},
      {"yt-dlp", "2024.08.06.232705", true},
      {"yt-dlp", "Usage:", false},
      {"yt-dlp", "7.1", false},
      {"yt-dlp", "2025.01", false},
      {"yt-dlp", "", false},
      {"ffmpeg", "7.1", true},
      {"ffmpeg", "n7.1-12-gabc-20250101", true},
      {"ffprobe", "N-116468-gd2d1cd", true},
      {"ffmpeg", "5.1.6-0+deb12u1", true},
      {"ffmpeg", "Usage:", false},
      {"ffmpeg", "UNKNOWN", true},
      {"ffprobe", "UNKNOWN-x", true},
      {"ffmpeg", "UNKNOWNS", false},
      {"yt-dlp", "UNKNOWN", false},
      {"ffprobe", "information", false},
      {"deno", "2.1.4", true},
      {"deno", "run", false},
  };
  for (const auto& c : cases) EXPECT_EQ(looksLikeToolVersion(c.tool, c.version), c.ok) << c.tool << " " << c.version;
}

TEST(ToolDiscovery, PathToolSwitchAndHealthcheckArguments) {
  testing::ScopedTestEnv env;
  for (const char* on : {"1", " YES ", "true", "True"}) {
    env.set("KAVRIN_ALLOW_PATH_TOOLS", on);
    EXPECT_TRUE(allowPathToolFallback()) << on;
  }
  for (const char* off : {"2", "on", "", "yes please"}) {
    env.set("KAVRIN_ALLOW_PATH_TOOLS", off);
    EXPECT_FALSE(allowPathToolFallback()) << off;
  }
  env.set("KAVRIN_ALLOW_PATH_TOOLS", std::nullopt);
  EXPECT_FALSE(allowPathToolFallback());
  EXPECT_EQ(toolHealthcheckArgs(" FFmpeg "), std::vector<std::string>{"-version"});
  EXPECT_EQ(toolHealthcheckArgs("ffprobe"), std::vector<std::string>{"-version"});
  EXPECT_EQ(toolHealthcheckArgs("yt-dlp"), std::vector<std::string>{"--version"});
  EXPECT_EQ(toolExecutableNames(" deno "), std::vector<std::string>{"deno"});
  EXPECT_TRUE(toolExecutableNames("  ").empty());
  EXPECT_FALSE(resolveToolExecutable(nullptr, " "));
}

TEST(ToolDiscovery, SearchOrderAndSkippedCandidates) {
  testing::ScopedTestEnv env;
  const auto beside = env.root() / "bin";
  const auto tools = env.root() / "bin" / "tools";
  writeTool(tools, "yt-dlp", "2025.02.01\n");
  writeTool(beside, "yt-dlp", "2025.01.15\n");
  {
    FolderTools locator({beside, tools});
    auto r = locator.toolExecutable("yt-dlp");
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, (beside / "yt-dlp").string());
  }
  // A folder, a file without execute bits and a tool that fails its check
  // are passed over; the copy in "tools" serves.
  const auto a = env.root() / "a";
  const auto b = env.root() / "b";
  const auto c = env.root() / "c";
  fs::create_directories(a / "yt-dlp");
  const auto plain = writeTool(b, "yt-dlp", "2025.01.15\n", 0, fs::perms::owner_read | fs::perms::owner_write);
  const auto failing = writeTool(c, "yt-dlp", "2025.01.15\n", 1);  // prints a version, exits 1
  FolderTools locator({a, b, c, tools});
  auto r = locator.toolExecutable("yt-dlp");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(*r, (tools / "yt-dlp").string());
  EXPECT_EQ(runsOf(plain), 0);
  EXPECT_EQ(runsOf(failing), 1);
  EXPECT_FALSE(probeFilesLeft(env.tmp()));

  FolderTools none({a, b, c});
  auto missing = none.toolExecutable("yt-dlp");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "executable file not found in $PATH");
  EXPECT_TRUE(ytDlpJSRuntimeArgs(none).args.empty());
}

// The health check reads the version from standard output: an
// interpreter's warning on standard error does not hide a working tool
// from the search, and a tool that only prints its usage stays refused.
TEST(ToolDiscovery, AWarningOnStandardErrorDoesNotRefuseATool) {
  testing::ScopedTestEnv env;
  const auto warned = env.root() / "warned";
  const auto usage = env.root() / "usage";
  for (const auto& [dir, body] : {std::pair{warned, std::string("echo 'SyntaxWarning: invalid escape sequence' >&2\n"
                                                                "echo 2025.01.15\n")},
                                  std::pair{usage, std::string("echo 'Usage: yt-dlp [OPTIONS] URL' >&2\n")}}) {
    fs::create_directories(dir);
    testing::writeFile(dir / "yt-dlp", "#!/bin/sh\n" + body);
    fs::permissions(dir / "yt-dlp", fs::perms::owner_all);
  }
  FolderTools found({warned});
  auto r = found.toolExecutable("yt-dlp");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(*r, (warned / "yt-dlp").string());
  EXPECT_EQ(probeToolExecutableFresh(&found.seams(), "yt-dlp", *r).version, "2025.01.15");

  FolderTools refused({usage});
  EXPECT_FALSE(refused.toolExecutable("yt-dlp"));
}

TEST(ToolDiscovery, CacheHoldsWhileTheFileIsUnchanged) {
  testing::ScopedTestEnv env;
  const auto dir = env.root() / "tools";
  const auto tool = writeTool(dir, "deno", "deno 2.1.4 (stable)\n");
  FolderTools locator({dir});
  ASSERT_TRUE(locator.toolExecutable("deno"));
  ASSERT_TRUE(locator.toolExecutable("deno"));
  EXPECT_TRUE(canExecuteTool(&locator.seams(), "deno", (dir / "." / "deno").string()));
  EXPECT_EQ(runsOf(tool), 1);
  auto cached = getCachedToolProbe(&locator.seams(), " Deno ");
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->version, "2.1.4");

  // Another size: the entry is stale and the next resolve checks again.
  writeTool(dir, "deno", "deno 2.1.5 (stable, release)\n");
  EXPECT_FALSE(getCachedToolProbe(&locator.seams(), "deno"));
  ASSERT_TRUE(locator.toolExecutable("deno"));
  EXPECT_EQ(runsOf(tool), 2);
  EXPECT_EQ(getCachedToolProbe(&locator.seams(), "deno")->version, "2.1.5");

  // A fresh probe always runs; losing the execute bits drops the entry.
  EXPECT_TRUE(probeToolExecutableFresh(&locator.seams(), "deno", tool.string()).runs);
  EXPECT_EQ(runsOf(tool), 3);
  fs::permissions(tool, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(getCachedToolProbe(&locator.seams(), "deno"));
  EXPECT_FALSE(locator.toolExecutable("deno"));

  // Other tool folders never see these folders' entries.
  FolderTools other({env.root() / "empty"});
  EXPECT_FALSE(getCachedToolProbe(&other.seams(), "deno"));
}

TEST(ToolDiscovery, PathFallbackOnlyWhenAllowed) {
  testing::ScopedTestEnv env;
  const auto pathDir = env.root() / "path-bin";
  writeTool(pathDir, "yt-dlp", "2025.01.15\n");
  env.set("PATH", "relative-dir:" + pathDir.string() + ":/usr/bin:/bin");
  FolderTools locator({env.root() / "empty"});
  env.set("KAVRIN_ALLOW_PATH_TOOLS", "on");
  EXPECT_FALSE(locator.toolExecutable("yt-dlp"));
  env.set("KAVRIN_ALLOW_PATH_TOOLS", " YES ");
  auto r = locator.toolExecutable("yt-dlp");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(*r, (pathDir / "yt-dlp").string());
  auto dirs = localToolSearchDirs(&locator.seams());
  EXPECT_EQ(dirs.front(), (env.root() / "empty").string());
  EXPECT_GT(dirs.size(), 1u);  // the working folder joined the search
}

TEST(ToolDiscovery, RealToolsAndScriptRuntimeArguments) {
  testing::ScopedTestEnv env;
  FolderTools locator({testing::toolsDir()});
  for (const char* tool : {"ffmpeg", "ffprobe", "deno", "yt-dlp"}) {
    auto r = locator.toolExecutable(tool);
    ASSERT_TRUE(r) << tool << ": " << r.error().message();
    EXPECT_EQ(*r, (testing::toolsDir() / tool).string());  // the link, not its target
    EXPECT_FALSE(getCachedToolProbe(&locator.seams(), tool)->version.empty());
  }
  auto js = ytDlpJSRuntimeArgs(locator);
  const std::string deno = (testing::toolsDir() / "deno").string();
  EXPECT_EQ(js.denoPath, deno);
  EXPECT_EQ(js.args, (std::vector<std::string>{"--js-runtimes", "deno:" + deno}));
  EXPECT_FALSE(probeFilesLeft(env.tmp()));
}

// The packed yt-dlp starts on Debian's interpreter, whatever python3 PATH
// offers first (a version manager's shim, a virtual environment): here one
// that cannot run anything.
TEST(ToolDiscovery, YtDlpDoesNotDependOnThePythonInPath) {
  testing::ScopedTestEnv env;
  const fs::path shim = writeTool(env.root() / "shim", "python3", "not a python", 3);
  const char* path = std::getenv("PATH");
  env.set("PATH", shim.parent_path().string() + ":" + (path != nullptr ? path : "/usr/bin:/bin"));
  FolderTools locator({testing::toolsDir()});
  const ToolProbe probe =
      probeToolExecutableFresh(&locator.seams(), "yt-dlp", (testing::toolsDir() / "yt-dlp").string());
  EXPECT_TRUE(probe.runs);
  EXPECT_TRUE(probe.version.starts_with("20")) << probe.version;
  EXPECT_EQ(runsOf(shim), 0);
}

// The version output travels through a pipe: a temporary folder that is
// missing or unusable changes nothing, and no file is written for a check,
// not even in a self-test's state folder.
TEST(ToolDiscovery, ChecksNeedNoTemporaryFolder) {
  testing::ScopedTestEnv env;
  const auto dir = env.root() / "tools";
  writeTool(dir, "yt-dlp", "2025.01.15\n");
  FolderTools locator({dir});
  testing::writeFile(env.root() / "a-file", "");
  for (const fs::path& tmp : {env.root() / "missing", env.root() / "a-file"}) {
    env.set("TMPDIR", tmp.string());
    EXPECT_TRUE(probeToolExecutableFresh(&locator.seams(), "yt-dlp", (dir / "yt-dlp").string()).runs) << tmp;
  }
  const auto restoreStateRoot = activateSmokeStateRoot((env.root() / "state").string());
  const bool runs = probeToolExecutableFresh(&locator.seams(), "yt-dlp", (dir / "yt-dlp").string()).runs;
  restoreStateRoot();
  EXPECT_TRUE(runs);
  EXPECT_FALSE(fs::exists(env.root() / "state" / "tool-probes"));
}

// What a check leaves running in the background ends with it, and output
// beyond the 1 MiB that is kept neither blocks the tool nor spoils the
// version on its first line.
TEST(ToolDiscovery, ChecksLeaveNothingRunningAndBoundTheirOutput) {
  testing::ScopedTestEnv env;
  const auto dir = env.root() / "tools";
  fs::create_directories(dir);
  testing::writeFile(dir / "yt-dlp",
                     "#!/bin/sh\nsleep 30 >/dev/null 2>&1 &\necho $! > \"$0.child\"\necho 2025.01.15\n");
  testing::writeFile(dir / "ffmpeg", "#!/bin/sh\necho 'ffmpeg version 7.1'\nhead -c 3000000 /dev/zero | tr '\\0' x\n");
  for (const char* name : {"yt-dlp", "ffmpeg"}) fs::permissions(dir / name, fs::perms::owner_all);
  FolderTools locator({dir});
  auto ytDlp = probeToolExecutableFresh(&locator.seams(), "yt-dlp", (dir / "yt-dlp").string());
  EXPECT_TRUE(ytDlp.runs);
  EXPECT_EQ(ytDlp.version, "2025.01.15");
  const int child = std::stoi(testing::readFile((dir / "yt-dlp").string() + ".child"));
  bool gone = false;
  for (int i = 0; i < 400 && !gone; ++i) {
    std::string stat = testing::readFile("/proc/" + std::to_string(child) + "/stat");
    auto paren = stat.rfind(')');
    gone = stat.empty() || (paren != std::string::npos && stat.substr(paren + 2, 1) == "Z");
    if (!gone) std::this_thread::sleep_for(5ms);
  }
  EXPECT_TRUE(gone) << "the check's background child is still running";

  const auto start = std::chrono::steady_clock::now();
  auto ffmpeg = probeToolExecutableFresh(&locator.seams(), "ffmpeg", (dir / "ffmpeg").string());
  EXPECT_TRUE(ffmpeg.runs);
  EXPECT_EQ(ffmpeg.version, "7.1");
  EXPECT_LT(std::chrono::steady_clock::now() - start, testing::scaledLimit(5s));
}

// A tool that hangs (and keeps a grandchild) is given up after 10 s and
// leaves nothing running.
TEST(ToolDiscovery, HangingToolFailsWithinTheLimit) {
  testing::ScopedTestEnv env;
  const auto dir = env.root() / "tools";
  fs::create_directories(dir);
  const auto tool = dir / "ffprobe";
  testing::writeFile(tool, "#!/bin/sh\nsleep 120 &\necho $! > \"$0.child\"\nsleep 120\n");
  fs::permissions(tool, fs::perms::owner_all);
  FolderTools locator({dir});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(probeToolExecutableFresh(&locator.seams(), "ffprobe", tool.string()).runs);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 9s);
  EXPECT_LT(took, 10s + testing::scaledLimit(4s));
  const int child = std::stoi(testing::readFile(tool.string() + ".child"));
  // Gone, or at most a zombie waiting for its new parent (the kill is
  // delivered at once; the exit itself may take a moment).
  bool gone = false;
  for (int i = 0; i < 400 && !gone; ++i) {
    std::string stat = testing::readFile("/proc/" + std::to_string(child) + "/stat");
    auto paren = stat.rfind(')');
    gone = stat.empty() || (paren != std::string::npos && stat.substr(paren + 2, 1) == "Z");
    if (!gone) std::this_thread::sleep_for(5ms);
  }
  EXPECT_TRUE(gone);
  EXPECT_FALSE(probeFilesLeft(env.tmp()));
}

// Twenty jobs that start at once ask for the tool together: one version
// check runs and all of them get its answer.
TEST(ToolDiscovery, CallersThatAskAtOnceShareOneCheck) {
  testing::ScopedTestEnv env;
  const auto dir = env.root() / "tools";
  fs::create_directories(dir);
  const auto tool = dir / "yt-dlp";
  // Slow enough that every caller asks while the first check runs.
  testing::writeFile(tool, "#!/bin/sh\necho run >> \"$0.runs\"\nsleep 1\necho 2026.12.06\n");
  fs::permissions(tool, fs::perms::owner_all);
  FolderTools locator({dir});
  std::vector<std::string> found(20);
  {
    std::vector<std::jthread> jobs;
    for (auto& f : found) {
      jobs.emplace_back([&locator, &f] { f = locator.toolExecutable("yt-dlp").value_or("missing"); });
    }
  }
  for (const auto& f : found) EXPECT_EQ(f, tool.string());
  EXPECT_EQ(runsOf(tool), 1);
}

// A stand-in whose version check prints `version` only once released:
// it notes its process id in `<tool>.pid` and waits for `<tool>.release`.
fs::path writeHeldTool(const fs::path& dir, const std::string& name, const std::string& version) {
  fs::create_directories(dir);
  const auto path = dir / name;
  testing::writeFile(path,
                     "#!/bin/sh\necho run >> \"$0.runs\"\necho $$ > \"$0.pid.tmp\"\n"
                     "mv \"$0.pid.tmp\" \"$0.pid\"\n"
                     "while [ ! -e \"$0.release\" ]; do sleep 0.02; done\necho '" +
                         version + "'\n");
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

int heldPid(const fs::path& tool) {
  const auto until = std::chrono::steady_clock::now() + 60s;
  for (;;) {
    const std::string pid = testing::readFile(tool.string() + ".pid");
    if (!pid.empty()) return std::stoi(pid);
    if (std::chrono::steady_clock::now() > until) return 0;
    std::this_thread::sleep_for(10ms);
  }
}

// A caller whose call is cancelled stops waiting for a version check at
// once; the check goes on for a caller that still waits for it, and a check
// that nobody waits for any more is ended.
TEST(ToolDiscovery, ACancelledCallerStopsWaitingAndASharedCheckGoesOn) {
  testing::ScopedTestEnv env;
  const auto dir = env.root() / "tools";
  const auto ytdlp = writeHeldTool(dir, "yt-dlp", "2026.12.06");
  const auto deno = writeHeldTool(dir, "deno", "deno 2.1.4 (stable)");
  FolderTools locator({dir});

  auto waiting = std::async(std::launch::async, [&] { return locator.toolExecutable("yt-dlp"); });
  ASSERT_NE(heldPid(ytdlp), 0);
  CancelSource call;
  auto cancelled = std::async(std::launch::async, [&] { return locator.toolExecutable("yt-dlp", call.token()); });
  const auto cancelledAt = std::chrono::steady_clock::now();
  call.cancel();
  ASSERT_EQ(cancelled.wait_for(2s), std::future_status::ready) << "the cancelled call waited for the check";
  EXPECT_LT(std::chrono::steady_clock::now() - cancelledAt, 2s);
  const auto gaveUp = cancelled.get();
  ASSERT_FALSE(gaveUp.has_value());
  EXPECT_TRUE(gaveUp.error().has(ErrorKind::canceled));
  EXPECT_EQ(waiting.wait_for(0s), std::future_status::timeout);
  testing::writeFile(ytdlp.string() + ".release", "");
  EXPECT_EQ(waiting.get().value_or("missing"), ytdlp.string());
  EXPECT_EQ(runsOf(ytdlp), 1);
  // The check's answer is kept: a later call is not checked again.
  EXPECT_EQ(locator.toolExecutable("yt-dlp").value_or("missing"), ytdlp.string());
  EXPECT_EQ(runsOf(ytdlp), 1);

  CancelSource alone;
  auto lone = std::async(std::launch::async, [&] { return locator.toolExecutable("deno", alone.token()); });
  const int check = heldPid(deno);
  ASSERT_NE(check, 0);
  alone.cancel();
  EXPECT_FALSE(lone.get().has_value());
  EXPECT_TRUE(testing::processEndsWithin(check, testing::scaledLimit(10s))) << "a check nobody waits for ran on";
  // Nothing failed for good: the next call checks the tool anew.
  testing::writeFile(deno.string() + ".release", "");
  EXPECT_EQ(locator.toolExecutable("deno").value_or("missing"), deno.string());
  EXPECT_EQ(runsOf(deno), 2);
}

// The checks a call is about to need start side by side, and the call that
// then asks for a tool takes the answer of the check under way.
TEST(ToolDiscovery, StartedChecksRunSideBySide) {
  testing::ScopedTestEnv env;
  const auto dir = env.root() / "tools";
  const auto ytdlp = writeHeldTool(dir, "yt-dlp", "2026.12.06");
  const auto ffmpeg = writeHeldTool(dir, "ffmpeg", "ffmpeg version 5.1.6 Copyright");
  FolderTools locator({dir});
  static constexpr std::string_view kTools[] = {"yt-dlp", "ffmpeg", "ffprobe"};
  startToolChecks(&locator.seams(), kTools);
  // Both run at once, each held until released.
  ASSERT_NE(heldPid(ytdlp), 0);
  ASSERT_NE(heldPid(ffmpeg), 0);
  testing::writeFile(ytdlp.string() + ".release", "");
  testing::writeFile(ffmpeg.string() + ".release", "");
  EXPECT_EQ(locator.toolExecutable("yt-dlp").value_or("missing"), ytdlp.string());
  EXPECT_EQ(locator.toolExecutable("ffmpeg").value_or("missing"), ffmpeg.string());
  EXPECT_FALSE(locator.toolExecutable("ffprobe").has_value());
  EXPECT_EQ(runsOf(ytdlp), 1);
  EXPECT_EQ(runsOf(ffmpeg), 1);
}

// A check started ahead for a call that is then cancelled before it asked
// for the tool is ended with it; one that another call started ahead
// without a way to cancel goes on to its answer.
TEST(ToolDiscovery, ACheckStartedAheadEndsWithItsCancelledCall) {
  testing::ScopedTestEnv env;
  const auto dir = env.root() / "tools";
  const auto ytdlp = writeHeldTool(dir, "yt-dlp", "2026.12.06");
  const auto deno = writeHeldTool(dir, "deno", "deno 2.1.4 (stable)");
  FolderTools locator({dir});
  static constexpr std::string_view kAlone[] = {"yt-dlp"};
  static constexpr std::string_view kBoth[] = {"deno"};

  CancelSource call;
  startToolChecks(&locator.seams(), kAlone, call.token());
  const int check = heldPid(ytdlp);
  ASSERT_NE(check, 0);
  call.cancel();
  EXPECT_TRUE(testing::processEndsWithin(check, testing::scaledLimit(10s))) << "the cancelled call's check ran on";

  CancelSource other;
  startToolChecks(&locator.seams(), kBoth, other.token());
  startToolChecks(&locator.seams(), kBoth);
  ASSERT_NE(heldPid(deno), 0);
  other.cancel();
  testing::writeFile(deno.string() + ".release", "");
  EXPECT_EQ(locator.toolExecutable("deno").value_or("missing"), deno.string());
  EXPECT_EQ(runsOf(deno), 1) << "the check another call still needs was ended";
}

}  // namespace
}  // namespace kavrin
