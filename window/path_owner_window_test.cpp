// The real program keeps one owner for what the page and the back end both
// hold, in German and in English at the smallest window: a finished
// download's confirmation stays in the status line while the library is
// listed again; a folder renamed in the library carries the queue's
// finished jobs along, so nothing is "missing"; and "Weiterarbeiten" after
// a close gives the slots back to the downloads the close stopped and names
// them. A file removed behind the program's back says, when played, that
// it is gone and what to do, with the system's words behind the status
// line's "Details". Each state is saved as a screenshot under
// build/screenshots/.
#include <chrono>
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

struct OwnerEnv : testing::WindowTestEnv {
  OwnerEnv() {
    env.set("KAVRIN_TEST_AUTOMATION", "1");
    env.set("LANGUAGE", "de_DE:de");
    env.set("LANG", "de_DE.UTF-8");
  }
};

struct Texts {
  std::string language;
  std::string downloaded;  // the confirmation's lead
  std::string renamed;     // the folder rename's confirmation
  std::string resumed;     // the status after "Weiterarbeiten"
  std::string keepWorking;
  std::string gone;  // a file removed behind the program's back, when played
  std::string close;
};

const Texts kGerman{
    "de",
    "Download abgeschlossen: ",
    "Playlist/Sammlung umbenannt: Radio Serie",
    "Beenden abgebrochen. Fortgesetzt: ",
    "Weiterarbeiten",
    "Die Datei ist nicht mehr vorhanden. Prüfe, ob ihr Laufwerk angeschlossen ist, und aktualisiere die "
    "Bibliothek.",
    "Schließen"};
const Texts kEnglish{"en",
                     "Download completed: ",
                     "Playlist/collection renamed: Radio Serie",
                     "Quit canceled. Resuming: ",
                     "Keep working",
                     "The file is no longer there. Check that its drive is connected, then refresh the library.",
                     "Close"};

struct Program {
  OwnerEnv t;
  fs::path media;
  fs::path library;
  std::string feed;
  std::string later;
  std::unique_ptr<testing::LocalMediaServer> server;
  testing::WebDriver driver;
  std::unique_ptr<testing::X11Input> x11;
  unsigned long window = 0;

  Program() : media(t.env.root() / "media"), library(t.env.root() / "Library") {
    fs::create_directories(library);
    server = std::make_unique<testing::LocalMediaServer>(media, t.env.root() / "server");
    feed = testing::makeRssFeed(media, server->url(""), "Hörspiel Reihe", {"Folge Eins", "Folge Zwei", "Folge Drei"});
    // A second feed of its own below the served folder, whose answers the test holds.
    later = "/later" + testing::makeRssFeed(media / "later", server->url("/later"), "Abendprogramm",
                                            {"Teil Eins", "Teil Zwei", "Teil Drei"});
  }

