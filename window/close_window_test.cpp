// Closing the real program while downloads run, and starting it again: the
// close dialog follows the back end's pausing and question, "Weiterarbeiten"
// keeps the window and the jobs, "Beenden" writes the saved queue as chosen
// and removes the paused jobs' staging folders, and the next start brings
// the queue and the window size back. A terminated program pauses its
// downloads and leaves no tool behind. A download whose file is complete is
// never lost to a close: it is published within the close's wait, or kept
// and published when its job starts again after the next start. A page
// busy when the close comes is waited for and still asked; one that gives
// no answer for longer leaves the choice to the window's own question, which
// goes by itself when the page answers again; a close while the page says
// the close failed starts it again.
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
#include "testing/scratch_volume.h"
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

// Set before the driver starts: the program it starts inherits them. The
// MP4 check waits while the hold file exists, and a copy into a library
// on another file system goes at 200 kB/s (a slow drive); neither touches a
// test that does not use it.
struct CloseEnv : testing::WindowTestEnv {
  CloseEnv() {
    env.set("KAVRIN_TEST_AUTOMATION", "1");
    env.set("LANGUAGE", "de_DE:de");
    env.set("LANG", "de_DE.UTF-8");
    env.set("KAVRIN_TEST_PROBE_HOLD", (env.root() / "probe-hold").string());
    env.set("KAVRIN_TEST_PUBLISH_BYTES_PER_SECOND", "200000");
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

  // The first start: a library folder, the tour done, a page in `language`.
  void firstStart(const std::string& language = "de") {
    launch();
    Json ui = {{"language", language},
               {"languagePreference", "manual"},
               {"quickTourStatus", "completed"},
               {"libraryFolder", library.string()}};
    std::expected<Json, std::string> ready = std::unexpected(std::string("not tried"));
    for (int attempt = 0; attempt < 4 && !truthy(ready); ++attempt) {
      (void)driver.execute(page::storeUiAndReloadScript(ui, "window.kavrinOldPage = true;"));
      ready = driver.waitFor("window.kavrinOldPage === undefined && " + std::string(page::kComponentsSettled) +
                                 " && document.querySelector('[data-testid=app-status] .pill-success') !== null",
                             20s);
    }
    ASSERT_TRUE(truthy(ready)) << text(ready);
  }

  void show(const std::string& pageId) {
    ASSERT_EQ(text(driver.execute(page::clickScript("[data-tour-target=" + pageId + "]"))), "true");
    ASSERT_TRUE(truthy(driver.waitFor(
        "document.querySelector('[data-tour-target=" + pageId + "]').getAttribute('aria-current') === 'page'", 10s)));
  }

  // Queues the feed's three episodes as audio; the server holds each answer.
  void queueSlowEpisodes() {
    startEpisodes(60);
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(truthy(driver.waitFor(
        "[...document.querySelectorAll('.job-row')].filter(r => r.dataset.status === 'loading').length === 2", 30s)))
        << statuses();
  }

  // Starts the feed's three episodes as audio, each answer held `delay` seconds.
  void startEpisodes(double delay) {
    show("download");
    ASSERT_EQ(text(driver.execute(page::pasteScript(server->url(feed)))), "true");
    ASSERT_EQ(text(driver.execute(page::clickScript("[data-testid=analyze-button]"))), "true");
    ASSERT_TRUE(
        truthy(driver.waitFor("document.querySelector('[data-testid=start-download]')?.disabled === false", 120s)))
        << text(driver.execute(page::kStatusScript));
    ASSERT_EQ(text(driver.execute(page::clickButtonScript("[data-testid=download-options]", "Audio"))), "true");
    ASSERT_TRUE(
        truthy(driver.waitFor("document.querySelector('[data-testid=start-download]')?.disabled === false", 20s)));
    if (delay > 0) server->setDelay("/feed/episode.mp3", delay);
    ASSERT_EQ(text(driver.execute(page::clickScript("[data-testid=start-download]"))), "true");
  }

  void switchSavingOn() {
    show("queue");
    ASSERT_TRUE(truthy(
        driver.waitFor("document.querySelector('[data-testid=saved-queue-option] input')?.disabled === false", 10s)));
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

  // The staging folders of the two downloads queueSlowEpisodes leaves
  // running. A row shows "Lädt" as soon as its run is asked for, which on a
  // busy machine can be before the job has made its folder: wait for both.
  std::vector<std::string> runningStagingFolders() const {
    std::vector<std::string> found = stagingFolders();
    for (int i = 0; i < 600 && found.size() < 2; ++i) {
      std::this_thread::sleep_for(50ms);
      found = stagingFolders();
    }
    return found;
  }

  std::vector<std::string> stagingFolders() const {
    std::vector<std::string> found;
    for (const auto& name : testing::namesIn(t.env.tmp())) {
      if (name.starts_with("KAVRIN-download-")) found.push_back(name);
    }
    return found;
  }

  fs::path probeHold() const { return t.env.root() / "probe-hold"; }

  // Files below the library folder, hidden ones (a partial copy) apart.
  std::vector<fs::path> libraryFiles(bool hidden = false) const {
    std::vector<fs::path> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(library, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (!it->is_regular_file(ec) || it->path().string().find("/_thumbs/") != std::string::npos) continue;
      if (name.starts_with(".") == hidden) found.push_back(it->path());
    }
    return found;
  }
};

// Processes of this test's program whose command line names `what`.
std::vector<std::string> processesOf(const testing::ScopedTestEnv& env, std::string_view what) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (testing::readFile(entry.path() / "environ").find(env.root().string()) == std::string::npos) continue;
    const std::string cmdline = testing::readFile(entry.path() / "cmdline");
    if (cmdline.find(what) != std::string::npos) found.push_back(name + " " + cmdline);
  }
  return found;
}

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
  ASSERT_TRUE(truthy(
      p.driver.waitFor("document.querySelector('[data-testid=saved-queue-option] input')?.disabled === false", 10s)));
  ASSERT_EQ(text(p.driver.execute(page::clickScript("[data-testid=saved-queue-option] input"))), "true");
  for (int i = 0; i < 100 && testing::readFile(p.queueFolder() / "state.json").empty(); ++i)
    std::this_thread::sleep_for(50ms);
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
      "[...document.querySelectorAll('.job-row')].filter(r => r.dataset.status === 'loading').length === 2", 30s)))
      << p.statuses();
  EXPECT_EQ(p.statuses(), R"(["loading","loading","waiting"])");
  EXPECT_FALSE(p.stagingFolders().empty()) << "the resumed jobs go on from their partial downloads";
  // The status line no longer says that the downloads are being stopped.
  EXPECT_EQ(text(p.driver.execute(page::kStatusScript)).find("vor dem Beenden"), std::string::npos)
      << text(p.driver.execute(page::kStatusScript));
  page::saveScreenshot(p.driver, "close-kept-working-de.png");

  // "Beenden": the queue is written as chosen, the staging folders go, the program ends.
  p.requestClose();
  ASSERT_TRUE(truthy(p.driver.waitFor(kConfirmShown, 30s))) << p.closeTitles();
  ASSERT_TRUE(page::clickButtonThatEndsTheProgram(p.driver, "[data-testid=close-dialog]", "Beenden"));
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
  EXPECT_EQ(savedStatuses, (std::vector<std::string>{"paused", "paused", "paused"}));
  EXPECT_TRUE(p.stagingFolders().empty()) << ::testing::PrintToString(p.stagingFolders());

  // The next start: the same queue, ready to start again, saving still on, the same size.
  p.launch();
  if (::testing::Test::HasFatalFailure()) return;
  p.show("queue");
  ASSERT_TRUE(truthy(p.driver.waitFor("document.querySelectorAll('.job-row').length === 3", 20s))) << p.statuses();
  EXPECT_EQ(p.statuses(), R"(["paused","paused","paused"])");
  EXPECT_EQ(text(p.driver.execute("return [...document.querySelectorAll('.job-row')].every(r => "
                                  "r.textContent.includes('Bereit für Neustart'));")),
            "true");
  EXPECT_EQ(text(p.driver.execute("return document.querySelector('[data-testid=saved-queue-option] input').checked;")),
            "true");
  EXPECT_EQ(text(p.driver.execute("return [innerWidth, innerHeight];")), "[1200,750]");
  page::saveScreenshot(p.driver, "queue-restored-de.png");
  p.driver.endSession();
}

