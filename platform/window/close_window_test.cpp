// Closing the real program while downloads run, and starting it again: the
// close dialog follows the back end's pausing and question, "Weiterarbeiten"
// keeps the window and the jobs, "Beenden" writes the saved queue as chosen
// and removes the paused jobs' staging folders, and the next start brings
// the queue and the window size back. A terminated program pauses its
// downloads and leaves no tool behind.
#include <chrono>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#include "testing/media_generator.h"
#include "testing/media_server.h"
#include "testing/page_driving.h"
#include "testing/test_env.h"
#include "testing/webdriver_session.h"
#include "testing/x11_input.h"
#include "testing/xvfb_display.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::text;
using testing::truthy;

// Records every title the close dialog shows, in order.
const char* kWatchCloseDialog =
    "window.kavrinCloseTitles = [];"
    "const note = () => { const t = document.querySelector('[data-testid=close-dialog] h2')?.textContent;"
    "  const seen = window.kavrinCloseTitles;"
    "  if (t && seen[seen.length - 1] !== t) seen.push(t); };"
    "new MutationObserver(note).observe(document.body, {subtree: true, childList: true, characterData: true});"
    "return true;";

// Set before the driver starts: the program it starts inherits them.
struct CloseEnv : testing::WindowTestEnv {
  CloseEnv() {
    env.set("KAVRIN_TEST_AUTOMATION", "1");
    env.set("LANGUAGE", "de_DE:de");
    env.set("LANG", "de_DE.UTF-8");
  }
};

struct Program {
  CloseEnv t;
  fs::path media;
  fs::path library;
  std::string feed;
  std::unique_ptr<testing::LocalMediaServer> server;
  testing::WebDriver driver;
  std::unique_ptr<testing::X11Input> x11;
  unsigned long window = 0;

  Program() : media(t.env.root() / "media"), library(t.env.root() / "Library") {
    fs::create_directories(library);
    server = std::make_unique<testing::LocalMediaServer>(media, t.env.root() / "server");
    feed = testing::makeRssFeed(media, server->url(""), "Hörspiel Reihe", {"Folge Eins", "Folge Zwei", "Folge Drei"});
  }

  fs::path queueFolder() const { return t.env.root() / "config" / "Tarnwick" / "KAVRIN" / "queue"; }

  void launch() {
    ASSERT_TRUE(t.display.ok()) << t.display.error();
    ASSERT_TRUE(driver.ok()) << driver.error();
    auto started = driver.startSession(testing::kavrinPath().string());
    ASSERT_TRUE(started) << started.error();
    x11 = std::make_unique<testing::X11Input>(t.display.name());
    ASSERT_TRUE(x11->ok()) << x11->error();
    window = page::programWindow(*x11);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(truthy(driver.waitFor(page::kComponentsSettled, 90s)));
  }

  // The first start: a library folder, the tour done, a German page.
  void firstStart() {
    launch();
    Json ui = {{"language", "de"}, {"languagePreference", "manual"}, {"quickTourStatus", "completed"},
               {"libraryFolder", library.string()}};
    std::expected<Json, std::string> ready = std::unexpected(std::string("not tried"));
    for (int attempt = 0; attempt < 4 && !truthy(ready); ++attempt) {
      (void)driver.execute("localStorage.setItem('kavrin_vexel_state', JSON.stringify({ui: " + dumpJson(ui) +
                           "})); window.kavrinOldPage = true; location.reload(); return true;");
      ready = driver.waitFor("window.kavrinOldPage === undefined && " + std::string(page::kComponentsSettled) +
                                 " && document.querySelector('[data-testid=app-status] .pill-success') !== null",
                             20s);
    }
    ASSERT_TRUE(truthy(ready)) << text(ready);
  }

  void show(const std::string& pageId) {
    ASSERT_EQ(text(driver.execute(page::clickScript("[data-tour-target=" + pageId + "]"))), "true");
    ASSERT_TRUE(truthy(driver.waitFor("document.querySelector('[data-tour-target=" + pageId +
                                          "]').getAttribute('aria-current') === 'page'",
                                      10s)));
  }

  // Queues the feed's three episodes as audio; the server holds each answer.
  void queueSlowEpisodes() {
    startEpisodes(60);
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(truthy(driver.waitFor(
        "[...document.querySelectorAll('.job-row')].filter(r => r.dataset.status === 'Lädt').length === 2", 30s)))
        << statuses();
  }

  // Starts the feed's three episodes as audio, each answer held `delay` seconds.
  void startEpisodes(double delay) {
    show("download");
    ASSERT_EQ(text(driver.execute(page::pasteScript(server->url(feed)))), "true");
    ASSERT_EQ(text(driver.execute(page::clickScript("[data-testid=analyze-button]"))), "true");
    ASSERT_TRUE(truthy(driver.waitFor("document.querySelector('[data-testid=start-download]')?.disabled === false", 120s)))
        << text(driver.execute(page::kStatusScript));
    ASSERT_EQ(text(driver.execute(page::clickButtonScript("[data-testid=download-options]", "Audio"))), "true");
    ASSERT_TRUE(truthy(driver.waitFor("document.querySelector('[data-testid=start-download]')?.disabled === false", 20s)));
    if (delay > 0) server->setDelay("/feed/episode.mp3", delay);
    ASSERT_EQ(text(driver.execute(page::clickScript("[data-testid=start-download]"))), "true");
  }

