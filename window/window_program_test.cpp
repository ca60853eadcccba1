// The real program in its window, under a private X server.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "window/page_bridge.h"
#include "core/bridge.h"
#include "testing/bridge_table.h"
#include "testing/process_usage.h"
#include "testing/test_env.h"
#include "testing/webdriver_session.h"
#include "testing/xvfb_display.h"

extern char** environ;

namespace kavrin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using testing::WindowTestEnv;

using testing::text;
using testing::truthy;

// The method names of the page's typed map (its run-time list), in order.
Json typedPageMethodNames() {
  const std::string source = testing::readFile(testing::sourceDir() / "frontend/src/bridge/methods.ts");
  Json names = Json::array();
  auto start = source.find("METHOD_NAMES = [");
  auto end = source.find("]", start);
  if (start == std::string::npos || end == std::string::npos) return names;
  std::string_view list(source.data() + start, end - start);
  for (std::size_t q = list.find('\''); q != std::string_view::npos; q = list.find('\'', q + 1)) {
    auto close = list.find('\'', q + 1);
    if (close == std::string_view::npos) break;
    names.push_back(std::string(list.substr(q + 1, close - q - 1)));
    q = close;
  }
  std::vector<std::string> sorted = names.get<std::vector<std::string>>();
  std::sort(sorted.begin(), sorted.end());
  return Json(sorted);
}

