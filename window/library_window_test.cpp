// The library through the real program: a library folder of ffmpeg-made
// files is listed on the library page as a list and as tiles, a file is
// renamed through the dialog, another is deleted to the trash after the
// confirmation, a playlist folder is played through a stand-in opener, and
// the start page shows the newest files with their pictures. Each view is
// read in German and English and saved as a screenshot under
// build/screenshots/. A file deleted while a long first listing runs never
// comes back.
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>

#include "library/local_media_probe.h"
#include "testing/media_generator.h"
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
using testing::readFile;
using testing::text;
using testing::truthy;
using testing::writeFile;

struct LibraryEnv : testing::WindowTestEnv {
  fs::path root = fs::canonical(env.root());
  fs::path library = root / "Library";
  fs::path opened = root / "opened.txt";

  LibraryEnv() {
    env.set("KAVRIN_TEST_AUTOMATION", "1");
    env.set("LANGUAGE", "de_DE:de");
    env.set("LANG", "de_DE.UTF-8");
    // The program opens files with xdg-open from PATH: a stand-in that
    // notes each path and, for a playlist, what it lists.
    writeFile(root / "bin" / "xdg-open",
              "#!/bin/sh\n{ printf 'open %s\\n' \"$1\"; case \"$1\" in *.m3u) cat \"$1\";; esac; } >> '" +
                  opened.string() + "'\n");
    fs::permissions(root / "bin" / "xdg-open", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    env.set("PATH", (root / "bin").string() + ":" + (path ? path : "/usr/bin:/bin"));
    makeLibrary();
  }

  // Two single files (the video with a picture in _thumbs) and a playlist
  // folder of two episodes, each a little older than the one before.
  void makeLibrary() {
    fs::create_directories(library / "_thumbs");
    fs::create_directories(library / "Reise Serie");
    const fs::path video = library / "Bergfahrt.mp4";
    testing::runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=2", "-c:v", "libx264", "-preset",
                        "ultrafast", "-pix_fmt", "yuv420p", video.string()});
    testing::runFfmpeg(
        {"-i", video.string(), "-frames:v", "1", "-update", "1", (library / "_thumbs" / "Bergfahrt.jpg").string()});
    testing::runFfmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:a", "libmp3lame",
                        (library / "Abendlied.mp3").string()});
    for (const char* episode : {"01 - Ankunft.mp4", "02 - Abfahrt.mp4"}) {
      fs::copy_file(video, library / "Reise Serie" / episode);
    }
    const auto now = fs::file_time_type::clock::now();
    fs::last_write_time(video, now);
    fs::last_write_time(library / "Abendlied.mp3", now - 1h);
    fs::last_write_time(library / "Reise Serie" / "02 - Abfahrt.mp4", now - 2h);
    fs::last_write_time(library / "Reise Serie" / "01 - Ankunft.mp4", now - 3h);
  }
};

struct Program {
  LibraryEnv t;
  testing::WebDriver driver;