  void switchSavingOn() {
    show("queue");
    ASSERT_TRUE(truthy(driver.waitFor(
        "document.querySelector('[data-testid=saved-queue-option] input')?.disabled === false", 10s)));
    ASSERT_EQ(text(driver.execute(page::clickScript("[data-testid=saved-queue-option] input"))), "true");
    for (int i = 0; i < 100 && testing::readFile(queueFolder() / "state.json").empty(); ++i) {
      std::this_thread::sleep_for(50ms);
    }
    ASSERT_EQ(testing::readFile(queueFolder() / "state.json"), R"({"schema":1,"enabled":true})");
  }

  std::string statuses() {
    return text(driver.execute("return [...document.querySelectorAll('.job-row')].map(r => r.dataset.status);"));
  }

  std::string closeTitles() { return text(driver.execute("return window.kavrinCloseTitles;")); }

  // Asks the window to close, as a window manager's close button does.
  void requestClose() {
    ASSERT_EQ(text(driver.execute(kWatchCloseDialog)), "true");
    x11->requestClose(window);
  }

  std::vector<std::string> stagingFolders() const {
    std::vector<std::string> found;
    for (const auto& name : testing::namesIn(t.env.tmp())) {
      if (name.starts_with("KAVRIN-download-")) found.push_back(name);
    }
    return found;
  }
};

const char* kConfirmShown =
    "document.querySelector('[data-testid=close-dialog] h2')?.textContent === 'KAVRIN beenden?'";

TEST(CloseWindow, PausesAsksAndKeepsTheQueueAndWindowSizeAcrossARestart) {
  Program p;
  p.firstStart();
  if (::testing::Test::HasFatalFailure()) return;
  page::resizeWindow(p.driver, *p.x11, p.window, 1200, 750);
  p.queueSlowEpisodes();
  if (::testing::Test::HasFatalFailure()) return;
  p.show("queue");
  // Saving the queue is switched on from the queue page.
  ASSERT_TRUE(truthy(p.driver.waitFor(
      "document.querySelector('[data-testid=saved-queue-option] input')?.disabled === false", 10s)));
  ASSERT_EQ(text(p.driver.execute(page::clickScript("[data-testid=saved-queue-option] input"))), "true");
  for (int i = 0; i < 100 && testing::readFile(p.queueFolder() / "state.json").empty(); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(testing::readFile(p.queueFolder() / "state.json"), R"({"schema":1,"enabled":true})");

  // "Weiterarbeiten": the window stays, and the jobs that the close paused go on.
  p.requestClose();
  ASSERT_TRUE(truthy(p.driver.waitFor(kConfirmShown, 30s))) << p.closeTitles();
  EXPECT_EQ(p.closeTitles(), R"(["Downloads werden pausiert…","KAVRIN beenden?"])");
  EXPECT_NE(text(p.driver.execute("return document.querySelector('[data-testid=close-dialog]').textContent;"))
                .find("Die Warteschleife wird gespeichert"),
            std::string::npos);
  page::saveScreenshot(p.driver, "close-confirm-de.png");
  ASSERT_EQ(text(p.driver.execute(page::clickButtonScript("[data-testid=close-dialog]", "Weiterarbeiten"))), "true");
  ASSERT_TRUE(truthy(p.driver.waitFor("document.querySelector('[data-testid=close-dialog]') === null", 10s)));
  ASSERT_TRUE(truthy(p.driver.waitFor(
      "[...document.querySelectorAll('.job-row')].filter(r => r.dataset.status === 'Lädt').length === 2", 30s)))
      << p.statuses();
  EXPECT_EQ(p.statuses(), R"(["Lädt","Lädt","Wartet"])");
  EXPECT_FALSE(p.stagingFolders().empty()) << "the resumed jobs go on from their partial downloads";
  // The status line no longer says that the downloads are being stopped.
  EXPECT_EQ(text(p.driver.execute(page::kStatusScript)).find("vor dem Beenden"), std::string::npos)
      << text(p.driver.execute(page::kStatusScript));
  page::saveScreenshot(p.driver, "close-kept-working-de.png");

  // "Beenden": the queue is written as chosen, the staging folders go, the program ends.
  p.requestClose();
  ASSERT_TRUE(truthy(p.driver.waitFor(kConfirmShown, 30s))) << p.closeTitles();
  ASSERT_EQ(text(p.driver.execute(page::clickButtonScript("[data-testid=close-dialog]", "Beenden"))), "true");
  ASSERT_TRUE(p.driver.waitForProgramExit(30s));
  p.driver.endSession();
  const Json saved = parseJsonText(testing::readFile(p.queueFolder() / "state.json"));
  ASSERT_TRUE(saved.is_object()) << testing::readFile(p.queueFolder() / "state.json");
  EXPECT_EQ(saved.value("enabled", false), true);
  std::vector<std::string> savedStatuses;
  for (const auto& entry : saved.value("entries", Json::array())) {
    savedStatuses.push_back(entry.value("status", ""));
    // A saved job is analysed again and starts a fresh run.
    EXPECT_EQ(entry["request"].value("runToken", ""), "");
    EXPECT_EQ(entry["request"].value("analysisValidated", false), false);
  }
  EXPECT_EQ(savedStatuses, (std::vector<std::string>{"Pausiert", "Pausiert", "Pausiert"}));
  EXPECT_TRUE(p.stagingFolders().empty()) << ::testing::PrintToString(p.stagingFolders());

  // The next start: the same queue, ready to start again, saving still on, the same size.
  p.launch();
  if (::testing::Test::HasFatalFailure()) return;
  p.show("queue");
  ASSERT_TRUE(truthy(p.driver.waitFor("document.querySelectorAll('.job-row').length === 3", 20s))) << p.statuses();
  EXPECT_EQ(p.statuses(), R"(["Pausiert","Pausiert","Pausiert"])");
  EXPECT_EQ(text(p.driver.execute(
                "return [...document.querySelectorAll('.job-row')].every(r => r.textContent.includes('Bereit für Neustart'));")),
            "true");
  EXPECT_EQ(text(p.driver.execute("return document.querySelector('[data-testid=saved-queue-option] input').checked;")),
            "true");
  EXPECT_EQ(text(p.driver.execute("return [innerWidth, innerHeight];")), "[1200,750]");
  page::saveScreenshot(p.driver, "queue-restored-de.png");
  p.driver.endSession();
}

// The tools that this test's program started and that still run.
std::vector<std::string> toolsOf(const testing::ScopedTestEnv& env) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (testing::readFile(entry.path() / "environ").find(env.root().string()) == std::string::npos) continue;
    const std::string cmdline = testing::readFile(entry.path() / "cmdline");
    if (cmdline.find("yt-dlp") != std::string::npos || cmdline.find("ffmpeg") != std::string::npos) {
      found.push_back(name + " " + cmdline);
    }
  }
  return found;
}

