// Downloads through the real program: the download page, the queue, the
// quick download, presets and the reset, driven in the window against a
// local server with the real back end, yt-dlp and ffmpeg, and a library
// folder that checks as found. Each page state is read in German and
// English and saved as a screenshot under build/screenshots/.
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <iostream>
#include <regex>
#include <set>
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

struct DownloadEnv : testing::WindowTestEnv {
  DownloadEnv() {
    env.set("KAVRIN_TEST_AUTOMATION", "1");
    env.set("LANGUAGE", "de_DE:de");
    env.set("LANG", "de_DE.UTF-8");
  }
};

// The program with a library folder, the tour done and a German page.
struct Program {
  DownloadEnv t;
  fs::path media;
  fs::path library;
  std::string hls;
  std::string feed;
  std::unique_ptr<testing::LocalMediaServer> server;
  testing::WebDriver driver;

  Program() : media(t.env.root() / "media"), library(t.env.root() / "Library") {
    fs::create_directories(library);
    hls = testing::makeHlsMaster(media);
    server = std::make_unique<testing::LocalMediaServer>(media, t.env.root() / "server");
    feed = testing::makeRssFeed(media, server->url(""), "Hörspiel Reihe", {"Folge Eins", "Folge Zwei", "Folge Drei"});
  }

  void start() {
    ASSERT_TRUE(t.display.ok()) << t.display.error();
    ASSERT_TRUE(driver.ok()) << driver.error();
    auto started = driver.startSession(testing::kavrinPath().string());
    ASSERT_TRUE(started) << started.error();
    testing::X11Input x11(t.display.name());
    ASSERT_TRUE(x11.ok()) << x11.error();
    const unsigned long window = page::programWindow(x11);
    ASSERT_NE(window, 0u);
    page::resizeWindow(driver, x11, window, 1100, 680);
    // The first page has settled (and saved its own state) before the reload.
    ASSERT_TRUE(truthy(driver.waitFor(page::kComponentsSettled, 90s)));
    reload(Json{{"language", "de"},
                {"languagePreference", "manual"},
                {"quickTourStatus", "completed"},
                {"libraryFolder", library.string()}});
  }

  // Stores the UI object and starts the page anew with it, until the
  // library folder checks as found.
  void reload(const Json& ui) {
    std::expected<Json, std::string> ready = std::unexpected(std::string("not tried"));
    for (int attempt = 0; attempt < 4 && !truthy(ready); ++attempt) {
      (void)driver.execute(page::storeUiAndReloadScript(ui, "window.kavrinOldPage = true;"));
      ready = driver.waitFor("window.kavrinOldPage === undefined && document.documentElement.lang === " +
                                 dumpJson(ui["language"]) + " && " + std::string(page::kComponentsSettled) +
                                 " && document.querySelector('[data-testid=app-status] .pill-success') !== null",
                             20s);
    }
    ASSERT_TRUE(truthy(ready)) << text(ready);
  }

  // Starts the page anew with what it stored, and waits for the new page.
  void reloadPage() {
    (void)driver.execute("window.kavrinOldPage = true; location.reload(); return true;");
    ASSERT_TRUE(
        truthy(driver.waitFor("window.kavrinOldPage === undefined && " + std::string(page::kComponentsSettled), 60s)));
  }

  bool hasDownloads() {
    return text(driver.execute("return window.kavrin.methods.includes('DownloadMedia');")) == "true";
  }

  void show(const std::string& pageId) {
    ASSERT_EQ(text(driver.execute(page::clickScript("[data-tour-target=" + pageId + "]"))), "true");
    ASSERT_TRUE(truthy(driver.waitFor(
        "document.querySelector('[data-tour-target=" + pageId + "]').getAttribute('aria-current') === 'page'", 10s)));
  }

  void analyse(const std::string& link) {
    show("download");
    ASSERT_EQ(text(driver.execute(page::pasteScript(link))), "true");
    ASSERT_EQ(text(driver.execute(page::clickScript("[data-testid=analyze-button]"))), "true");
    auto ready = driver.waitFor("document.querySelector('[data-testid=start-download]')?.disabled === false", 120s);
    ASSERT_TRUE(truthy(ready)) << text(driver.execute(page::kStatusScript));
  }