  void start(const fs::path& program = testing::kavrinPath()) {
    ASSERT_TRUE(t.display.ok()) << t.display.error();
    ASSERT_TRUE(driver.ok()) << driver.error();
    auto started = driver.startSession(program.string());
    ASSERT_TRUE(started) << started.error();
    testing::X11Input x11(t.display.name());
    ASSERT_TRUE(x11.ok()) << x11.error();
    const unsigned long window = page::programWindow(x11);
    ASSERT_NE(window, 0u);
    page::resizeWindow(driver, x11, window, 1100, 680);
    ASSERT_TRUE(truthy(driver.waitFor(page::kComponentsSettled, 90s)));
    // A German page with the tour done and the library folder set; the page
    // saves its own state too, so the reload is tried until it took.
    const Json ui{{"language", "de"},
                  {"languagePreference", "manual"},
                  {"quickTourStatus", "completed"},
                  {"libraryFolder", t.library.string()}};
    std::expected<Json, std::string> ready = std::unexpected(std::string("not tried"));
    for (int attempt = 0; attempt < 4 && !truthy(ready); ++attempt) {
      (void)driver.execute(page::storeUiAndReloadScript(ui, "window.kavrinOldPage = true;"));
      ready = driver.waitFor("window.kavrinOldPage === undefined && document.documentElement.lang === 'de' && " +
                                 std::string(page::kComponentsSettled) +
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

  // The view in English and German: nothing of the other language, no text
  // cut off, a screenshot of each. Ends in German.
  // `shown` names a part to scroll into view first.
  void readBoth(const std::string& pageId, const std::string& name, const std::string& ready,
                const std::string& shown = "") {
    for (const std::string lang : {"en", "de"}) {
      page::switchLanguage(driver, lang, pageId);
      ASSERT_TRUE(truthy(driver.waitFor(ready, 10s))) << name << " in " << lang;
      if (!shown.empty()) {
        (void)driver.execute("document.querySelector(" + dumpJson(Json(shown)) +
                             ")?.scrollIntoView({block: 'end'}); return true;");
      }
      EXPECT_EQ(text(driver.execute(page::foreignWordsScript(lang))), "[]") << name << " in " << lang;
      EXPECT_EQ(text(driver.execute(page::kCutTextScript)), "[]") << name << " in " << lang;
      page::saveScreenshot(driver, name + "-" + lang + ".png");
    }
  }

  std::string rowNames(const std::string& selector = ".library-row-name") {
    return text(driver.execute("return [...document.querySelectorAll(" + dumpJson(Json(selector)) +
                               ")].map(e => e.textContent);"));
  }

  // Clicks the list row whose name is `name`, which selects it.
  void select(const std::string& name) {
    ASSERT_EQ(text(driver.execute("const row = [...document.querySelectorAll('.library-row')].find(r =>"
                                  " r.querySelector('.library-row-name')?.textContent === " +
                                  dumpJson(Json(name)) + "); if (!row) return false; row.click(); return true;")),
              "true")
        << name;
    ASSERT_TRUE(truthy(
        driver.waitFor("document.querySelector('.library-detail-name')?.textContent === " + dumpJson(Json(name)), 5s)))
        << name;
  }

  std::string status() { return text(driver.execute(page::kStatusScript)); }
};

std::set<std::string> namesIn(const fs::path& folder) {
  std::set<std::string> names;
  if (!fs::is_directory(folder)) return names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

TEST(LibraryWindow, ListsRenamesDeletesPlaysAndShowsTheNewestFilesOnTheStartPage) {
  Program p;
  p.start();
  if (::testing::Test::HasFatalFailure()) return;
  const fs::path& lib = p.t.library;

  // The start page: the three newest files, the video with its picture.
  ASSERT_TRUE(truthy(p.driver.waitFor("document.querySelectorAll('.recent-item').length === 3", 30s))) << p.status();
  EXPECT_EQ(p.rowNames(".recent-name"), R"(["Bergfahrt","Abendlied","02 - Abfahrt"])");
  ASSERT_TRUE(truthy(p.driver.waitFor(
      "document.querySelector('.recent-item img')?.getAttribute('src')?.startsWith('data:image/jpeg;base64,')"
      " === true",
      10s)));
  EXPECT_EQ(text(p.driver.execute("return document.querySelector('.recent-item img').closest('.recent-item')"
                                  ".dataset.path;")),
            dumpJson(Json((lib / "Bergfahrt.mp4").string())));
  p.readBoth("start", "library-start", "document.querySelectorAll('.recent-item img').length >= 1",
             "[data-testid=recent-downloads]");

  // The library page as a list and as tiles.
  p.show("library");
  ASSERT_TRUE(truthy(p.driver.waitFor("document.querySelectorAll('.library-row').length === 4", 20s)));
  EXPECT_EQ(p.rowNames(), R"(["Bergfahrt","Abendlied","02 - Abfahrt","01 - Ankunft"])");
  p.readBoth("library", "library-list", "document.querySelectorAll('.library-row').length === 4");
  ASSERT_EQ(text(p.driver.execute(page::clickButtonScript(".library-tools", "Kacheln"))), "true");
  ASSERT_TRUE(truthy(p.driver.waitFor("document.querySelectorAll('.library-tile').length === 4", 5s)));
  // The picture comes by reference from the window's own address, and shows.
  EXPECT_TRUE(truthy(p.driver.waitFor(
      "(() => { const img = document.querySelector('.library-tile img');"
      " return img !== null && img.getAttribute('src').startsWith('/library-picture?path=') && img.complete &&"
      " img.naturalWidth === 320 && img.naturalHeight === 240; })()",
      10s)))
      << text(p.driver.execute("const img = document.querySelector('.library-tile img');"
                               " return img && [img.getAttribute('src'), img.complete, img.naturalWidth];"));
  p.readBoth("library", "library-tiles", "document.querySelectorAll('.library-tile').length === 4");
  ASSERT_EQ(text(p.driver.execute(page::clickButtonScript(".library-tools", "Liste"))), "true");
  ASSERT_TRUE(truthy(p.driver.waitFor("document.querySelectorAll('.library-row').length === 4", 5s)));

  // Rename through the dialog: the submit button waits for the preview of
  // the new name, and the picture in _thumbs follows the file.
  p.select("Bergfahrt");
  ASSERT_EQ(text(p.driver.execute(page::clickScript("[data-testid=library-rename]"))), "true");
  ASSERT_TRUE(truthy(
      p.driver.waitFor("document.activeElement === document.querySelector('[data-testid=library-rename-input]')", 5s)));
  ASSERT_EQ(text(p.driver.execute(page::setValueScript("[data-testid=library-rename-input]", "Talfahrt"))), "true");
  ASSERT_TRUE(truthy(
      p.driver.waitFor("document.querySelector('[data-testid=library-rename-submit]')?.disabled === false", 10s)));
  EXPECT_TRUE(truthy(p.driver.execute(
      "return document.querySelector('[data-testid=library-rename-dialog]').textContent.includes('Talfahrt.mp4');")));
  page::saveScreenshot(p.driver, "library-rename-de.png");
  ASSERT_EQ(text(p.driver.execute(page::clickScript("[data-testid=library-rename-submit]"))), "true");
  ASSERT_TRUE(truthy(p.driver.waitFor("document.querySelector('[data-testid=library-rename-dialog]') === null", 10s)));
  ASSERT_TRUE(truthy(p.driver.waitFor(
      "document.querySelector('[data-testid=status-text]').textContent === 'Datei umbenannt: Talfahrt'", 10s)))
      << p.status();
  ASSERT_TRUE(truthy(p.driver.waitFor(
      "[...document.querySelectorAll('.library-row-name')].some(e => e.textContent === 'Talfahrt')", 10s)));
  EXPECT_FALSE(fs::exists(lib / "Bergfahrt.mp4"));
  EXPECT_TRUE(fs::is_regular_file(lib / "Talfahrt.mp4"));
  EXPECT_EQ(namesIn(lib / "_thumbs"), std::set<std::string>{"Talfahrt.mp4.jpg"});

  // Delete: nothing moves before the confirmation, then the file is in the
  // trash with its record.
  p.select("Abendlied");
  ASSERT_EQ(text(p.driver.execute(page::clickScript("[data-testid=library-delete]"))), "true");
  ASSERT_TRUE(truthy(p.driver.waitFor("document.querySelector('[data-testid=library-delete-confirm]') !== null", 5s)));
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(fs::exists(lib / "Abendlied.mp3"));
  page::saveScreenshot(p.driver, "library-delete-de.png");
  ASSERT_EQ(text(p.driver.execute(page::clickScript("[data-testid=library-delete-confirm]"))), "true");
  ASSERT_TRUE(truthy(p.driver.waitFor(
      "document.querySelector('[data-testid=status-text]').textContent === 'Datei gelöscht: Abendlied'", 10s)))
      << p.status();
  EXPECT_EQ(p.rowNames(), R"(["Talfahrt","02 - Abfahrt","01 - Ankunft"])");
  const fs::path trash = p.t.root / "data" / "Trash";
  EXPECT_FALSE(fs::exists(lib / "Abendlied.mp3"));
  EXPECT_EQ(namesIn(trash / "files"), std::set<std::string>{"Abendlied.mp3"});
  ASSERT_TRUE(fs::exists(trash / "info" / "Abendlied.mp3.trashinfo"));
  EXPECT_NE(readFile(trash / "info" / "Abendlied.mp3.trashinfo").find("Abendlied.mp3"), std::string::npos);

  // The playlist folder plays in its episodes' order through an M3U that
  // the opener receives.
  ASSERT_EQ(text(p.driver.execute("const tab = [...document.querySelectorAll('.library-tabs [role=tab]')].find(b =>"
                                  " b.textContent.trim().startsWith('Playlists')); if (!tab) return false;"
                                  " tab.click(); return true;")),
            "true");
  ASSERT_TRUE(
      truthy(p.driver.waitFor("document.querySelectorAll('.library-row').length === 1 &&"
                              " document.querySelector('.library-detail-name')?.textContent === 'Reise Serie'",
                              5s)));
  p.readBoth("library", "library-playlists", "document.querySelectorAll('.library-row').length === 1");
  ASSERT_EQ(text(p.driver.execute(page::clickButtonScript("[data-testid=library-detail]", "Playlist abspielen"))),
            "true");
  ASSERT_TRUE(truthy(p.driver.waitFor(
      "document.querySelector('[data-testid=status-text]').textContent === 'Playlist gestartet: Reise Serie'", 10s)))
      << p.status();
  std::string log;
  for (int i = 0; i < 100 && log.find("#EXTM3U") == std::string::npos; ++i) {
    std::this_thread::sleep_for(50ms);
    log = fs::exists(p.t.opened) ? readFile(p.t.opened) : "";
  }
  const fs::path tmp = p.t.env.tmp();
  ASSERT_TRUE(log.starts_with("open " + tmp.string() + "/Reise Serie-")) << log;
  const std::string listed = log.substr(log.find('\n') + 1);
  EXPECT_EQ(listed, "#EXTM3U\n" + (lib / "Reise Serie" / "01 - Ankunft.mp4").string() + "\n" +
                        (lib / "Reise Serie" / "02 - Abfahrt.mp4").string() + "\n");
}

// A first listing of a few hundred files, each probed by an ffprobe that
// takes its time: a file deleted on the library page while the listing
// runs is gone from the list at once and stays gone, through the rest of
// the listing's progress and its answer.
TEST(LibraryWindow, AFileDeletedWhileAFirstListingRunsNeverComesBack) {
  Program p;
  const fs::path& lib = p.t.library;
  // The program with a tool folder of its own, whose ffprobe holds the
  // listing while the file `hold` exists: the first files of the folder are
  // answered at once, each later one waits until the delete below has
  // happened (at most 10 s each, within the listing's limit for one probe).
  // The copies of one clip all get the real ffprobe's answer for it, so how
  // fast ffprobe runs on this machine decides nothing.
  const fs::path app = p.t.root / "app";
  fs::create_directories(app / "tools");
  fs::copy_file(testing::kavrinPath(), app / "kavrin");
  for (const char* tool : {"yt-dlp", "ffmpeg", "deno"})
    fs::create_symlink(testing::toolsDir() / tool, app / "tools" / tool);
  const std::string ffprobe = (testing::toolsDir() / "ffprobe").string();
  const fs::path clip = lib / "Reise Serie" / "01 - Ankunft.mp4";
  const auto answer = testing::runCommand(
      {ffprobe, "-v", "error", "-show_entries", localMediaProbeEntries(), "-of", "json", clip.string()});
  ASSERT_EQ(answer.exitCode, 0) << answer.err;
  writeFile(app / "answer.json", answer.out);
  const fs::path hold = app / "hold";
  writeFile(hold, "");
  writeFile(app / "tools" / "ffprobe", "#!/bin/bash\nlast=${!#}\ncase \"$last\" in\n  -*) exec '" + ffprobe +
                                           "' \"$@\";;\n  */Archiv/Folge\\ 00?.mp4) ;;\n  */Archiv/*) while [[ -e '" +
                                           hold.string() +
                                           "' ]] && ((SECONDS < 10)); do sleep 0.05; done;;\n  *) exec '" + ffprobe +
                                           "' \"$@\";;\nesac\ncat '" + (app / "answer.json").string() + "'\n");
  fs::permissions(app / "tools" / "ffprobe", fs::perms::owner_all);
  constexpr int kFiles = 300;
  fs::create_directories(lib / "Archiv");
  for (int i = 0; i < kFiles; ++i) {
    std::string number = std::to_string(i);
    number.insert(0, 3 - number.size(), '0');
    fs::copy_file(lib / "Reise Serie" / "01 - Ankunft.mp4", lib / "Archiv" / ("Folge " + number + ".mp4"),
                  fs::copy_options::none);
  }
  p.start(app / "kavrin");
  if (::testing::Test::HasFatalFailure()) return;
  p.show("library");
  ASSERT_EQ(text(p.driver.execute(page::setValueScript(".library-search", "Folge 002"))), "true");
  // The file appears as soon as it was probed, long before the listing ends.
  ASSERT_TRUE(truthy(p.driver.waitFor(
      "[...document.querySelectorAll('.library-row-name')].some(e => e.textContent === 'Folge 002')", 30s)))
      << p.status();
  // The list while it grows, in both languages at the smallest window.
  p.readBoth("library", "library-first-listing",
             "[...document.querySelectorAll('.library-row-name')].some(e => e.textContent === 'Folge 002')");
  ASSERT_TRUE(truthy(p.driver.waitFor(
      "document.querySelector('[data-testid=status-progress]')?.textContent.endsWith(' Dateien gelesen')", 10s)))
      << p.status();
  // The longest line a listing writes in the status line's progress slot
  // (while downloads wait for the listing after a rename) fits it at the
  // smallest window.
  const std::string count = std::to_string(kFiles + 4);
  const std::vector<std::string> lines = {
      "Downloads warten auf die Bibliothek: " + count + " von " + count + " gelesen",
      "Downloads warten, bis die Bibliothek neu gelesen ist.",
      "Downloads wait for the library: " + count + " of " + count + " read",
      "Downloads wait until the library has been read again.",
  };
  for (const std::string& line : lines) {
    // A copy of the slot in its place, holding the line: the slot's own
    // share of the footer decides whether the line is cut.
    EXPECT_TRUE(truthy(p.driver.execute(
        "const box = document.querySelector('[data-testid=status-progress]'); const copy = box.cloneNode();"
        " copy.textContent = " +
        dumpJson(Json(line)) +
        "; box.style.display = 'none'; box.parentElement.append(copy);"
        " const fits = copy.scrollWidth <= copy.clientWidth; copy.remove(); box.style.display = ''; return fits;")))
        << line;
  }
  const std::string during = p.status();
  EXPECT_NE(during, std::to_string(kFiles + 4) + " von " + std::to_string(kFiles + 4) + " Dateien gelesen");

  p.select("Folge 002");
  // The listing is still running.
  ASSERT_TRUE(truthy(p.driver.execute("return document.querySelector('[data-testid=library-refresh]').disabled;")))
      << p.status();
  ASSERT_EQ(text(p.driver.execute(page::clickScript("[data-testid=library-delete]"))), "true");
  ASSERT_TRUE(truthy(p.driver.waitFor("document.querySelector('[data-testid=library-delete-confirm]') !== null", 5s)));
  // Every text the status line's message shows from now on is noted.
  ASSERT_EQ(text(p.driver.execute(
                "const box = document.querySelector('[data-testid=status-text]'); window.kavrinStatuses = [];"
                " new MutationObserver(() => window.kavrinStatuses.push(box.textContent))"
                ".observe(box, {childList: true, characterData: true, subtree: true}); return true;")),
            "true");
  ASSERT_EQ(text(p.driver.execute(page::clickScript("[data-testid=library-delete-confirm]"))), "true");
  ASSERT_TRUE(truthy(p.driver.waitFor("window.kavrinStatuses.includes('Datei gelöscht: Folge 002')", 20s)))
      << p.status();
  EXPECT_FALSE(fs::exists(lib / "Archiv" / "Folge 002.mp4"));
  // The listing goes on.
  ASSERT_TRUE(truthy(p.driver.execute("return document.querySelector('[data-testid=library-refresh]').disabled;")))
      << p.status();
  fs::remove(hold);
  // The rest of the listing's progress and its answer are watched.
  ASSERT_EQ(text(p.driver.execute(
                "window.kavrinDeletedSeen = 0; window.kavrinWatch = setInterval(() => {"
                " if ([...document.querySelectorAll('.library-row-name')].some(e => e.textContent === 'Folge 002'))"
                " window.kavrinDeletedSeen += 1; }, 20); return true;")),
            "true");
  ASSERT_TRUE(
      truthy(p.driver.waitFor("document.querySelector('[data-testid=library-refresh]').disabled === false", 240s)))
      << p.status();
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(text(p.driver.execute("clearInterval(window.kavrinWatch); return window.kavrinDeletedSeen;")), "0");
  EXPECT_TRUE(truthy(p.driver.execute("return document.querySelector('[data-testid=library-empty]') !== null;")));
  // Every other file of the folder is listed.
  ASSERT_EQ(text(p.driver.execute(page::setValueScript(".library-search", "Folge"))), "true");
  ASSERT_TRUE(truthy(p.driver.waitFor(
      "document.querySelector('.library-tab-count')?.textContent === '" + std::to_string(kFiles - 1) + "'", 10s)))
      << text(p.driver.execute("return document.querySelector('.library-tab-count')?.textContent;"));
}

// A delete the full drive refuses keeps its dialog open with the cause and
// what to do in the page's language, the drive's own words folded under it
// as the details; the file stays. German first, then English.
TEST(LibraryWindow, ADeleteTheFullDriveRefusesStaysInItsDialogWithTheDrivesWordsInTheDetails) {
  Program p;
  testing::Ext4Volume usb(p.t.root / "usb");
  KAVRIN_SKIP_IF_UNAVAILABLE(usb);
  p.t.library = usb.path() / "Lib";
  fs::create_directories(p.t.library);
  testing::runFfmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:a", "libmp3lame",
                      (p.t.library / "Abendlied.mp3").string()});
  p.start();
  if (::testing::Test::HasFatalFailure()) return;
  p.show("library");
  ASSERT_TRUE(truthy(p.driver.waitFor("document.querySelectorAll('.library-row').length === 1", 30s))) << p.status();
  {
    // Fills the drive to its last block: large pieces, then ever smaller.
    const int fd = ::open((usb.path() / "filler.bin").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const std::string block(64 * 1024, 'x');
    for (std::size_t piece : {block.size(), std::size_t{4096}, std::size_t{1}}) {
      while (::write(fd, block.data(), piece) == static_cast<ssize_t>(piece)) {
      }
    }
    (void)::fsync(fd);
    ::close(fd);
  }
  const std::pair<std::string, std::string> said[] = {
      {"de",
       "Das Laufwerk ist voll; die Datei bleibt, wo sie ist. Gib Speicherplatz frei und versuche es dann erneut."},
      {"en", "The drive is full; the file stays where it is. Free some space, then try again."},
  };
  for (const auto& [lang, message] : said) {
    if (lang != "de") page::switchLanguage(p.driver, lang, "library");
    p.select("Abendlied");
    ASSERT_EQ(text(p.driver.execute(page::clickScript("[data-testid=library-delete]"))), "true");
    ASSERT_TRUE(
        truthy(p.driver.waitFor("document.querySelector('[data-testid=library-delete-confirm]') !== null", 5s)));
    ASSERT_EQ(text(p.driver.execute(page::clickScript("[data-testid=library-delete-confirm]"))), "true");
    ASSERT_TRUE(truthy(p.driver.waitFor(
        "document.querySelector('[data-testid=library-delete-dialog] .library-dialog-error')?.textContent === " +
            dumpJson(Json(message)),
        20s)))
        << text(p.driver.execute(
               "return document.querySelector('[data-testid=library-delete-dialog]')?.textContent ?? '';"));
    ASSERT_EQ(text(p.driver.execute("const d = document.querySelector('[data-testid=library-delete-dialog]"
                                    " [data-testid=message-details]'); if (!d) return false; d.open = true;"
                                    " return true;")),
              "true");
    const std::string details = text(p.driver.execute(
        "return document.querySelector('[data-testid=library-delete-dialog] [data-testid=message-details] pre')"
        ".textContent;"));
    EXPECT_NE(details.find("No space left on device"), std::string::npos) << details;
    EXPECT_NE(details.find(".Trash-"), std::string::npos) << details;
    EXPECT_EQ(text(p.driver.execute(page::foreignWordsScript(lang))), "[]") << lang;
    EXPECT_EQ(text(p.driver.execute(page::kCutTextScript)), "[]") << lang;
    page::saveScreenshot(p.driver, "library-delete-full-drive-" + lang + ".png");
    EXPECT_TRUE(fs::is_regular_file(p.t.library / "Abendlied.mp3"));
    ASSERT_EQ(text(p.driver.execute(page::clickButtonScript("[data-testid=library-delete-dialog]",
                                                            lang == "de" ? "Abbrechen" : "Cancel"))),
              "true");
    ASSERT_TRUE(
        truthy(p.driver.waitFor("document.querySelector('[data-testid=library-delete-dialog]') === null", 10s)));
  }
}

}  // namespace
}  // namespace kavrin