TEST(CloseWindow, TerminationPausesTheDownloadsAndLeavesNoTool) {
  Program p;
  p.firstStart();
  if (::testing::Test::HasFatalFailure()) return;
  p.queueSlowEpisodes();
  if (::testing::Test::HasFatalFailure()) return;
  const pid_t pid = p.driver.programPid();
  ASSERT_GT(pid, 0);
  ASSERT_FALSE(toolsOf(p.t.env).empty()) << "the downloads' tools should be running";
  ASSERT_FALSE(p.stagingFolders().empty());
  const auto start = std::chrono::steady_clock::now();
  ::kill(pid, SIGTERM);
  EXPECT_TRUE(p.driver.waitForProgramExit(20s)) << "the shutdown step has 15 s";
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
  // The tools go with the program's process group; a loaded machine reaps
  // them a moment later.
  EXPECT_TRUE(testing::waitUntil([&] { return toolsOf(p.t.env).empty(); }, 5s))
      << ::testing::PrintToString(toolsOf(p.t.env));
  // Paused by the shutdown step, the jobs' staging folders went with it.
  EXPECT_TRUE(p.stagingFolders().empty()) << ::testing::PrintToString(p.stagingFolders());
  p.driver.endSession();
}

// A log-out with saving on writes the queue as a close does: the finished
// jobs are saved finished, so the next start does not run them again.
TEST(CloseWindow, TerminationWithSavingOnWritesTheQueue) {
  Program p;
  p.firstStart();
  if (::testing::Test::HasFatalFailure()) return;
  p.switchSavingOn();
  if (::testing::Test::HasFatalFailure()) return;
  p.startEpisodes(0);
  if (::testing::Test::HasFatalFailure()) return;
  p.show("queue");
  ASSERT_TRUE(truthy(p.driver.waitFor(
      "[...document.querySelectorAll('.job-row')].filter(r => r.dataset.status === 'Fertig').length === 3", 120s)))
      << p.statuses();
  ::kill(p.driver.programPid(), SIGTERM);
  ASSERT_TRUE(p.driver.waitForProgramExit(20s)) << "the shutdown has 15 s";
  p.driver.endSession();
  const Json saved = parseJsonText(testing::readFile(p.queueFolder() / "state.json"));
  ASSERT_TRUE(saved.is_object()) << testing::readFile(p.queueFolder() / "state.json");
  EXPECT_EQ(saved.value("enabled", false), true);
  std::vector<std::string> statuses;
  for (const auto& entry : saved.value("entries", Json::array())) statuses.push_back(entry.value("status", ""));
  EXPECT_EQ(statuses, (std::vector<std::string>{"Fertig", "Fertig", "Fertig"})) << dumpJson(saved);
}

}  // namespace
}  // namespace kavrin