  // The page in one language, then the other, with screenshots. A dialog
  // of the page is opened anew in each language by `open` (a click that
  // answers true) and closed again with Escape.
  void readBoth(const std::string& pageId, const std::string& name, const std::string& open = "",
                const std::string& dialog = "") {
    for (const std::string lang : {"en", "de"}) {
      page::switchLanguage(driver, lang, pageId);
      if (!open.empty()) {
        ASSERT_EQ(text(driver.execute(open)), "true") << name;
        ASSERT_TRUE(truthy(driver.waitFor("document.querySelector(" + dumpJson(Json(dialog)) + ") !== null", 5s)))
            << name;
        std::this_thread::sleep_for(150ms);  // the translator's last writes
      }
      EXPECT_EQ(text(driver.execute(page::foreignWordsScript(lang))), "[]") << name << " in " << lang;
      EXPECT_EQ(text(driver.execute(page::kCutTextScript)), "[]") << name << " in " << lang;
      page::saveScreenshot(driver, name + "-" + lang + ".png");
      if (!open.empty()) {
        (void)driver.execute(
            "document.activeElement.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true})); "
            "return true;");
        ASSERT_TRUE(truthy(driver.waitFor("document.querySelector(" + dumpJson(Json(dialog)) + ") === null", 5s)))
            << name;
      }
    }
  }

  std::string jobStatuses() {
    return text(driver.execute("return [...document.querySelectorAll('.job-row')].map(r => r.dataset.status);"));
  }
};

std::vector<fs::path> filesIn(const fs::path& folder) {
  std::vector<fs::path> files;
  if (!fs::is_directory(folder)) return files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  return files;
}

const char* kChoose360 =
    "const s = document.querySelectorAll('[data-testid=download-options] select')[1];"
    "const o = [...s.options].find(o => o.value.startsWith('360'));"
    "if (!o) return false;"
    "Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(s, o.value);"
    "s.dispatchEvent(new Event('change', {bubbles: true})); return o.value;";