// A page busy for 8 s (a long listing, a slow software renderer, a loaded
// machine) when the user closes the window: the close waits for it and
// asks its question; nothing is removed before the answer, and "Keep
// working" keeps the downloads and leaves the keyboard where Enter changes
// nothing. Looked at in both languages at the smallest window size.
class BusyPageClose : public ::testing::TestWithParam<const char*> {};

TEST_P(BusyPageClose, WaitsForTheBusyPageAndAsks) {
  const std::string lang = GetParam();
  const bool en = lang == "en";
  const std::string question = en ? "Quit KAVRIN?" : "KAVRIN beenden?";
  const std::string keepWorking = en ? "Keep working" : "Weiterarbeiten";
  Program p;
  p.firstStart(lang);
  if (::testing::Test::HasFatalFailure()) return;
  page::resizeWindow(p.driver, *p.x11, p.window, 1100, 680);
  p.queueSlowEpisodes();
  if (::testing::Test::HasFatalFailure()) return;
  p.show("queue");
  const auto running = p.runningStagingFolders();
  ASSERT_EQ(running.size(), 2u) << ::testing::PrintToString(running);

  // The page's script is busy for 8 s from a moment on; the user closes
  // the window while it is.
  ASSERT_EQ(text(p.driver.execute(kWatchCloseDialog)), "true");
  ASSERT_EQ(text(p.driver.execute("setTimeout(() => { const end = performance.now() + 8000;"
                                  " while (performance.now() < end) {} }, 300); return true;")),
            "true");
  std::this_thread::sleep_for(1s);
  p.x11->requestClose(p.window);
  const std::string shown =
      "document.querySelector('[data-testid=close-dialog] h2')?.textContent === " + dumpJson(Json(question));
  ASSERT_TRUE(truthy(p.driver.waitFor(shown, 60s))) << p.closeTitles();
  ASSERT_TRUE(p.driver.programPid() > 0 && ::kill(p.driver.programPid(), 0) == 0) << "the program quit without asking";
  EXPECT_EQ(p.stagingFolders(), running) << "nothing is removed before the answer";
  EXPECT_EQ(text(p.driver.execute(page::foreignWordsScript(lang))), "[]");
  EXPECT_EQ(text(p.driver.execute(page::kCutTextScript)), "[]");
  page::saveScreenshot(p.driver, "close-busy-page-question-" + lang + ".png");

  ASSERT_EQ(text(p.driver.execute(page::clickButtonScript("[data-testid=close-dialog]", keepWorking))), "true");
  ASSERT_TRUE(truthy(p.driver.waitFor("document.querySelector('[data-testid=close-dialog]') === null", 10s)));
  ASSERT_TRUE(truthy(p.driver.waitFor(
      "[...document.querySelectorAll('.job-row')].filter(r => r.dataset.status === 'loading').length === 2", 30s)))
      << p.statuses();
  EXPECT_FALSE(p.stagingFolders().empty());
  // The keyboard is back where it was: on the new job's "Mehr", where
  // "Download starten" left it (Enter there only opens the job's dialog).
  EXPECT_EQ(text(p.driver.execute("return document.activeElement?.classList.contains('more-button') ?? false;")),
            "true")
      << text(p.driver.execute("return document.activeElement?.outerHTML.slice(0, 120);"));
  page::saveScreenshot(p.driver, "close-busy-page-kept-working-" + lang + ".png");
  p.driver.endSession();
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, BusyPageClose, ::testing::Values("de", "en"));