  void start(const std::string& language) {
    ASSERT_TRUE(t.display.ok()) << t.display.error();
    ASSERT_TRUE(driver.ok()) << driver.error();
    auto started = driver.startSession(testing::kavrinPath().string());
    ASSERT_TRUE(started) << started.error();
    x11 = std::make_unique<testing::X11Input>(t.display.name());
    ASSERT_TRUE(x11->ok()) << x11->error();
    window = page::programWindow(*x11);
    ASSERT_NE(window, 0u);
    page::resizeWindow(driver, *x11, window, 1100, 680);
    ASSERT_TRUE(truthy(driver.waitFor(page::kComponentsSettled, 90s)));
    const Json ui = {{"language", language},
                     {"languagePreference", "manual"},
                     {"quickTourStatus", "completed"},
                     {"libraryFolder", library.string()}};
    std::expected<Json, std::string> ready = std::unexpected(std::string("not tried"));
    for (int attempt = 0; attempt < 4 && !truthy(ready); ++attempt) {
      (void)driver.execute(page::storeUiAndReloadScript(ui, "window.kavrinOldPage = true;"));
      ready = driver.waitFor("window.kavrinOldPage === undefined && document.documentElement.lang === " +
                                 dumpJson(Json(language)) + " && " + std::string(page::kComponentsSettled) +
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

  // Analyses a feed and queues its episodes as audio.
  void queueEpisodes(const std::string& link) {
    show("download");
    ASSERT_EQ(text(driver.execute(page::pasteScript(link))), "true");
    ASSERT_EQ(text(driver.execute(page::clickScript("[data-testid=analyze-button]"))), "true");
    ASSERT_TRUE(
        truthy(driver.waitFor("document.querySelector('[data-testid=start-download]')?.disabled === false", 120s)))
        << status();
    ASSERT_EQ(text(driver.execute(page::clickButtonScript("[data-testid=download-options]", "Audio"))), "true");
    ASSERT_TRUE(
        truthy(driver.waitFor("document.querySelector('[data-testid=start-download]')?.disabled === false", 20s)));
    ASSERT_EQ(text(driver.execute(page::clickScript("[data-testid=start-download]"))), "true");
  }

  std::string status() { return text(driver.execute(page::kStatusScript)); }

  std::string statuses() {
    return text(driver.execute("return [...document.querySelectorAll('.job-row')].map(r => r.dataset.status);"));
  }

  // The listing's count beside the status has gone: the listing ended.
  bool listingEnded() {
    return truthy(driver.waitFor("document.querySelector('[data-testid=status-progress]') === null", 60s));
  }

  // The page speaks one language, nothing is cut, and a screenshot is saved.
  void look(const std::string& language, const std::string& name) {
    EXPECT_EQ(text(driver.execute(page::foreignWordsScript(language))), "[]") << name;
    EXPECT_EQ(text(driver.execute(page::kCutTextScript)), "[]") << name;
    page::saveScreenshot(driver, name + "-" + language + ".png");
  }
};

class PathOwnerWindow : public ::testing::TestWithParam<Texts> {};

TEST_P(PathOwnerWindow, ConfirmationsStayRenamedFoldersCarryTheJobsAndKeepWorkingResumesTheStopped) {
  const Texts& said = GetParam();
  Program p;
  p.start(said.language);
  if (::testing::Test::HasFatalFailure()) return;

  // Three episodes download; the last one's confirmation stays in the
  // status line through the listing that follows it.
  p.queueEpisodes(p.server->url(p.feed));
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(truthy(p.driver.waitFor(
      "[...document.querySelectorAll('.job-row')].filter(r => r.dataset.status === 'finished').length === 3", 180s)))
      << p.statuses() << " " << p.status();
  ASSERT_TRUE(truthy(p.driver.waitFor("document.querySelector('[data-testid=status-text]').textContent.startsWith(" +
                                          dumpJson(Json(said.downloaded)) + ")",
                                      30s)))
      << p.status();
  ASSERT_TRUE(p.listingEnded());
  EXPECT_TRUE(p.status().starts_with("\"" + said.downloaded)) << p.status();
  p.look(said.language, "status-after-download");

  // The folder of the three finished downloads is renamed in the library:
  // the files move, and no job or row says a file is missing.
  p.show("library");
  ASSERT_EQ(text(p.driver.execute("const tab = document.querySelectorAll('.library-tabs [role=tab]')[3];"
                                  " if (!tab) return false; tab.click(); return true;")),
            "true");
  ASSERT_TRUE(
      truthy(p.driver.waitFor("document.querySelector('.library-detail-name')?.textContent === 'Hörspiel Reihe'", 20s)))
      << p.status();
  ASSERT_EQ(text(p.driver.execute(page::clickScript("[data-testid=library-rename]"))), "true");
  ASSERT_EQ(text(p.driver.execute(page::setValueScript("[data-testid=library-rename-input]", "Radio Serie"))), "true");
  ASSERT_TRUE(truthy(
      p.driver.waitFor("document.querySelector('[data-testid=library-rename-submit]')?.disabled === false", 10s)));
  ASSERT_EQ(text(p.driver.execute(page::clickScript("[data-testid=library-rename-submit]"))), "true");
  ASSERT_TRUE(truthy(p.driver.waitFor("document.querySelector('[data-testid=library-rename-dialog]') === null", 20s)));
  ASSERT_TRUE(p.listingEnded());
  EXPECT_TRUE(fs::is_directory(p.library / "Radio Serie"));
  EXPECT_FALSE(fs::exists(p.library / "Hörspiel Reihe"));
  EXPECT_EQ(p.status(), dumpJson(Json(said.renamed)));
  ASSERT_EQ(text(p.driver.execute("const tab = document.querySelectorAll('.library-tabs [role=tab]')[0];"
                                  " if (!tab) return false; tab.click(); return true;")),
            "true");
  ASSERT_TRUE(truthy(p.driver.waitFor("document.querySelectorAll('.library-row').length === 3", 20s)));
  EXPECT_EQ(text(p.driver.execute("return document.querySelectorAll('.library-row .pill-danger').length;")), "0");
  EXPECT_TRUE(truthy(
      p.driver.execute("return document.querySelector('[data-testid=footer-counts]').textContent.endsWith(' 0');")))
      << text(p.driver.execute("return document.querySelector('[data-testid=footer-counts]').textContent;"));
  p.look(said.language, "library-after-folder-rename");

  // A file moved away behind the program's back: playing it says it is gone
  // and what to do, in the page's language and without its path; the
  // system's own words wait behind the status line's "Details".
  fs::path gone;
  std::string names;
  for (const auto& e : fs::recursive_directory_iterator(p.library)) {
    names += e.path().string() + "; ";
    if (e.is_regular_file() && e.path().filename().string().find("Folge Eins") != std::string::npos) gone = e.path();
  }
  ASSERT_FALSE(gone.empty()) << names;
  const fs::path aside = p.t.env.root() / gone.filename();
  fs::rename(gone, aside);
  ASSERT_EQ(text(p.driver.execute("const row = [...document.querySelectorAll('.library-row')].find(r =>"
                                  " r.textContent.includes('Folge Eins')); if (!row) return false; row.click();"
                                  " return true;")),
            "true");
  ASSERT_TRUE(truthy(p.driver.waitFor(
      "document.querySelector('.library-detail-name')?.textContent.includes('Folge Eins') === true", 10s)));
  ASSERT_EQ(text(p.driver.execute(page::clickScript(".library-detail-actions .button.primary"))), "true");
  ASSERT_TRUE(truthy(p.driver.waitFor(
      "document.querySelector('[data-testid=status-text]').textContent === " + dumpJson(Json(said.gone)), 10s)))
      << p.status();
  ASSERT_TRUE(
      truthy(p.driver.execute("return document.querySelector('[data-testid=status-details-button]') !== null;")));
  p.look(said.language, "status-after-failed-open");
  ASSERT_EQ(text(p.driver.execute(page::clickScript("[data-testid=status-details-button]"))), "true");
  ASSERT_TRUE(truthy(p.driver.waitFor("document.querySelector('[data-testid=status-details] pre') !== null", 10s)));
  EXPECT_EQ(text(p.driver.execute("return document.querySelector('[data-testid=status-details] pre').textContent;")),
            dumpJson(Json("stat " + gone.string() + ": No such file or directory")));
  EXPECT_EQ(text(p.driver.execute(
                "return document.querySelector('[data-testid=status-details] .footer-details-message').textContent;")),
            dumpJson(Json(said.gone)));
  p.look(said.language, "status-details-after-failed-open");
  ASSERT_EQ(text(p.driver.execute(page::clickButtonScript("[data-testid=status-details]", said.close))), "true");
  ASSERT_TRUE(truthy(p.driver.waitFor("document.querySelector('[data-testid=status-details]') === null", 10s)));
  // Back in its place before the next listing could count it as missing.
  fs::rename(aside, gone);

  p.show("queue");
  EXPECT_EQ(p.statuses(), R"(["finished","finished","finished"])");
  EXPECT_EQ(text(p.driver.execute("return [...document.querySelectorAll('.job-row')].filter(r =>"
                                  " r.textContent.includes('Datei nicht mehr vorhanden') ||"
                                  " r.textContent.includes('File no longer there')).length;")),
            "0");

  // Three more episodes, slow: two run when the window is asked to close;
  // "Weiterarbeiten" gives those two their slots back and names them.
  p.server->setDelay("/later/feed/episode.mp3", 60);
  p.queueEpisodes(p.server->url(p.later));
  if (::testing::Test::HasFatalFailure()) return;
  p.show("queue");
  ASSERT_TRUE(truthy(p.driver.waitFor(
      "[...document.querySelectorAll('.job-row')].filter(r => r.dataset.status === 'loading').length === 2", 60s)))
      << p.statuses();
  const std::string running =
      text(p.driver.execute("return [...document.querySelectorAll('.job-row')].filter(r => r.dataset.status ==="
                            " 'loading').map(r => r.dataset.jobId);"));
  ASSERT_EQ(text(p.driver.execute(
                "window.kavrinDialog = false; new MutationObserver(() => { if (document.querySelector("
                "'[data-testid=close-dialog]')) window.kavrinDialog = true; }).observe(document.body, {subtree: true,"
                " childList: true}); return true;")),
            "true");
  p.x11->requestClose(p.window);
  ASSERT_TRUE(truthy(p.driver.waitFor(
      "[...document.querySelectorAll('[data-testid=close-dialog] button')].some(b => b.textContent.trim() === " +
          dumpJson(Json(said.keepWorking)) + " && !b.disabled)",
      60s)))
      << p.statuses();
  ASSERT_EQ(text(p.driver.execute(page::clickButtonScript("[data-testid=close-dialog]", said.keepWorking))), "true");
  ASSERT_TRUE(truthy(p.driver.waitFor("document.querySelector('[data-testid=close-dialog]') === null", 20s)));
  ASSERT_TRUE(truthy(p.driver.waitFor(
      "[...document.querySelectorAll('.job-row')].filter(r => r.dataset.status === 'loading').length === 2", 30s)))
      << p.statuses();
  EXPECT_EQ(text(p.driver.execute("return [...document.querySelectorAll('.job-row')].filter(r => r.dataset.status ==="
                                  " 'loading').map(r => r.dataset.jobId);")),
            running);
  EXPECT_TRUE(p.status().starts_with("\"" + said.resumed)) << p.status();
  // Both names read whole at the smallest size, while the downloads run:
  // their progress slot gives the status its room.
  EXPECT_EQ(text(p.driver.execute(
                "const s = document.querySelector('[data-testid=status-text]'); const copy = s.cloneNode(true);"
                " copy.style.cssText = 'position: absolute; visibility: hidden; width: auto; max-width: none;';"
                " s.parentElement.append(copy); const whole = copy.getBoundingClientRect().width; copy.remove();"
                " return whole <= s.getBoundingClientRect().width + 0.01 ? true : [whole, "
                "s.getBoundingClientRect().width];")),
            "true")
      << p.status();
  p.look(said.language, "queue-after-keep-working");
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, PathOwnerWindow, ::testing::Values(kGerman, kEnglish),
                         [](const ::testing::TestParamInfo<Texts>& info) { return info.param.language; });

}  // namespace
}  // namespace kavrin