TEST(DownloadWindow, HlsLinkAsMp4At360pFinishesUnderThePreviewsName) {
  Program p;
  p.start();
  ASSERT_TRUE(p.hasDownloads()) << "the page was not given DownloadMedia";
  p.analyse(p.server->url(p.hls));
  ASSERT_NE(text(p.driver.execute(kChoose360)), "false");
  // The preview for the new quality, and whether it is the final name.
  ASSERT_TRUE(
      truthy(p.driver.waitFor("document.querySelector('.filename-preview-box')?.dataset.state === 'success' &&"
                              " document.querySelector('.filename-preview-box').textContent.includes('360')",
                              20s)));
  const std::string previewName =
      text(p.driver.execute("return document.querySelector('.filename-preview-box').textContent;"));
  const bool exact =
      text(p.driver.execute(
          "return !document.querySelector('[data-testid=filename-preview]').textContent.includes('endgültig');")) ==
      "true";
  p.readBoth("download", "download-ready");

  ASSERT_TRUE(
      truthy(p.driver.waitFor("document.querySelector('[data-testid=start-download]')?.disabled === false", 20s)));
  ASSERT_EQ(text(p.driver.execute(page::clickScript("[data-testid=start-download]"))), "true");
  ASSERT_TRUE(truthy(p.driver.waitFor("document.querySelector('[data-testid=queue-page] .job-row') !== null", 20s)));
  // The progress climbs to 100 and the job ends finished.
  std::string seen;
  for (int i = 0; i < 600 && seen.find("finished") == std::string::npos; ++i) {
    seen =
        text(p.driver.execute("const r = document.querySelector('.job-row'); return r.dataset.status + ' ' +"
                              " r.querySelector('.job-progress-label').textContent;"));
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(seen, "\"finished 100%\"") << text(p.driver.execute(page::kStatusScript));
  const auto files = filesIn(p.library / "Einzeltitel" / "Video");
  ASSERT_EQ(files.size(), 1u) << p.library;
  EXPECT_EQ(files[0].extension(), ".mp4");
  // A concrete quality of a single item: the preview is exact, and the
  // finished file has its name.
  EXPECT_TRUE(exact) << previewName;
  EXPECT_EQ("\"" + files[0].filename().string() + "\"", previewName);
  p.readBoth("queue", "queue-finished");

  p.readBoth("queue", "job-dialog", page::clickScript(".job-row .more-button"), "[data-testid=job-dialog]");
}

// A download on an English page says every step in English; once it is
// finished the library page and the start page's newest files show the file
// without anything pressed; a thumbnail that goes missing comes back with
// "Bibliothek aktualisieren" on the settings page.
TEST(DownloadWindow, AFinishedDownloadReachesTheLibraryAndARefreshMakesAMissingThumbnail) {
  Program p;
  p.start();
  ASSERT_TRUE(p.hasDownloads()) << "the page was not given DownloadMedia";
  page::switchLanguage(p.driver, "en", "download");
  p.analyse(p.server->url(p.hls));
  ASSERT_NE(text(p.driver.execute(kChoose360)), "false");
  ASSERT_TRUE(
      truthy(p.driver.waitFor("document.querySelector('[data-testid=start-download]')?.disabled === false", 20s)));
  // The video is held back a moment, so the steps of the transfer show.
  p.server->setDelay("/hls/v360/seg0.ts", 3);
  ASSERT_EQ(text(p.driver.execute(page::clickScript("[data-testid=start-download]"))), "true");
  ASSERT_TRUE(truthy(p.driver.waitFor("document.querySelector('[data-testid=queue-page] .job-row') !== null", 20s)));
  // Every status line and job detail shown while it runs, in English.
  std::set<std::string> seen;
  bool shot = false;
  for (int i = 0; i < 1200; ++i) {
    const auto now = p.driver.execute(
        "const r = document.querySelector('.job-row');"
        "return [document.querySelector('[data-testid=status-text]').textContent,"
        " r.querySelector('.job-detail').textContent, r.dataset.status];");
    if (now && now->is_array() && now->size() == 3) {
      seen.insert((*now)[0].get<std::string>());
      seen.insert((*now)[1].get<std::string>());
      if ((*now)[2] == "loading" && !shot) {
        page::saveScreenshot(p.driver, "download-running-en.png");
        shot = true;
      }
      if ((*now)[2] == "finished") break;
    }
    std::this_thread::sleep_for(50ms);
  }
  // Whole letters, not a byte class: the lines are UTF-8 ("Ø 8.9 KiB/s").
  const std::regex german(R"((?:ä|ö|ü|ß|Ä|Ö|Ü|\b(?:wird|werden|gestartet|vorbereitet|abgeschlossen|Vorbereitung)\b))");
  for (const auto& line : seen) EXPECT_FALSE(std::regex_search(line, german)) << line;
  ASSERT_EQ(text(p.driver.execute("return document.querySelector('.job-row').dataset.status;")), "\"finished\"");
  // On an English page the single titles go to "Single titles".
  const fs::path videos = p.library / "Single titles" / "Video";
  const auto files = filesIn(videos);
  ASSERT_EQ(files.size(), 1u) << videos;
  const std::string stem = files[0].stem().string();

  // Nothing pressed: the library page lists the new file ...
  p.show("library");
  ASSERT_TRUE(
      truthy(p.driver.waitFor("[...document.querySelectorAll('.library-row-name')].some(e => e.textContent.includes(" +
                                  dumpJson(Json(stem)) + "))",
                              20s)))
      << text(p.driver.execute(page::kStatusScript));
  p.readBoth("library", "library-after-download");
  // ... and the start page shows it among the newest files.
  p.show("start");
  ASSERT_TRUE(truthy(p.driver.waitFor(
      "document.querySelector('[data-testid=recent-downloads]')?.textContent.includes(" + dumpJson(Json(stem)) + ")",
      20s)));
  p.readBoth("start", "start-after-download");

  // The video's thumbnail goes missing; the refresh on the settings page makes it again.
  const fs::path thumbs = videos / "_thumbs";
  std::error_code ec;
  fs::remove_all(thumbs, ec);
  for (const char* ext : {".jpg", ".jpeg", ".png", ".webp"}) {
    fs::remove(videos / (stem + ext), ec);
  }
  p.show("settings");
  ASSERT_EQ(
      text(p.driver.execute(page::clickButtonScript("[data-testid=settings-library]", "Bibliothek aktualisieren"))),
      "true");
  ASSERT_TRUE(truthy(p.driver.waitFor(
      "document.querySelector('[data-testid=status-text]').textContent.includes('1 Vorschaubild ergänzt')", 60s)))
      << text(p.driver.execute(page::kStatusScript));
  EXPECT_TRUE(fs::exists(thumbs / (files[0].filename().string() + ".jpg"))) << thumbs;
  p.readBoth("settings", "settings-library-refreshed");
}

TEST(DownloadWindow, PlaylistAsAGroupOfThreeWithTwoAtOnce) {
  Program p;
  p.start();
  ASSERT_TRUE(p.hasDownloads()) << "the page was not given DownloadMedia";
  p.analyse(p.server->url(p.feed));
  ASSERT_EQ(text(p.driver.execute(page::clickButtonScript("[data-testid=download-options]", "Audio"))), "true");
  ASSERT_TRUE(
      truthy(p.driver.waitFor("document.querySelector('[data-testid=start-download]')?.disabled === false", 20s)));
  p.server->setDelay("/feed/episode.mp3", 2);
  ASSERT_EQ(text(p.driver.execute(page::clickScript("[data-testid=start-download]"))), "true");
  ASSERT_TRUE(truthy(p.driver.waitFor("document.querySelectorAll('.job-row').length === 3", 20s)));
  EXPECT_EQ(text(p.driver.execute("return document.querySelector('.queue-group .group-name').textContent;")),
            "\"Hörspiel Reihe\"");
  int most = 0;
  std::string statuses;
  for (int i = 0; i < 1200; ++i) {
    const auto running = p.driver.execute(
        "return [...document.querySelectorAll('.job-row')].filter(r => ['loading', "
        "'processing'].includes(r.dataset.status)).length;");
    if (running && running->is_number_integer()) most = std::max(most, running->get<int>());
    statuses = p.jobStatuses();
    if (statuses == R"(["finished","finished","finished"])") break;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(statuses, R"(["finished","finished","finished"])") << text(p.driver.execute(page::kStatusScript));
  EXPECT_EQ(most, 2);
  EXPECT_EQ(filesIn(p.library / "Hörspiel Reihe" / "Audio").size(), 3u);
}

TEST(DownloadWindow, PauseAndResumeOneJobThenCancelTheGroup) {
  Program p;
  p.start();
  ASSERT_TRUE(p.hasDownloads()) << "the page was not given DownloadMedia";
  p.analyse(p.server->url(p.feed));
  ASSERT_EQ(text(p.driver.execute(page::clickButtonScript("[data-testid=download-options]", "Audio"))), "true");
  ASSERT_TRUE(
      truthy(p.driver.waitFor("document.querySelector('[data-testid=start-download]')?.disabled === false", 20s)));
  // The episodes are held back until the test ends: on a slow machine a
  // fixed delay could run out, and a job would finish before it is resumed
  // or cancelled.
  p.server->setDelay("/feed/episode.mp3", 3600);
  ASSERT_EQ(text(p.driver.execute(page::clickScript("[data-testid=start-download]"))), "true");
  ASSERT_TRUE(truthy(p.driver.waitFor("document.querySelector('.job-row')?.dataset.status === 'loading'", 20s)));

  ASSERT_EQ(text(p.driver.execute(page::clickButtonScript(".job-row", "Pausieren"))), "true");
  ASSERT_TRUE(truthy(p.driver.waitFor("document.querySelector('.job-row').dataset.status === 'paused'", 20s)))
      << p.jobStatuses();
  // The third job takes the free slot.
  ASSERT_TRUE(truthy(p.driver.waitFor(
      "[...document.querySelectorAll('.job-row')].filter(r => r.dataset.status === 'loading').length === 2", 20s)))
      << p.jobStatuses();
  ASSERT_EQ(text(p.driver.execute(page::clickButtonScript(".job-row", "Fortsetzen"))), "true");
  // Every slot is busy: the resumed job waits for one.
  ASSERT_TRUE(truthy(p.driver.waitFor("document.querySelector('.job-row').dataset.status === 'waiting'", 10s)))
      << p.jobStatuses();

  p.readBoth("queue", "group-cancel-dialog", page::clickScript(".queue-group .group-actions .button.danger"),
             "[data-testid=group-cancel-dialog]");
  p.readBoth("queue", "queue-paused-waiting");
  ASSERT_EQ(text(p.driver.execute(page::clickButtonScript(".queue-group", "Alles abbrechen"))), "true");
  ASSERT_TRUE(truthy(p.driver.waitFor("document.querySelector('[data-testid=group-cancel-dialog]') !== null", 5s)));
  ASSERT_EQ(text(p.driver.execute(page::clickScript("[data-testid=group-cancel-dialog] .danger-fill"))), "true");
  ASSERT_TRUE(truthy(p.driver.waitFor("document.querySelector('[data-testid=group-cancel-dialog]') === null", 10s)));
  ASSERT_TRUE(truthy(
      p.driver.waitFor("[...document.querySelectorAll('.job-row')].every(r => r.dataset.status === 'canceled')", 30s)))
      << p.jobStatuses();
  // The cancelled runs end; nothing starts again.
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(p.jobStatuses(), R"(["canceled","canceled","canceled"])");
  p.readBoth("queue", "queue-cancelled");
}

// A podcast's 128 kbit/s MP3 taken as MP3 at the page's 320: the preview
// names the requested label and says the file's own rate may stand there;
// the file is published, listed in the library and shown on the start page
// as "128K". A second download of the same link, with the server now
// holding the transfer back for minutes, says "übersprungen" at once.
TEST(DownloadWindow, AKeptMp3IsShownAtItsOwnRateAndASecondDownloadIsSkippedAtOnce) {
  Program p;
  testing::runFfmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=6", "-c:a", "libmp3lame", "-b:a", "128k",
                      (p.media / "folge.mp3").string()});
  p.start();
  ASSERT_TRUE(p.hasDownloads()) << "the page was not given DownloadMedia";
  p.analyse(p.server->url("/folge.mp3"));
  ASSERT_EQ(text(p.driver.execute(page::clickButtonScript("[data-testid=download-options]", "Audio"))), "true");
  ASSERT_EQ(text(p.driver.execute("const s = document.querySelectorAll('[data-testid=download-options] select');"
                                  "return [s[0].value, s[1].value];")),
            R"(["mp3","320K"])");
  ASSERT_TRUE(
      truthy(p.driver.waitFor("document.querySelector('.filename-preview-box')?.dataset.state === 'success' &&"
                              " document.querySelector('.filename-preview-box').textContent === 'folge - 320K.mp3'",
                              20s)))
      << text(p.driver.execute("return document.querySelector('[data-testid=filename-preview]').textContent;"));
  p.readBoth("download", "audio-label-preview");

  ASSERT_EQ(text(p.driver.execute(page::clickScript("[data-testid=start-download]"))), "true");
  ASSERT_TRUE(truthy(p.driver.waitFor("document.querySelector('.job-row')?.dataset.status === 'finished'", 120s)))
      << p.jobStatuses() << text(p.driver.execute(page::kStatusScript));
  const auto files = filesIn(p.library / "Einzeltitel" / "Audio");
  ASSERT_EQ(files.size(), 1u) << p.library;
  EXPECT_EQ(files[0].filename().string(), "folge - 128K.mp3");
  p.readBoth("queue", "audio-label-queue");
  p.readBoth("queue", "audio-label-job-dialog", page::clickScript(".job-row .more-button"), "[data-testid=job-dialog]");

  p.show("library");
  ASSERT_TRUE(truthy(p.driver.waitFor(
      "[...document.querySelectorAll('.library-row-name')].some(e => e.textContent.includes('folge - 128K'))", 20s)))
      << text(p.driver.execute(page::kStatusScript));
  p.readBoth("library", "audio-label-library");
  p.show("start");
  ASSERT_TRUE(truthy(p.driver.waitFor(
      "document.querySelector('[data-testid=recent-downloads]')?.textContent.includes('folge - 128K')", 20s)));
  p.readBoth("start", "audio-label-start");

  // The same link again, the whole transfer now taking five minutes.
  const auto transfer = 300s;
  p.server->setRate("/folge.mp3", static_cast<double>(fs::file_size(p.media / "folge.mp3")) /
                                      std::chrono::duration<double>(transfer).count());
  p.show("download");
  ASSERT_TRUE(
      truthy(p.driver.waitFor("document.querySelector('[data-testid=start-download]')?.disabled === false", 20s)));
  const auto clicked = std::chrono::steady_clock::now();
  ASSERT_EQ(text(p.driver.execute(page::clickScript("[data-testid=start-download]"))), "true");
  // What the page says on the way, with the time since the click.
  std::string said;
  bool skipped = false;
  while (!skipped && std::chrono::steady_clock::now() - clicked < transfer / 2) {
    const std::string now =
        text(p.driver.execute("return [document.querySelector('[data-testid=status-text]').textContent,"
                              " ...[...document.querySelectorAll('.job-row')].map(r => r.dataset.status + ': ' +"
                              " r.querySelector('.job-detail').textContent)].join(' | ');"));
    if (now != said) {
      said = now;
      std::cout
          << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - clicked).count()
          << " ms: " << said << "\n";
    }
    skipped = said.find("finished: Datei bereits vorhanden. Download übersprungen.") != std::string::npos;
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(skipped) << said;
  const auto took = std::chrono::steady_clock::now() - clicked;
  std::cout << "second download answered after " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
            << " ms\n";
  EXPECT_LT(took, testing::scaledLimit(transfer / 10));
  EXPECT_EQ(filesIn(p.library / "Einzeltitel" / "Audio").size(), 1u);
  p.readBoth("queue", "audio-label-skipped");
}