// The window's own dialogs: the top-level windows besides the program's
// window (menus and tooltips apart).
unsigned long waitForOwnDialog(Program& p, std::chrono::seconds limit) {
  unsigned long dialog = 0;
  (void)testing::waitUntil(
      [&] {
        for (const auto& top : p.x11->toplevels()) {
          if (!top.popup && top.id != p.window) dialog = top.id;
        }
        return dialog != 0;
      },
      limit);
  return dialog;
}

// What the screen shows over the program's window, the window's own dialog
// included, under build/screenshots/ for people to look at.
void saveScreenPng(Program& p, const std::string& name) {
  for (const auto& top : p.x11->toplevels()) {
    if (top.id != p.window) continue;
    const std::string ppm = p.x11->capturePpm(top.x, top.y, top.width, top.height);
    ASSERT_FALSE(ppm.empty());
    const fs::path raw = p.t.env.root() / "screen.ppm";
    testing::writeFile(raw, ppm);
    fs::create_directories(testing::binaryDir() / "screenshots");
    testing::runFfmpeg(
        {"-y", "-loglevel", "error", "-i", raw.string(), (testing::binaryDir() / "screenshots" / name).string()});
    return;
  }
  ADD_FAILURE() << "the program's window is not mapped";
}

// A page that gives the window no answer for 25 s when the user closes with
// downloads running and saving on: after 15 s without an answer the window
// asks itself (its own dialog, in the page's language). "Warten" keeps
// everything: the page, free again, asks its own question, and "Keep
// working" lets the downloads go on. "Beenden" quits at once and keeps the
// saved queue, every job in its place.
class StalledPageClose : public ::testing::TestWithParam<const char*> {};

