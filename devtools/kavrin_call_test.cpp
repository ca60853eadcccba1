// The harness as tests and checks from outside use it: one call per run with
// its exit codes and argument decoding, a session that keeps one App for
// several overlapping calls, and how it behaves under limits and when it is
// killed.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <spawn.h>
#include <sstream>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "base/json.h"
#include "testing/fake_ytdlp.h"
#include "testing/media_generator.h"
#include "testing/media_server.h"
#include "testing/test_env.h"

extern char** environ;

namespace kavrin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The test-only argument list of a download request: printed with its
// environment and the staging folder made for it.
TEST(KavrinCall, PrintsTheDownloadArgumentsOfARequest) {
  testing::ScopedTestEnv env;
  const std::string harness = testing::kavrinCallPath().string();
  const std::string tools = testing::toolsDir().string();
  const std::string target = (env.root() / "Ziel").string();
  auto run = [&](const std::string& request) {
    return testing::runCommand({harness, "--tools-dir", tools, "--download-args", request});
  };

  auto printed = run(R"({"jobId": 3, "url": "https://example.org/v", "title": "Clip", "analysisValidated": true,)"
                     R"( "mode": "video", "videoFormat": "mp4",)"
                     R"( "videoQuality": "720p", "targetDir": ")" +
                     target + R"(", "pattern": "{title}"})");
  ASSERT_EQ(printed.exitCode, 0) << printed.err;
  const Json plan = parseJsonText(printed.out);
  const std::string staging = plan["stagingDir"].get<std::string>();
  EXPECT_TRUE(std::filesystem::is_directory(staging));
  EXPECT_EQ(std::filesystem::path(staging).filename().string().rfind("KAVRIN-download-3-", 0), 0u) << staging;
  const auto& args = plan["args"];
  EXPECT_EQ(args.front(), "--ignore-config");
  EXPECT_EQ(args.back(), "https://example.org/v");
  // The job finishes in its staging folder and publishes into the target itself.
  EXPECT_NE(std::find(args.begin(), args.end(), "home:" + staging), args.end());
  EXPECT_NE(std::find(args.begin(), args.end(), "KavrinQuickTime"), args.end());
  ASSERT_EQ(plan["env"].size(), 6u);
  // The playback check's own program beside the harness checks the result.
  EXPECT_EQ(plan["env"][0], "KAVRIN_QT_APP=" + (testing::kavrinCallPath().parent_path() / "kavrin-probe").string());
  EXPECT_EQ(plan["env"][1], "KAVRIN_QT_STAGE=" + staging);
  EXPECT_EQ(plan["env"][4], "KAVRIN_QT_EMBED=metadata,thumbnail");
  EXPECT_EQ(plan["env"][5].get<std::string>().rfind("KAVRIN_QT_RECORD=" + staging + "/.kavrin-verified-", 0), 0u);

  auto badPattern = run(R"({"url": "https://example.org/v", "mode": "audio", "pattern": "a/b"})");
  EXPECT_EQ(badPattern.exitCode, 1);
  EXPECT_EQ(badPattern.err, "Dateimuster darf keine Ordner oder Pfadtrenner enthalten.\n");
  EXPECT_EQ(run(R"({"url": 5})").exitCode, 2);
  EXPECT_EQ(testing::runCommand({harness, "--download-args", "{}", "Version"}).exitCode, 2);
}

std::map<std::string, Json> answersById(const std::string& out) {
  std::map<std::string, Json> answers;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    Json j = parseJsonText(line);
    if (j.is_object() && j.contains("id")) answers[dumpJson(j["id"])] = j;
  }
  return answers;
}