// A transfer of unknown size (sent in chunks, without a length) shows the
// bytes it has received climbing while it runs, without a percentage.
TEST(DownloadWindow, AChunkedTransferShowsItsBytesClimbing) {
  Program p;
  // Two minutes of sound at 128 kbit/s: about 1.9 MB.
  testing::runFfmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=120", "-c:a", "libmp3lame", "-b:a", "128k",
                      (p.media / "lang.mp3").string()});
  p.start();
  ASSERT_TRUE(p.hasDownloads()) << "the page was not given DownloadMedia";
  p.analyse(p.server->url("/lang.mp3"));
  ASSERT_EQ(text(p.driver.execute(page::clickButtonScript("[data-testid=download-options]", "Audio"))), "true");
  ASSERT_TRUE(
      truthy(p.driver.waitFor("document.querySelector('[data-testid=start-download]')?.disabled === false", 20s)));
  // About 20 s for the whole file, sent without its length.
  p.server->setChunked("/lang.mp3", true);
  p.server->setRate("/lang.mp3", static_cast<double>(fs::file_size(p.media / "lang.mp3")) / 20.0);
  ASSERT_EQ(text(p.driver.execute(page::clickScript("[data-testid=start-download]"))), "true");
  std::vector<std::string> lines;
  bool shot = false;
  for (int i = 0; i < 1200; ++i) {
    const auto now = p.driver.execute(
        "const r = document.querySelector('.job-row');"
        "return r ? [r.dataset.status, r.querySelector('.job-detail').textContent,"
        " r.querySelector('.job-progress-label').textContent] : null;");
    if (now && now->is_array() && now->size() == 3) {
      const std::string status = (*now)[0].get<std::string>();
      const std::string line = (*now)[1].get<std::string>();
      const std::string label = (*now)[2].get<std::string>();
      // Bytes and rate, whichever unit they are in ("850 kB · 93 kB/s", "1,2 MB · …"). Once the
      // last byte is in, the size is known and the row may show the transfer's share and its
      // average rate ("Ø 90 KiB/s") until the job ends: only the bytes' lines are read here.
      if (status == "loading" && line.find("B/s") != std::string::npos && line.find("Ø") == std::string::npos) {
        // The bar's label stands for the bytes too: no percentage of an unknown size.
        EXPECT_EQ(label.find('%'), std::string::npos) << label;
        if (lines.empty() || lines.back() != line) lines.push_back(line);
        if (!shot && lines.size() >= 3) {
          page::saveScreenshot(p.driver, "queue-unknown-size-de.png");
          page::switchLanguage(p.driver, "en", "queue");
          std::cout << "running in English: "
                    << text(p.driver.execute("return document.querySelector('.job-row .job-detail').textContent;"))
                    << "\n";
          page::saveScreenshot(p.driver, "queue-unknown-size-en.png");
          page::switchLanguage(p.driver, "de", "queue");
          shot = true;
        }
      }
      if (status == "finished" || status == "failed") break;
    }
    std::this_thread::sleep_for(100ms);
  }
  for (const auto& line : lines) std::cout << "running: " << line << "\n";
  EXPECT_GE(lines.size(), 3u) << p.jobStatuses();
  EXPECT_TRUE(shot);
  ASSERT_TRUE(truthy(p.driver.waitFor("document.querySelector('.job-row')?.dataset.status === 'finished'", 60s)))
      << p.jobStatuses();
}