TEST_P(StalledPageClose, TheWindowAsksItselfAndWaitingOrQuittingKeepsTheQueue) {
  const std::string lang = GetParam();
  const bool en = lang == "en";
  Program p;
  p.firstStart(lang);
  if (::testing::Test::HasFatalFailure()) return;
  page::resizeWindow(p.driver, *p.x11, p.window, 1100, 680);
  p.switchSavingOn();
  if (::testing::Test::HasFatalFailure()) return;
  p.queueSlowEpisodes();
  if (::testing::Test::HasFatalFailure()) return;
  p.show("queue");
  const auto running = p.runningStagingFolders();
  ASSERT_EQ(running.size(), 2u) << ::testing::PrintToString(running);
  const std::string rowsScript =
      "return [...document.querySelectorAll('.queue-group')].map(g => g.dataset.group + ': ' +"
      " [...g.querySelectorAll('.job-row .job-title')].map(t => t.textContent).join(', '));";
  const std::string layout = text(p.driver.execute(rowsScript));
  const char* kStall =
      "setTimeout(() => { const end = performance.now() + 25000;"
      " while (performance.now() < end) {} }, 300); return true;";

  // "Warten": nothing goes, and the page asks once it answers again.
  ASSERT_EQ(text(p.driver.execute(kWatchCloseDialog)), "true");
  ASSERT_EQ(text(p.driver.execute(kStall)), "true");
  std::this_thread::sleep_for(1s);
  p.x11->requestClose(p.window);
  unsigned long question = waitForOwnDialog(p, 60s);
  ASSERT_NE(question, 0u) << "the window asks when the page gives no answer";
  ASSERT_TRUE(::kill(p.driver.programPid(), 0) == 0) << "the program quit without asking";
  EXPECT_EQ(p.stagingFolders(), running) << "nothing is removed before the answer";
  std::this_thread::sleep_for(500ms);  // drawn
  saveScreenPng(p, "close-stalled-page-question-" + lang + ".png");
  p.x11->focus(question);
  p.x11->key("Return");  // "Warten" is the default
  const std::string asked = "document.querySelector('[data-testid=close-dialog] h2')?.textContent === " +
                            dumpJson(Json(en ? "Quit KAVRIN?" : "KAVRIN beenden?"));
  ASSERT_TRUE(truthy(p.driver.waitFor(asked, 60s))) << p.closeTitles();
  ASSERT_EQ(text(p.driver.execute(
                page::clickButtonScript("[data-testid=close-dialog]", en ? "Keep working" : "Weiterarbeiten"))),
            "true");
  ASSERT_TRUE(truthy(p.driver.waitFor(
      "[...document.querySelectorAll('.job-row')].filter(r => r.dataset.status === 'loading').length === 2", 30s)))
      << p.statuses();
  EXPECT_EQ(text(p.driver.execute(rowsScript)), layout);

  // "Beenden": the program ends while the page still does not answer, and
  // the saved queue holds every job in the page's order and groups.
  ASSERT_EQ(text(p.driver.execute(kStall)), "true");
  std::this_thread::sleep_for(1s);
  p.x11->requestClose(p.window);
  question = waitForOwnDialog(p, 60s);
  ASSERT_NE(question, 0u);
  p.x11->focus(question);
  p.x11->key(en ? "q" : "b", {"Alt_L"});
  ASSERT_TRUE(p.driver.waitForProgramExit(30s));
  p.driver.endSession();
  const Json saved = parseJsonText(testing::readFile(p.queueFolder() / "state.json"));
  ASSERT_TRUE(saved.is_object()) << testing::readFile(p.queueFolder() / "state.json");
  EXPECT_EQ(saved.value("enabled", false), true);
  std::vector<std::string> savedRows;
  for (const auto& entry : saved.value("entries", Json::array())) {
    savedRows.push_back(entry.value("group", "") + " " + entry.value("title", "") + " " + entry.value("status", ""));
  }
  EXPECT_EQ(savedRows, (std::vector<std::string>{"Hörspiel Reihe Folge Eins paused", "Hörspiel Reihe Folge Zwei paused",
                                                 "Hörspiel Reihe Folge Drei paused"}))
      << dumpJson(saved);
}