TEST(KavrinCall, SessionCancelsASlowAnalysisOnTheSameApp) {
  testing::ScopedTestEnv env;
  testing::FakeYtDlp fake{env.root() / "tools"};
  fake.setRules(Json::array({testing::fakeRule({}, "", {testing::fakeSleep(180)}, 0)}));
  const std::string input = R"({"id": 1, "method": "GetMediaInfo", "args": ["https://example.org/slow"]})"
                            "\n"
                            R"({"id": "cancel", "method": "CancelAnalysis", "after": 3000})"
                            "\n"
                            "this is not json\n"
                            R"({"id": 3, "method": "Version", "args": []})"
                            "\n"
                            R"({"id": 4, "method": "CheckLibraryFolder", "args": [1, 2]})"
                            "\n";
  const auto start = std::chrono::steady_clock::now();
  auto result =
      testing::runCommand({testing::kavrinCallPath().string(), "--tools-dir", fake.dir().string(), "--session"}, input);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(result.exitCode, 0) << result.err;
  auto answers = answersById(result.out);
  ASSERT_EQ(answers.size(), 5u) << result.out;
  EXPECT_EQ(answers[R"("cancel")"]["result"], true) << result.out;
  EXPECT_EQ(answers["1"]["error"], "Analyse abgebrochen.") << result.out;
  EXPECT_TRUE(answers["3"]["result"].is_string());
  EXPECT_EQ(answers["4"]["error"], "CheckLibraryFolder: expected 1 arguments, got 2");
  EXPECT_TRUE(answers["null"].contains("error")) << "the line that is not JSON is answered";
  // Beside each text, the kind a caller decides by.
  EXPECT_EQ(answers["1"]["kind"], "canceled") << result.out;
  EXPECT_EQ(answers["4"]["kind"], "badArguments");
  EXPECT_EQ(answers["null"]["kind"], "badArguments");
  EXPECT_LT(took, testing::scaledLimit(30s)) << "the cancel must have stopped the 180 s run";
}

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
  auto r =
      testing::runCommand({"/bin/sh", "-c", "ulimit -f 0; exec \"$0\" \"$@\"", testing::kavrinCallPath().string(),
                           "--tools-dir", (env.root() / "no-tools").string(), "GetMediaInfo", R"(["not a link"])"});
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
  // The tool leaves a child of its own, as yt-dlp does with ffmpeg; a
  // parent-death signal would reach only the tool itself.
  testing::writeFile(tools / "yt-dlp",
                     "#!/bin/sh\nsleep 60 &\necho \"$$ $!\" > \"$0.pid.tmp\"\nmv \"$0.pid.tmp\" \"$0.pid\"\n"
                     "exec sleep 60\n");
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
  int grandchild = 0;
  for (int i = 0; i < 1000 && tool == 0; ++i) {
    std::istringstream text(testing::readFile(tools / "yt-dlp.pid"));
    text >> tool >> grandchild;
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
  ASSERT_GT(grandchild, 0);
  bool grandchildGone = false;
  for (int i = 0; i < 300 && !grandchildGone; ++i) {
    grandchildGone = !processAlive(grandchild);
    if (!grandchildGone) std::this_thread::sleep_for(10ms);
  }
  if (!grandchildGone) ::kill(grandchild, SIGKILL);
  EXPECT_TRUE(grandchildGone) << "what the tool started outlived the harness";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "the harness ends by the signal it got";
}

std::vector<std::string> stagingFoldersIn(const fs::path& tmp) {
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(tmp, ec)) {
    if (e.path().filename().string().starts_with("KAVRIN-download-")) found.push_back(e.path().filename().string());
  }
  return found;
}