// A source that answers 403 once it has been analysed says so on the job's
// row, in the page's language, and is not retried by itself.
TEST(DownloadWindow, A403SaysWhatItIs) {
  Program p;
  testing::runFfmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=3", "-c:a", "libmp3lame", "-b:a", "128k",
                      (p.media / "verboten.mp3").string()});
  p.start();
  ASSERT_TRUE(p.hasDownloads()) << "the page was not given DownloadMedia";
  p.analyse(p.server->url("/verboten.mp3"));
  ASSERT_EQ(text(p.driver.execute(page::clickButtonScript("[data-testid=download-options]", "Audio"))), "true");
  ASSERT_TRUE(
      truthy(p.driver.waitFor("document.querySelector('[data-testid=start-download]')?.disabled === false", 20s)));
  p.server->setStatus("/verboten.mp3", 403);
  ASSERT_EQ(text(p.driver.execute(page::clickScript("[data-testid=start-download]"))), "true");
  ASSERT_TRUE(truthy(
      p.driver.waitFor("[...document.querySelectorAll('.job-row')].some(r => r.dataset.status === 'failed')", 120s)))
      << p.jobStatuses();
  const std::string failed =
      text(p.driver.execute("return [...document.querySelectorAll('.job-row')].find(r => r.dataset.status === 'failed')"
                            ".querySelector('.job-detail').textContent;"));
  std::cout << "refused: " << failed << "\n";
  EXPECT_EQ(failed,
            "\"Der Server verweigert den Zugriff auf diesen Inhalt (HTTP 403). Oft ist der Link abgelaufen oder nur "
            "mit Anmeldung gültig. Bitte analysiere den Link erneut oder öffne ihn im Browser.\"");
  p.readBoth("queue", "queue-refused-403");
  p.readBoth("queue", "queue-refused-403-dialog", page::clickScript(".job-row .more-button"),
             "[data-testid=job-dialog]");
  // Nothing comes back by itself.
  EXPECT_EQ(p.jobStatuses(), R"(["failed"])");
}