// The page gives the window no answer for 40 s when the user closes: after
// 15 s the window asks itself. The page answers again while the window's
// question is up: that question closes by itself and the page asks its own
// (never staying on "pausing" without a way out); "Keep working" lets the
// downloads go on.
TEST_P(StalledPageClose, APageThatAnswersAgainTakesTheQuestionBack) {
  const std::string lang = GetParam();
  const bool en = lang == "en";
  Program p;
  p.firstStart(lang);
  if (::testing::Test::HasFatalFailure()) return;
  page::resizeWindow(p.driver, *p.x11, p.window, 1100, 680);
  p.queueSlowEpisodes();
  if (::testing::Test::HasFatalFailure()) return;
  p.show("queue");
  const auto running = p.runningStagingFolders();
  ASSERT_EQ(running.size(), 2u) << ::testing::PrintToString(running);

  // The page's script is busy for 40 s from a moment on (the window asks
  // after 15 s without an answer); the user closes the window while it is.
  ASSERT_EQ(text(p.driver.execute(kWatchCloseDialog)), "true");
  ASSERT_EQ(text(p.driver.execute("setTimeout(() => { const end = performance.now() + 40000;"
                                  " while (performance.now() < end) {} }, 300); return true;")),
            "true");
  std::this_thread::sleep_for(1s);  // the script is busy by then
  p.x11->requestClose(p.window);
  const unsigned long question = waitForOwnDialog(p, 90s);
  ASSERT_NE(question, 0u) << "the window asks when the page gives no answer";
  ASSERT_TRUE(::kill(p.driver.programPid(), 0) == 0) << "the program quit without asking";
  std::this_thread::sleep_for(500ms);  // drawn
  saveScreenPng(p, "close-page-back-native-question-" + lang + ".png");

  // The page answers again: the window's question goes by itself.
  EXPECT_TRUE(testing::waitUntil(
      [&] {
        for (const auto& top : p.x11->toplevels()) {
          if (top.id == question) return false;
        }
        return true;
      },
      60s))
      << "the window's question stays after the page answered";
  const std::string asked = "document.querySelector('[data-testid=close-dialog] h2')?.textContent === " +
                            dumpJson(Json(en ? "Quit KAVRIN?" : "KAVRIN beenden?"));
  ASSERT_TRUE(truthy(p.driver.waitFor(asked, 60s))) << p.closeTitles();
  EXPECT_EQ(text(p.driver.execute(page::foreignWordsScript(lang))), "[]");
  EXPECT_TRUE(::kill(p.driver.programPid(), 0) == 0);
  EXPECT_EQ(p.stagingFolders(), running) << "nothing is removed before the answer";
  page::saveScreenshot(p.driver, "close-page-back-page-question-" + lang + ".png");
  saveScreenPng(p, "close-page-back-screen-" + lang + ".png");
  ASSERT_EQ(text(p.driver.execute(
                page::clickButtonScript("[data-testid=close-dialog]", en ? "Keep working" : "Weiterarbeiten"))),
            "true");
  ASSERT_TRUE(truthy(p.driver.waitFor("document.querySelector('[data-testid=close-dialog]') === null", 10s)));
  ASSERT_TRUE(truthy(p.driver.waitFor(
      "[...document.querySelectorAll('.job-row')].filter(r => r.dataset.status === 'loading').length === 2", 30s)))
      << p.statuses();
  p.driver.endSession();
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, StalledPageClose, ::testing::Values("de", "en"));