TEST(WindowProgram, PageTalksToTheBackEndAndKeepsItsStorageAcrossARestart) {
  WindowTestEnv t;
  ASSERT_TRUE(t.display.ok()) << t.display.error();
  t.env.set("KAVRIN_TEST_AUTOMATION", "1");
  testing::WebDriver driver;
  ASSERT_TRUE(driver.ok()) << driver.error();
  auto started = driver.startSession(testing::kavrinPath().string());
  ASSERT_TRUE(started) << started.error();

  // The frame shows the version; the bridge answers it too.
  auto shown = driver.waitFor("document.body && document.body.innerText.includes('V1.9.24')", 60s);
  ASSERT_TRUE(shown && *shown == true) << text(shown);
  auto version = driver.executeAsync(
      "const done = arguments[arguments.length - 1];"
      "window.kavrin.call('Version').then(done, e => done('rejected: ' + e));");
  EXPECT_EQ(text(version), "\"V1.9.24\"");

  // The runtime's method list is the bridge table.
  Json names = Json::array();
  for (const auto& name : bridgeTable().names()) names.push_back(name);
  EXPECT_EQ(text(driver.execute("return window.kavrin.methods;")), dumpJson(names));
  // So are the names of the page's typed method map.
  EXPECT_EQ(dumpJson(typedPageMethodNames()), dumpJson(names));

  // Arguments and answers cross as JSON (UTF-8 intact); a method's error
  // rejects with an Error carrying its text and its kind.
  fs::path folder = t.env.root() / "Bibliothek äöü";
  fs::create_directories(folder);
  auto checked = driver.executeAsync(
      "const done = arguments[arguments.length - 1];"
      "window.kavrin.call('CheckLibraryFolder', " +
      dumpJson(Json(folder.string())) +
      ")"
      ".then(done, e => done('rejected: ' + e));");
  ASSERT_TRUE(checked) << checked.error();
  // Compared as unordered objects: the driver does not keep key order.
  nlohmann::json want = {{"state", "found"},
                         {"label", "Vorhanden"},
                         {"detail", folder.string()},
                         {"root", fs::canonical(folder).string()}};
  EXPECT_EQ(nlohmann::json::parse(dumpJson(*checked)), want);
  auto errors = driver.executeAsync(
      "const done = arguments[arguments.length - 1];"
      "const why = p => p.then(() => 'resolved', e => [e instanceof Error, e.message, e.kind]);"
      "Promise.all([why(window.kavrin.call('NoSuchMethod')),"
      "             why(window.kavrin.call('Version', 1))]).then(done);");
  EXPECT_EQ(text(errors), R"([[true,"unknown method NoSuchMethod","unknownMethod"],)"
                          R"([true,"Version: expected 0 arguments, got 1","badArguments"]])");
  // Half a surrogate pair reaches the back end as U+FFFD instead of leaving
  // the call unanswered; a NUL byte makes a path invalid instead of cutting
  // it short.
  auto odd = driver.executeAsync(
      "const done = arguments[arguments.length - 1];"
      "Promise.all([window.kavrin.call('CheckLibraryFolder', '/\\ud83c'),"
      "             window.kavrin.call('CheckLibraryFolder', '/tmp\\u0000/etc')])"
      ".then(done, e => done('rejected: ' + e));");
  ASSERT_TRUE(odd) << odd.error();
  EXPECT_EQ(nlohmann::json::parse(dumpJson(*odd)),
            nlohmann::json::parse(R"([{"state":"invalid","label":"Pfad ungültig","detail":"/\ufffd"},)"
                                  R"( {"state":"invalid","label":"Pfad ungültig"}])"));

  // Events reach subscribed handlers until they unsubscribe, with the
  // script the shell sends.
  auto events = driver.execute(
      "const seen = [];"
      "const off = window.kavrin.on('download-close-state', p => seen.push(p));"
      "window.kavrin.on('download-progress', () => { throw new Error('listener failure'); });"
      "window.kavrin.on('download-progress', p => seen.push(p.detail));" +
      emitScript("download-close-state", Json(true)) +
      emitScript("download-progress", Json{{"jobId", 1}, {"detail", "ä"}}) + "off();" +
      emitScript("download-close-state", Json(false)) + "return seen;");
  EXPECT_EQ(text(events), R"([true,"ä"])");
  EXPECT_EQ(text(driver.executeAsync("const done = arguments[arguments.length - 1];"
                                     "window.kavrin.window.isMaximised().then(done);")),
            "false");

  // The window never leaves the page: elsewhere the bridge must not be.
  (void)driver.execute("location.href = 'app://elsewhere/'; return true;");
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(text(driver.execute("return [location.href, typeof window.kavrin.call];")),
            R"(["app://localhost/","function"])");

  // The web view's data folder, private to the user.
  struct stat st{};
  fs::path dataDir = t.env.root() / "cache" / "Tarnwick" / "KAVRIN" / "WebView2";
  ASSERT_EQ(::stat(dataDir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A screenshot for people to look at (not compared): the page, rendered.
  // After the refused navigation the view may take a moment to draw the
  // page again on a busy machine, so the shot is taken again until it shows
  // more than a background (a page that stays blank still fails).
  const fs::path shot = testing::binaryDir() / "screenshots" / "start.png";
  std::size_t colourCount = 0;
  const auto shotUntil = std::chrono::steady_clock::now() + testing::scaledLimit(20s);
  for (;;) {
    auto png = driver.screenshotPng();
    ASSERT_TRUE(png) << png.error();
    testing::writeFile(shot, *png);
    GdkPixbuf* image = gdk_pixbuf_new_from_file(shot.c_str(), nullptr);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(image), 1280);
    EXPECT_EQ(gdk_pixbuf_get_height(image), 720);
    std::set<std::uint32_t> colours;
    const guchar* pixels = gdk_pixbuf_get_pixels(image);
    int stride = gdk_pixbuf_get_rowstride(image);
    int channels = gdk_pixbuf_get_n_channels(image);
    for (int y = 0; y < 720; y += 4) {
      for (int x = 0; x < 1280; x += 4) {
        const guchar* p = pixels + y * stride + x * channels;
        colours.insert(static_cast<std::uint32_t>(p[0] << 16 | p[1] << 8 | p[2]));
      }
    }
    g_object_unref(image);
    colourCount = colours.size();
    if (colourCount > 20 || std::chrono::steady_clock::now() > shotUntil) break;
    std::this_thread::sleep_for(200ms);
  }
  EXPECT_GT(colourCount, 20u) << "the screenshot looks blank";

  // Local storage survives the program's own quit and a new start.
  auto stored = driver.execute(
      "localStorage.setItem('kavrin-window-test', 'bleibt äö'); return localStorage.getItem('kavrin-window-test');");
  EXPECT_EQ(text(stored), "\"bleibt äö\"");
  (void)driver.execute("window.kavrin.window.quit(); return true;");
  EXPECT_TRUE(driver.waitForProgramExit(30s)) << "the program did not end after quit";
  driver.endSession();

  started = driver.startSession(testing::kavrinPath().string());
  ASSERT_TRUE(started) << started.error();
  auto restored = driver.waitFor("localStorage.getItem('kavrin-window-test')", 30s);
  EXPECT_EQ(text(restored), "\"bleibt äö\"");
}

// Tools the window waits for end with it: on a quit together with what they
// started, and when the program is killed without a chance to clean up. The
// program also ignores the file-size signal, so a write past a size limit
// fails like a full disk instead of ending it.
TEST(WindowProgram, ToolsEndWithTheProgramWhichIgnoresTheFileSizeSignal) {
  WindowTestEnv t;
  ASSERT_TRUE(t.display.ok()) << t.display.error();
  t.env.set("KAVRIN_TEST_AUTOMATION", "1");
  // A copy of the program with a tool folder of its own: the page's start-up
  // component check runs the fake tool, which leaves a background child and
  // then never answers.
  fs::path app = t.env.root() / "app";
  fs::create_directories(app / "tools");
  fs::copy_file(testing::kavrinPath(), app / "kavrin");
  const fs::path tool = app / "tools" / "yt-dlp";
  testing::writeFile(tool,
                     "#!/bin/sh\n"
                     "sleep 60 >/dev/null 2>&1 &\n"
                     "echo $! > \"$0.background\"\n"
                     "echo $$ > \"$0.tmp\"\n"
                     "mv \"$0.tmp\" \"$0.pid\"\n"
                     "exec sleep 60\n");
  fs::permissions(tool, fs::perms::owner_all);
  auto started = [&](const fs::path& file) {
    for (int i = 0; i < 600; ++i) {
      std::string pid = testing::readFile(file);
      if (!pid.empty()) return std::stoi(pid);
      std::this_thread::sleep_for(100ms);
    }
    return 0;
  };
  auto alive = [](int pid) {
    std::string stat = testing::readFile("/proc/" + std::to_string(pid) + "/stat");
    auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
  };
  auto eventuallyGone = [&](int pid) {
    for (int i = 0; i < 300; ++i) {
      if (!alive(pid)) return true;
      std::this_thread::sleep_for(10ms);
    }
    ::kill(pid, SIGKILL);
    return false;
  };

  testing::WebDriver driver;
  ASSERT_TRUE(driver.ok()) << driver.error();
  ASSERT_TRUE(driver.startSession((app / "kavrin").string()));
  const int quitTool = started(fs::path(tool.string() + ".pid"));
  const int quitBackground = started(fs::path(tool.string() + ".background"));
  ASSERT_GT(quitTool, 0) << "the tool was never started";

  std::istringstream status(testing::readFile("/proc/" + std::to_string(driver.programPid()) + "/status"));
  std::string line;
  unsigned long long ignored = 0;
  while (std::getline(status, line)) {
    if (line.starts_with("SigIgn:")) ignored = std::stoull(line.substr(7), nullptr, 16);
  }
  EXPECT_NE(ignored & (1ULL << (SIGXFSZ - 1)), 0u) << "SIGXFSZ is not ignored";
  // The page's process runs its scripts without the engine's optimising
  // compilers: it has the options in its environment (the page asked for the
  // tool check, so it runs).
  const pid_t webProcess = testing::descendantNamed(driver.programPid(), "WebKitWebProcess");
  ASSERT_GT(webProcess, 0) << "no web process under the program";
  std::string webEnvironment = testing::readFile("/proc/" + std::to_string(webProcess) + "/environ");
  std::replace(webEnvironment.begin(), webEnvironment.end(), '\0', '\n');
  for (const char* option : {"\nJSC_useDFGJIT=false\n", "\nJSC_useFTLJIT=false\n"}) {
    EXPECT_NE(("\n" + webEnvironment).find(option), std::string::npos) << option << webEnvironment;
  }

  (void)driver.execute("window.kavrin.window.quit(); return true;");
  EXPECT_TRUE(driver.waitForProgramExit(30s)) << "the program did not end after quit";
  EXPECT_TRUE(eventuallyGone(quitTool)) << "the tool outlived the quit";
  EXPECT_TRUE(eventuallyGone(quitBackground)) << "the tool's own child outlived the quit";
  driver.endSession();

  for (const char* suffix : {".pid", ".background"}) fs::remove(tool.string() + suffix);
  ASSERT_TRUE(driver.startSession((app / "kavrin").string()));
  const int killedTool = started(fs::path(tool.string() + ".pid"));
  ASSERT_GT(killedTool, 0) << "the tool was never started";
  ::kill(driver.programPid(), SIGKILL);
  EXPECT_TRUE(driver.waitForProgramExit(30s));
  EXPECT_TRUE(eventuallyGone(killedTool)) << "the tool outlived the killed program";
  const int killedBackground = started(fs::path(tool.string() + ".background"));
  if (killedBackground > 0) ::kill(killedBackground, SIGKILL);
  driver.endSession();
}

// The window process itself holds descriptors that its libraries open
// without close-on-exec (the web engine's memory monitor, for one), so what
// matters is what a tool started by the program gets: nothing beyond 0-2.
TEST(WindowProgram, ToolsStartedByTheWindowInheritNoDescriptors) {
  WindowTestEnv t;
  ASSERT_TRUE(t.display.ok()) << t.display.error();
  // A copy of the program with a tool folder of its own: the page's start-up
  // component check runs the fake tool, which reports what it inherited.
  fs::path app = t.env.root() / "app";
  fs::create_directories(app / "tools");
  fs::copy_file(testing::kavrinPath(), app / "kavrin");
  fs::path report = t.env.root() / "fds.txt";
  testing::writeFile(app / "tools" / "yt-dlp",
                     "#!/usr/bin/python3\n"
                     "import os\n"
                     "print('2026.01.01', flush=True)\n"
                     "lines = []\n"
                     "for n in sorted(os.listdir('/proc/self/fd'), key=int):\n"
                     "    try:\n"
                     "        lines.append(n + ' ' + os.readlink('/proc/self/fd/' + n))\n"
                     "    except OSError:\n"
                     "        pass\n"
                     "tmp = os.environ['KAVRIN_TEST_FD_REPORT'] + '.tmp'\n"
                     "with open(tmp, 'w') as f:\n"
                     "    f.write('\\n'.join(lines) + '\\n')\n"
                     "os.rename(tmp, os.environ['KAVRIN_TEST_FD_REPORT'])\n");
  fs::permissions(app / "tools" / "yt-dlp", fs::perms::owner_all);
  t.env.set("KAVRIN_TEST_FD_REPORT", report.string());

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::string exe = (app / "kavrin").string();
  char* argv[] = {exe.data(), nullptr};
  pid_t pid = -1;
  ASSERT_EQ(::posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);

  bool reported = false;
  for (int i = 0; i < 600 && !reported; ++i) {
    std::this_thread::sleep_for(100ms);
    reported = fs::exists(report);
  }
  ::kill(pid, SIGTERM);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ASSERT_TRUE(reported) << "the tool was never started";
  std::istringstream lines(testing::readFile(report));
  std::string line;
  std::vector<std::string> inherited;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    if (std::stoi(line) > 2) inherited.push_back(line);
  }
  EXPECT_TRUE(inherited.empty()) << ::testing::PrintToString(inherited);
}

}  // namespace
}  // namespace kavrin