// The quick download hands an unfitting preset over to the download page
// or queues a fitting one; a new preset survives a restart of the page, and
// the reset brings back the built-in presets alone and clears the library
// folder (one walk: the reset needs a preset of the user's, which the walk
// has made by then).
TEST(DownloadWindow, QuickDownloadAPresetThatSurvivesARestartAndTheResetToTheBuiltInPresets) {
  Program p;
  p.start();
  ASSERT_TRUE(p.hasDownloads()) << "the page was not given DownloadMedia";
  // The default preset asks for 1080p; the source has no more than 720p.
  ASSERT_EQ(text(p.driver.execute(page::setValueScript("[data-testid=quick-link-input]", p.server->url(p.hls)))),
            "true");
  ASSERT_EQ(text(p.driver.execute(page::clickScript("[data-testid=quick-submit]"))), "true");
  ASSERT_TRUE(truthy(p.driver.waitFor(
      "document.querySelector('[data-tour-target=download]').getAttribute('aria-current') === 'page'", 120s)));
  EXPECT_EQ(text(p.driver.execute(page::kStatusScript)),
            "\"Die Vorlage lässt sich für diese Quelle nicht unverändert verwenden. Bitte die Optionen vor dem "
            "Download prüfen.\"");

  // A new preset of 720p, which the source's 720p50 fits.
  p.show("presets");
  ASSERT_EQ(text(p.driver.execute(page::clickButtonScript("[data-testid=presets-list]", "Neue Vorlage"))), "true");
  ASSERT_EQ(text(p.driver.execute(page::setValueScript("[data-testid=preset-editor] .text-input", "Kleiner Film"))),
            "true");
  ASSERT_EQ(
      text(p.driver.execute("const s = document.querySelectorAll('[data-testid=preset-editor] select')[1];"
                            "Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(s, '720p');"
                            "s.dispatchEvent(new Event('change', {bubbles: true})); return s.value;")),
      "\"720p\"");
  ASSERT_EQ(text(p.driver.execute(page::clickButtonScript("[data-testid=preset-editor]", "Vorlage speichern"))),
            "true");
  p.readBoth("presets", "presets-new");

  p.show("start");
  ASSERT_TRUE(
      truthy(p.driver.waitFor("[...document.querySelectorAll('[data-testid=quick-download] option')].some(o => "
                              "o.textContent === 'Kleiner Film')",
                              5s)));
  ASSERT_EQ(text(p.driver.execute(
                "const s = document.querySelector('[data-testid=quick-download] select');"
                "const o = [...s.options].find(o => o.textContent === 'Kleiner Film');"
                "Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(s, o.value);"
                "s.dispatchEvent(new Event('change', {bubbles: true})); return true;")),
            "true");
  ASSERT_EQ(text(p.driver.execute(page::clickScript("[data-testid=quick-submit]"))), "true");
  ASSERT_TRUE(truthy(
      p.driver.waitFor("document.querySelector('[data-testid=quick-message]')?.textContent === 'Hinzugefügt'", 120s)))
      << text(p.driver.execute(page::kStatusScript));
  EXPECT_EQ(text(p.driver.execute("return document.querySelector('[aria-current=page]').dataset.tourTarget;")),
            "\"start\"");
  for (int i = 0; i < 600 && filesIn(p.library / "Einzeltitel" / "Video").empty(); ++i)
    std::this_thread::sleep_for(100ms);
  EXPECT_EQ(filesIn(p.library / "Einzeltitel" / "Video").size(), 1u);
  p.readBoth("start", "start-quick-queued");

  // The preset is still there after a restart of the page.
  p.reloadPage();
  EXPECT_EQ(text(p.driver.execute("return [...document.querySelectorAll('[data-testid=quick-download] option')].some(o "
                                  "=> o.textContent === 'Kleiner Film');")),
            "true");

  // The reset: the built-in presets alone, no library folder.
  p.show("presets");
  ASSERT_TRUE(truthy(p.driver.waitFor("document.querySelectorAll('.preset-item').length === 4", 5s)));
  p.show("settings");
  ASSERT_EQ(text(p.driver.execute(page::clickScript("[data-testid=settings-app] .button.danger"))), "true");
  ASSERT_TRUE(truthy(p.driver.waitFor("document.querySelector('[data-testid=reset-dialog]') !== null", 5s)));
  ASSERT_EQ(text(p.driver.execute(page::clickScript("[data-testid=reset-dialog] .danger-fill"))), "true");
  ASSERT_TRUE(truthy(p.driver.waitFor("document.querySelector('[data-testid=reset-done-dialog]') !== null", 10s)));
  const auto stored = p.driver.execute(
      "const s = JSON.parse(localStorage.getItem('kavrin_vexel_state'));"
      "return [s.presets.map(p => p.id), s.ui.libraryFolder, s.ui.quickTourStatus];");
  EXPECT_EQ(text(stored), R"([["p1","p2","p3"],"","completed"])");
  // After a restart the page starts from the delivered state.
  p.reloadPage();
  EXPECT_EQ(text(p.driver.execute("return document.querySelector('[data-tour-target=library-folder]') !== null;")),
            "true");
}

}  // namespace
}  // namespace kavrin