// The close fails (a download held in its MP4 check does not end within
// the close's 15 s) and the page says "KAVRIN bleibt geöffnet", which asks
// the user to try closing again: the next close request does, and asks.
TEST(CloseWindow, ASecondCloseWhileTheFailureIsShownAsksAgain) {
  Program p;
  p.firstStart();
  if (::testing::Test::HasFatalFailure()) return;
  page::resizeWindow(p.driver, *p.x11, p.window, 1100, 680);
  const std::string hls = testing::makeHlsMaster(p.media);
  testing::writeFile(p.probeHold(), "hold");
  p.show("download");
  ASSERT_EQ(text(p.driver.execute(page::pasteScript(p.server->url(hls)))), "true");
  ASSERT_EQ(text(p.driver.execute(page::clickScript("[data-testid=analyze-button]"))), "true");
  ASSERT_TRUE(
      truthy(p.driver.waitFor("document.querySelector('[data-testid=start-download]')?.disabled === false", 120s)))
      << text(p.driver.execute(page::kStatusScript));
  ASSERT_EQ(text(p.driver.execute(page::clickScript("[data-testid=start-download]"))), "true");
  ASSERT_TRUE(testing::waitUntil([&] { return !processesOf(p.t.env, "kavrin-probe").empty(); }, 120s)) << p.statuses();
  p.show("queue");

  p.requestClose();
  ASSERT_TRUE(truthy(p.driver.waitFor(
      "document.querySelector('[data-testid=close-dialog] h2')?.textContent === 'KAVRIN bleibt geöffnet'", 60s)))
      << p.closeTitles() << " " << p.statuses();
  EXPECT_EQ(text(p.driver.execute(page::kCutTextScript)), "[]");
  page::saveScreenshot(p.driver, "close-failed-de.png");

  // Closed again, with the check let go once the close has begun: the
  // download ends within the close's wait, and the question comes.
  p.requestClose();
  ASSERT_TRUE(truthy(p.driver.waitFor(
      "document.querySelector('[data-testid=close-dialog] h2')?.textContent === 'Downloads werden pausiert…'", 20s)))
      << p.closeTitles();
  fs::remove(p.probeHold());
  ASSERT_TRUE(truthy(p.driver.waitFor(kConfirmShown, 60s))) << p.closeTitles() << " " << p.statuses();
  ASSERT_TRUE(page::clickButtonThatEndsTheProgram(p.driver, "[data-testid=close-dialog]", "Beenden"));
  ASSERT_TRUE(p.driver.waitForProgramExit(30s));
  p.driver.endSession();
  EXPECT_EQ(p.libraryFiles().size(), 1u) << ::testing::PrintToString(p.libraryFiles());
}

// "Jetzt neu starten" after a reset: the program ends as a close ends it,
// and starts anew, with its window, once it has.
TEST(CloseWindow, TheRestartEndsTheProgramAndStartsItAnew) {
  Program p;
  p.firstStart();
  if (::testing::Test::HasFatalFailure()) return;
  const pid_t first = p.driver.programPid();
  ASSERT_GT(first, 0);
  // The restart ends the program, maybe before the driver has the script's answer.
  (void)p.driver.execute("window.kavrin.window.restart(); return true;");
  ASSERT_TRUE(p.driver.waitForProgramExit(30s));
  p.driver.endSession();
  pid_t again = 0;
  ASSERT_TRUE(testing::waitUntil(
      [&] {
        for (const auto& line : processesOf(p.t.env, testing::kavrinPath().string())) {
          const pid_t pid = std::atoi(line.c_str());
          if (pid != first && line.find("kavrin-probe") == std::string::npos) again = pid;
        }
        return again > 0;
      },
      30s));
  EXPECT_NE(page::programWindow(*p.x11), 0u) << "the new start shows its window";
  ::kill(again, SIGTERM);
  // Gone, or left to whoever adopted it to reap.
  const auto ended = [&] {
    const std::string stat = testing::readFile("/proc/" + std::to_string(again) + "/stat");
    const auto close = stat.rfind(')');
    return stat.empty() || (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z');
  };
  EXPECT_TRUE(testing::waitUntil(ended, 30s));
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
  // A row says "Lädt" once its run is asked for; the run starts its tools a
  // moment later on a busy machine.
  ASSERT_TRUE(testing::waitUntil([&] { return !toolsOf(p.t.env).empty(); }, testing::scaledLimit(30s)))
      << "the downloads' tools should be running";
  ASSERT_FALSE(p.runningStagingFolders().empty());
  const auto start = std::chrono::steady_clock::now();
  ::kill(pid, SIGTERM);
  EXPECT_TRUE(p.driver.waitForProgramExit(20s)) << "the shutdown step has 15 s";
  EXPECT_LT(std::chrono::steady_clock::now() - start, 15s + testing::scaledLimit(5s));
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
      "[...document.querySelectorAll('.job-row')].filter(r => r.dataset.status === 'finished').length === 3", 120s)))
      << p.statuses();
  ::kill(p.driver.programPid(), SIGTERM);
  ASSERT_TRUE(p.driver.waitForProgramExit(20s)) << "the shutdown has 15 s";
  p.driver.endSession();
  const Json saved = parseJsonText(testing::readFile(p.queueFolder() / "state.json"));
  ASSERT_TRUE(saved.is_object()) << testing::readFile(p.queueFolder() / "state.json");
  EXPECT_EQ(saved.value("enabled", false), true);
  std::vector<std::string> statuses;
  for (const auto& entry : saved.value("entries", Json::array())) statuses.push_back(entry.value("status", ""));
  EXPECT_EQ(statuses, (std::vector<std::string>{"finished", "finished", "finished"})) << dumpJson(saved);
}