// A killed program takes its tools along, what they started included, and
// its next start removes what the killed run left: the job's staging folder
// and a hidden partial copy that a publishing across file systems had
// recorded in it. A folder that a live program holds stays.
TEST(Harness, AKilledSessionLeavesNoToolAndTheNextStartNoFolder) {
  testing::ScopedTestEnv env;
  const fs::path tools = env.root() / "tools";
  fs::create_directories(tools);
  // The tool runs a converter of its own, as yt-dlp runs ffmpeg.
  testing::writeFile(tools / "yt-dlp",
                     "#!/bin/sh\ncase \"$1\" in --version) echo 2026.12.06; exit 0;; esac\nsleep 60 &\necho \"$$ $!\" "
                     "> \"$0.pid.tmp\"\nmv \"$0.pid.tmp\" \"$0.pid\"\n"
                     "exec sleep 60\n");
  fs::permissions(tools / "yt-dlp", fs::perms::owner_all);
  for (const char* tool : {"ffmpeg", "ffprobe"}) fs::create_symlink(testing::toolsDir() / tool, tools / tool);
  const fs::path target = env.root() / "Ziel";
  const Json request = {{"jobId", 9},           {"runToken", "r9"},          {"url", "http://127.0.0.1:9/clip.mp3"},
                        {"title", "Clip"},      {"analysisValidated", true}, {"targetDir", target.string()},
                        {"mode", "audio"},      {"audioFormat", "mp3"},      {"audioQuality", "best"},
                        {"pattern", "{title}"}, {"conflictRule", "number"}};
  const std::string call =
      dumpJson(Json{{"id", 1}, {"method", "DownloadMedia"}, {"args", Json::array({request})}}) + "\n";

  int input[2];
  ASSERT_EQ(::pipe(input), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], 0);
  posix_spawn_file_actions_addclose(&actions, input[1]);
  for (int fd : {1, 2}) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
  std::string exe = testing::kavrinCallPath().string();
  std::string flag = "--tools-dir";
  std::string dir = tools.string();
  std::string session = "--session";
  char* argv[] = {exe.data(), flag.data(), dir.data(), session.data(), nullptr};
  pid_t pid = -1;
  ASSERT_EQ(::posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(input[0]);
  ASSERT_EQ(::write(input[1], call.data(), call.size()), static_cast<ssize_t>(call.size()));

  int tool = 0;
  int converter = 0;
  for (int i = 0; i < 3000 && tool == 0; ++i) {
    std::istringstream text(testing::readFile(tools / "yt-dlp.pid"));
    text >> tool >> converter;
    if (tool == 0) std::this_thread::sleep_for(10ms);
  }
  const auto killed = stagingFoldersIn(env.tmp());
  ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ::close(input[1]);
  ASSERT_GT(tool, 0) << "the tool was never started";
  ASSERT_EQ(killed.size(), 1u);
  // No tool outlives the program by more than 2 s.
  const bool gone = testing::waitUntil([&] { return !processAlive(tool) && !processAlive(converter); }, 2s);
  for (int p : {tool, converter}) {
    if (processAlive(p)) ::kill(p, SIGKILL);
  }
  EXPECT_TRUE(gone) << "a tool or what it started outlived the killed program";

  // What a publishing killed midway left: its record in the job's folder
  // names the hidden copy in the target folder. Another program's live
  // folder (this test holds its lock) is left alone.
  fs::create_directories(target);
  const fs::path partial = target / ".kavrin-orf-0123456789abcdef";
  testing::writeFile(partial, std::string(4096, 'x'));
  testing::writeFile(env.tmp() / killed.front() / ".kavrin-partial-00000000000000aa", partial.string());
  testing::writeFile(target / ".kavrin-orf-fedcba9876543210", "not recorded by any job");
  fs::create_directories(env.tmp() / "KAVRIN-download-77-1");
  const int live = ::open((env.tmp() / "KAVRIN-download-77-1").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(live, 0);
  ASSERT_EQ(::flock(live, LOCK_EX), 0);

  auto next = testing::runCommand({exe, "--tools-dir", tools.string(), "--session"}, "");
  ::close(live);
  EXPECT_EQ(next.exitCode, 0) << next.err;
  EXPECT_EQ(stagingFoldersIn(env.tmp()), std::vector<std::string>{"KAVRIN-download-77-1"});
  EXPECT_FALSE(fs::exists(partial));
  EXPECT_TRUE(fs::exists(target / ".kavrin-orf-fedcba9876543210")) << "only recorded copies are the program's";
}

// A download job through the harness as the page runs it: the harness is
// the program (its playback check, the plug-in beside it), the job's events
// come on the session's standard output, and the finished MP4 lands in the
// target folder verified.
TEST(KavrinCall, SessionRunsADownloadWithItsEvents) {
  testing::ScopedTestEnv env;
  const std::filesystem::path www = env.root() / "www";
  const std::string master = testing::makeHlsMaster(www);
  const std::string poster = testing::makeThumbnailJpeg(www, "/poster.jpg");
  const std::string page = testing::makeMediaPage(www, "/seite.html", "Seite", master, poster);
  testing::LocalMediaServer server(www, env.root() / "server");
  const std::string target = (env.root() / "Ziel").string();
  const Json request = {{"jobId", 5},
                        {"runToken", "r5"},
                        {"url", server.url(page)},
                        {"title", "Abendschau"},
                        {"analysisValidated", true},
                        {"targetDir", target},
                        {"mode", "video"},
                        {"videoFormat", "mp4"},
                        {"videoQuality", "720p"},
                        {"pattern", "{title}"},
                        {"conflictRule", "number"}};
  const Json call = {{"id", 1}, {"method", "DownloadMedia"}, {"args", Json::array({request})}};
  auto result = testing::runCommand(
      {testing::kavrinCallPath().string(), "--tools-dir", testing::toolsDir().string(), "--session"},
      dumpJson(call) + "\n");
  ASSERT_EQ(result.exitCode, 0) << result.err;
  auto answers = answersById(result.out);
  ASSERT_EQ(answers.count("1"), 1u) << result.out;
  EXPECT_EQ(answers["1"]["result"].value("success", false), true) << dumpJson(answers["1"]);
  EXPECT_EQ(answers["1"]["result"].value("message", ""), "Download abgeschlossen.");

  std::vector<std::string> phases;
  std::istringstream lines(result.out);
  for (std::string line; std::getline(lines, line);) {
    Json j = parseJsonText(line);
    if (j.is_object() && j.value("event", "") == "download-progress") phases.push_back(j["payload"].value("phase", ""));
  }
  ASSERT_FALSE(phases.empty());
  EXPECT_EQ(phases.front(), "preparing");
  EXPECT_NE(std::find(phases.begin(), phases.end(), "downloading"), phases.end());
  EXPECT_EQ(phases.back(), "finished");

  const std::string file = target + "/Abendschau.mp4";
  auto verified = testing::runCommand({testing::kavrinCallPath().string(), "--kavrin-quicktime-verify", file});
  EXPECT_EQ(verified.out, "1 1 3\n");
  EXPECT_TRUE(std::filesystem::exists(target + "/_thumbs/Abendschau.mp4.jpg"));
}

// A listing opens no connection, so its process never loads the HTTPS
// client's libraries (libcurl and the TLS and directory libraries it
// brings): they would cost every start of the harness and the window.
TEST(KavrinCall, AListingLoadsNoHttpsLibraries) {
  testing::ScopedTestEnv env;
  const fs::path root = env.root() / "Bibliothek";
  fs::create_directories(root);
  const auto run = testing::runCommand({"/usr/bin/env", "LD_DEBUG=files", testing::kavrinCallPath().string(),
                                        "ListLibraryFiles", dumpJson(Json::array({root.string()}))});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "[]\n");
  // The loader's trace is there, and names no HTTPS library.
  EXPECT_NE(run.err.find("libstdc++"), std::string::npos);
  for (const char* library : {"libcurl", "libssl", "libgnutls", "libldap", "libkrb5"}) {
    EXPECT_EQ(run.err.find(library), std::string::npos) << library;
  }
}

}  // namespace
}  // namespace kavrin