// "Beenden" while the tool checks its finished MP4 (the check is held here
// until the close has begun): the close waits for the tool instead of
// stopping it, the job publishes its file and ends finished, and only then
// is the program asked to end. Nothing is left in the temporary folder.
TEST(CloseWindow, ACloseDuringTheToolsMP4CheckWaitsForItAndKeepsTheFile) {
  Program p;
  p.firstStart();
  if (::testing::Test::HasFatalFailure()) return;
  p.switchSavingOn();
  if (::testing::Test::HasFatalFailure()) return;
  const std::string hls = testing::makeHlsMaster(p.media);
  testing::writeFile(p.probeHold(), "hold");
  p.show("download");
  ASSERT_EQ(text(p.driver.execute(page::pasteScript(p.server->url(hls)))), "true");
  ASSERT_EQ(text(p.driver.execute(page::clickScript("[data-testid=analyze-button]"))), "true");
  ASSERT_TRUE(
      truthy(p.driver.waitFor("document.querySelector('[data-testid=start-download]')?.disabled === false", 120s)))
      << text(p.driver.execute(page::kStatusScript));
  ASSERT_EQ(text(p.driver.execute(page::clickScript("[data-testid=start-download]"))), "true");
  // The tool's MP4 step runs the program's check on the finished file.
  ASSERT_TRUE(testing::waitUntil([&] { return !processesOf(p.t.env, "kavrin-probe").empty(); }, 120s)) << p.statuses();
  p.show("queue");
  p.requestClose();
  ASSERT_TRUE(truthy(p.driver.waitFor(
      "document.querySelector('[data-testid=close-dialog] h2')?.textContent === 'Downloads werden pausiert…'", 20s)))
      << p.closeTitles();
  std::this_thread::sleep_for(2s);
  EXPECT_FALSE(processesOf(p.t.env, "kavrin-probe").empty()) << "the close stopped the check";
  fs::remove(p.probeHold());

  ASSERT_TRUE(truthy(p.driver.waitFor(kConfirmShown, 60s))) << p.closeTitles() << " " << p.statuses();
  EXPECT_EQ(p.statuses(), R"(["finished"])");
  ASSERT_TRUE(page::clickButtonThatEndsTheProgram(p.driver, "[data-testid=close-dialog]", "Beenden"));
  ASSERT_TRUE(p.driver.waitForProgramExit(30s));
  p.driver.endSession();
  const auto files = p.libraryFiles();
  ASSERT_EQ(files.size(), 1u) << ::testing::PrintToString(files);
  EXPECT_EQ(files[0].extension(), ".mp4");
  const Json saved = parseJsonText(testing::readFile(p.queueFolder() / "state.json"));
  ASSERT_EQ(saved.value("entries", Json::array()).size(), 1u) << dumpJson(saved);
  EXPECT_EQ(saved["entries"][0].value("status", ""), "finished");
  EXPECT_FALSE(saved.contains("kept")) << dumpJson(saved);
  EXPECT_TRUE(p.stagingFolders().empty()) << ::testing::PrintToString(p.stagingFolders());
}

// A log-out (SIGTERM) while the finished file is copied, slowly, into a
// library on another drive, for longer than the program may wait: the
// partial copy goes, the file stays in its staging folder, and the saved
// queue names it. The next start keeps that folder, and starting the job
// again publishes the kept file: the source is gone by then, so nothing is
// downloaded again.
TEST(CloseWindow, TerminationDuringASlowPublishKeepsTheFileForTheNextStart) {
  Program p;
  testing::ScratchVolume volume(p.library, "256m");
  KAVRIN_SKIP_IF_UNAVAILABLE(volume);
  // One episode of a little over four minutes, an MP3 at 320K (kept as it
  // is): about 10 MB, 50 s to copy at 200 kB/s, longer than the 30 s the
  // program waits.
  p.feed = testing::makeRssFeed(p.media, p.server->url(""), "Hörspiel Reihe", {"Folge Eins"});
  testing::runFfmpeg({"-f", "lavfi", "-i", "sine=frequency=330:duration=250", "-b:a", "320k",
                      (p.media / "feed" / "episode.mp3").string()});
  p.firstStart();
  if (::testing::Test::HasFatalFailure()) return;
  p.switchSavingOn();
  if (::testing::Test::HasFatalFailure()) return;
  p.startEpisodes(0);
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(testing::waitUntil([&] { return !p.libraryFiles(true).empty(); }, 180s)) << p.statuses();

  ::kill(p.driver.programPid(), SIGTERM);
  ASSERT_TRUE(p.driver.waitForProgramExit(90s));
  p.driver.endSession();
  EXPECT_EQ(p.libraryFiles(true), std::vector<fs::path>{}) << "the partial copy is removed";
  EXPECT_EQ(p.libraryFiles(), std::vector<fs::path>{}) << "nothing was published";
  const Json saved = parseJsonText(testing::readFile(p.queueFolder() / "state.json"));
  ASSERT_EQ(saved.value("entries", Json::array()).size(), 1u) << dumpJson(saved);
  EXPECT_EQ(saved["entries"][0].value("status", ""), "paused");
  EXPECT_EQ(saved["entries"][0].value("keptDownload", false), true) << dumpJson(saved);
  ASSERT_EQ(saved.value("kept", Json::array()).size(), 1u) << dumpJson(saved);
  std::uintmax_t keptBytes = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(saved["kept"][0].value("folder", ""), ec)) {
    if (e.path().extension() == ".mp3") keptBytes = e.file_size(ec);
  }
  ASSERT_GT(keptBytes, 5u << 20) << "the finished file is kept";
  fs::remove(p.media / "feed" / "episode.mp3");

  // The next start publishes at the drive's own speed: a new driver, whose
  // program no longer has the slow copy.
  p.t.env.set("KAVRIN_TEST_PUBLISH_BYTES_PER_SECOND", std::nullopt);
  auto restarted = p.driver.restart();
  ASSERT_TRUE(restarted) << restarted.error();
  p.launch();
  if (::testing::Test::HasFatalFailure()) return;
  p.show("queue");
  ASSERT_TRUE(truthy(p.driver.waitFor("document.querySelectorAll('.job-row').length === 1", 20s))) << p.statuses();
  EXPECT_EQ(p.statuses(), R"(["paused"])");
  EXPECT_EQ(
      text(p.driver.execute("return document.querySelector('.job-row').textContent.includes('Bereit für Neustart');")),
      "true");
  page::saveScreenshot(p.driver, "queue-kept-download-de.png");
  ASSERT_EQ(text(p.driver.execute(page::clickButtonScript(".job-row", "Neu starten"))), "true");
  ASSERT_TRUE(truthy(
      p.driver.waitFor("[...document.querySelectorAll('.job-row')].every(r => r.dataset.status === 'finished')", 150s)))
      << p.statuses();
  const auto files = p.libraryFiles();
  ASSERT_EQ(files.size(), 1u) << ::testing::PrintToString(files);
  EXPECT_EQ(fs::file_size(files[0]), keptBytes);
  // The job clears its staging folder after it has told the page it is done.
  EXPECT_TRUE(testing::waitUntil([&] { return p.stagingFolders().empty(); }, 30s))
      << ::testing::PrintToString(p.stagingFolders());
  p.driver.endSession();
}

}  // namespace
}  // namespace kavrin
