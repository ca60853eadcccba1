// Every page and every analysis state of the real program, at the smallest
// window (1100x680), read in English and in German: no text of the other
// language may show (users' own data aside), no text may be cut off, and
// each page is saved as a screenshot in both languages under
// build/screenshots/. The update dialog shows a newer release from a local
// update server, and the support page sends a request to a local support
// endpoint, both under their real host names. On the way: the tour's buttons fit on every step, the
// footer keeps one line under a long status, the focus comes back after
// dialogs, a cancel and the tour, and the content is centred on a wide
// window.
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#include "base/cancel_token.h"
#include "base/state_lock.h"
#include "support/support_request.h"
#include "testing/https_test_server.h"
#include "testing/page_driving.h"
#include "testing/update_server_fixture.h"
#include "testing/media_generator.h"
#include "testing/media_server.h"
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

struct WalkEnv : testing::WindowTestEnv {
  // The update and support servers, under their real names; the program
  // reaches them through its test-only seams.
  testing::HttpsTestServer services{env.root() / "services",
                                    {std::string(updateServerHost()), std::string(supportServerHost())}};

  WalkEnv() {
    env.set("KAVRIN_TEST_AUTOMATION", "1");
    env.set("LANGUAGE", std::nullopt);
    env.set("LC_ALL", "C.UTF-8");
    env.set("LANG", "C.UTF-8");
    std::string connectTo;
    for (const auto& entry : services.connectTo()) connectTo += (connectTo.empty() ? "" : ",") + entry;
    env.set("KAVRIN_TEST_HTTPS_CONNECT_TO", connectTo);
    env.set("KAVRIN_TEST_HTTPS_CA_FILE", services.caFile().string());
    // A newer release with notes the page knows in English, an appcast that
    // offers it, and a support endpoint that takes requests with the report.
    Json manifest = testing::updateManifest("1.9.25", 10925);
    manifest["notes"] = {"Behebt ein Problem bei der Signaturprüfung während des Updatevorgangs.",
                         "Zeigt den Fortschritt beim Herunterladen von Updates an."};
    services.setRoutes({{"/kavrin/stable/update.json", {{"body", dumpJson(manifest)}}},
                        {"/kavrin/stable/appcast.xml",
                         {{"body",
                           "<rss><channel><item><sparkle:version "
                           "xmlns:sparkle=\"s\">10925</sparkle:version></item></channel></rss>"}}},
                        {"/support.php", {{"body", R"({"ok": true, "diagnosticAttached": true})"}}}});
  }
};

const char* kLanguages[] = {"en", "de"};

// The page in `language` shows nothing of the other language and cuts no text.
void expectOneLanguage(testing::WebDriver& driver, const std::string& language, const std::string& where) {
  auto foreign = driver.execute(page::foreignWordsScript(language));
  EXPECT_EQ(text(foreign), "[]") << where << " in " << language;
  auto cut = driver.execute(page::kCutTextScript);
  EXPECT_EQ(text(cut), "[]") << where << " in " << language;
}

// Stores the page's UI state and starts the page anew with it. The page
// saves its own state whenever a stored part changes, which can overwrite
// what was stored just before the reload: so it is tried again.
void restartWith(testing::WebDriver& driver, const Json& ui, const std::string& ready) {
  std::expected<Json, std::string> started = std::unexpected(std::string("not tried"));
  for (int attempt = 0; attempt < 3 && !truthy(started); ++attempt) {
    // The mark goes with the old document: the wait reads the new one only.
    (void)driver.execute(page::storeUiAndReloadScript(ui, "window.kavrinRestarting = true;"));
    started =
        driver.waitFor("!window.kavrinRestarting && document.documentElement.lang === " + dumpJson(ui["language"]) +
                           " && " + std::string(page::kComponentsSettled) + " && (" + ready + ")",
                       20s);
  }
  ASSERT_TRUE(truthy(started)) << text(started);
}

const char* kFocusOnPage =
    "document.activeElement !== null && document.activeElement !== document.body &&"
    " document.querySelector('#root').contains(document.activeElement)";

// The four steps of the tour in one language: each fits, and the last one
// ends it with the keyboard somewhere on the page.
void walkTour(testing::WebDriver& driver, const std::string& language, const std::string& next,
              const std::string& finish) {
  for (int step = 1; step <= 4; ++step) {
    auto shown = driver.waitFor(
        "document.querySelector('.quick-tour-progress')?.textContent.includes('" + std::to_string(step) + "')", 5s);
    ASSERT_TRUE(truthy(shown)) << "step " << step;
    std::this_thread::sleep_for(200ms);  // placed beside its targets
    expectOneLanguage(driver, language, "tour step " + std::to_string(step));
    // The buttons' row fits the dialog; every button shows its whole label.
    EXPECT_EQ(
        text(driver.execute("const d = document.querySelector('.quick-tour'); const box = d.getBoundingClientRect();"
                            "return [...d.querySelectorAll('button')].every(b => { const r = b.getBoundingClientRect();"
                            "  return r.left >= box.left && r.right <= box.right && b.scrollWidth <= b.clientWidth; })"
                            "  && d.scrollWidth <= d.clientWidth;")),
        "true")
        << "step " << step << " in " << language;
    page::saveScreenshot(driver, "tour-" + std::to_string(step) + "-" + language + ".png");
    const std::string label = step < 4 ? next : finish;
    ASSERT_EQ(text(driver.execute(page::clickButtonScript("[data-testid=quick-tour]", label))), "true")
        << label << " on step " << step;
  }
  auto ended = driver.waitFor("document.querySelector('[data-testid=quick-tour]') === null", 5s);
  ASSERT_TRUE(truthy(ended));
  auto focused = driver.waitFor(kFocusOnPage, 5s);
  EXPECT_TRUE(truthy(focused)) << "the focus fell to the page's body after the tour";
}

struct PageInfo {
  const char* id;
  const char* ready;  // what shows once the page is there
};

const PageInfo kPages[] = {
    {"start", "document.querySelector('[data-testid=app-status]') !== null"},
    {"download", "document.querySelector('[data-testid=analysis-section]') !== null"},
    {"queue", "document.querySelector('.search-input') !== null"},
    {"library", "document.querySelector('.page-library') !== null"},
    {"presets", "document.querySelector('.page-presets') !== null"},
    {"support", "document.querySelector('[data-testid=start-tour]') !== null"},
    {"settings", "document.querySelector('[data-testid=language-card]') !== null"},
};

void showPage(testing::WebDriver& driver, const PageInfo& info) {
  ASSERT_EQ(text(driver.execute(page::clickScript(std::string("[data-tour-target=") + info.id + "]"))), "true");
  ASSERT_TRUE(truthy(driver.waitFor(info.ready, 10s))) << info.id;
  std::this_thread::sleep_for(150ms);
}

// A state of a page read in both languages (switching back and forth on
// the settings page keeps it), with its screenshots.
void readView(testing::WebDriver& driver, const std::string& page, const std::string& name, const std::string& first) {
  const std::string second = first == "en" ? "de" : "en";
  expectOneLanguage(driver, first, name);
  page::saveScreenshot(driver, name + "-" + first + ".png");
  page::switchLanguage(driver, second, page);
  expectOneLanguage(driver, second, name);
  page::saveScreenshot(driver, name + "-" + second + ".png");
}

void readState(testing::WebDriver& driver, const std::string& name, const std::string& first) {
  readView(driver, "download", "analysis-" + name, first);
}

void analyse(testing::WebDriver& driver, const std::string& link) {
  ASSERT_EQ(text(driver.execute(page::pasteScript(link))), "true");
  ASSERT_TRUE(truthy(
      driver.waitFor("document.querySelector('[data-testid=link-input]').value === " + dumpJson(Json(link)), 5s)));
  ASSERT_EQ(text(driver.execute(page::clickScript("[data-testid=analyze-button]"))), "true");
}

// Sets a form field the way typing does, so the page's state follows.
std::string typeScript(const std::string& selector, const std::string& value) {
  return "const el = document.querySelector(" + dumpJson(Json(selector)) +
         "); if (!el) return false; const proto = el instanceof HTMLTextAreaElement ?"
         " HTMLTextAreaElement.prototype : HTMLInputElement.prototype;"
         " Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, " +
         dumpJson(Json(value)) + "); el.dispatchEvent(new Event('input', {bubbles: true})); return true;";
}

std::string language(testing::WebDriver& driver) {
  auto lang = driver.execute("return document.documentElement.lang;");
  return lang && lang->is_string() ? lang->get<std::string>() : "";
}

TEST(PageWalkWindow, EveryPageAndAnalysisStateInOneLanguageAtTheSmallestWindow) {
  WalkEnv t;
  ASSERT_TRUE(t.display.ok()) << t.display.error();
  testing::X11Input x11(t.display.name());
  ASSERT_TRUE(x11.ok()) << x11.error();
  fs::path media = t.env.root() / "media";
  fs::path library = t.env.root() / "Library";
  fs::create_directories(library);
  // A small library of real media: a video, a song and a playlist folder
  // with one episode, so the library and start pages show entries.
  fs::create_directories(library / "Reise Serie");
  testing::runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=320x180:rate=10", "-t", "1", "-c:v", "mpeg4",
                      (library / "Bergfahrt 720p.mp4").string()});
  testing::runFfmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:a", "libmp3lame",
                      (library / "Abendlied.mp3").string()});
  testing::runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=320x180:rate=10", "-t", "1", "-c:v", "mpeg4",
                      (library / "Reise Serie" / "01 - Ankunft.mp4").string()});
  const std::string hls = testing::makeHlsMaster(media);
  const std::string live = testing::makeHlsLive(media);
  testing::LocalMediaServer server(media, t.env.root() / "server");
  std::vector<std::string> episodes;
  for (int i = 1; i <= 24; ++i) episodes.push_back("Episode " + std::to_string(i));
  // A long playlist title (users' data, in no language) makes a long status.
  const std::string feed = testing::makeRssFeed(
      media, server.url(""), "Alpha Beta Gamma Delta Epsilon Zeta Eta Theta Iota Kappa Lambda Omicron Pi Rho Sigma Tau",
      episodes);
  fs::copy_file(media / "hls" / "master.m3u8", media / "hls" / "slow.m3u8");
  server.setDelay("/hls/slow.m3u8", 60);

  testing::WebDriver driver;
  ASSERT_TRUE(driver.ok()) << driver.error();
  auto started = driver.startSession(testing::kavrinPath().string());
  ASSERT_TRUE(started) << started.error();
  const unsigned long window = page::programWindow(x11);
  ASSERT_NE(window, 0u);
  page::resizeWindow(driver, x11, window, 1100, 680);

  // A first start: the tour's first step over the start page that asks for
  // the library folder; "Next" waits for it and says why.
  auto first = driver.waitFor(
      std::string(page::kComponentsSettled) + " && document.querySelector('[data-testid=quick-tour]')?.open === true",
      90s);
  ASSERT_TRUE(truthy(first)) << text(first);
  for (const std::string lang : kLanguages) {
    if (lang != language(driver)) {
      restartWith(driver, Json{{"language", lang}, {"languagePreference", "manual"}, {"quickTourStatus", "pending"}},
                  "document.querySelector('[data-testid=quick-tour]')?.open === true");
    }
    std::this_thread::sleep_for(300ms);
    expectOneLanguage(driver, lang, "first start with the tour");
    EXPECT_EQ(text(driver.execute("return document.querySelector('[data-testid=quick-tour-hint]') !== null &&"
                                  " document.querySelector('.quick-tour .button.primary').disabled;")),
              "true");
    // The footer and the status card agree: the folder is still missing.
    EXPECT_EQ(text(driver.execute("return document.querySelector('[data-testid=status-text]').textContent;")),
              lang == "en" ? "\"Download components ready. Set a library folder next.\""
                           : "\"Download-Komponenten bereit. Lege noch einen Bibliotheksordner fest.\"");
    page::saveScreenshot(driver, "first-start-" + lang + ".png");
  }

  // The whole tour in both languages, with a library folder set.
  for (const std::string lang : kLanguages) {
    restartWith(driver,
                Json{{"language", lang},
                     {"languagePreference", "manual"},
                     {"quickTourStatus", "pending"},
                     {"libraryFolder", library.string()}},
                "document.querySelector('[data-testid=quick-tour]')?.open === true");
    walkTour(driver, lang, lang == "en" ? "Next" : "Weiter", lang == "en" ? "Finish tour" : "Tour abschließen");
  }

  // Every page in both languages.
  for (const std::string lang : kLanguages) {
    if (lang != language(driver)) page::switchLanguage(driver, lang, "start");
    for (const auto& info : kPages) {
      showPage(driver, info);
      expectOneLanguage(driver, lang, std::string("page ") + info.id);
      page::saveScreenshot(driver, std::string("page-") + info.id + "-" + lang + ".png");
    }
  }

  // The library as a list and as tiles, and the start page's newest files,
  // in both languages.
  for (const char* code : {"de", "en"}) {
    const std::string lang = code;
    if (lang != language(driver)) page::switchLanguage(driver, lang, "library");
    showPage(driver, kPages[3]);
    ASSERT_TRUE(truthy(driver.waitFor("document.querySelectorAll('.library-row').length === 3", 20s))) << lang;
    expectOneLanguage(driver, lang, "library list");
    page::saveScreenshot(driver, "library-list-" + lang + ".png");
    ASSERT_EQ(text(driver.execute(page::clickButtonScript(".library-tools", lang == "en" ? "Tiles" : "Kacheln"))),
              "true");
    ASSERT_TRUE(truthy(driver.waitFor("document.querySelectorAll('.library-tile').length === 3", 5s))) << lang;
    std::this_thread::sleep_for(150ms);
    expectOneLanguage(driver, lang, "library tiles");
    page::saveScreenshot(driver, "library-tiles-" + lang + ".png");
    ASSERT_EQ(text(driver.execute(page::clickButtonScript(".library-tools", lang == "en" ? "List" : "Liste"))), "true");
    showPage(driver, kPages[0]);
    ASSERT_TRUE(truthy(driver.waitFor("document.querySelectorAll('.recent-item').length === 3", 10s))) << lang;
    expectOneLanguage(driver, lang, "start page with recent files");
    page::saveScreenshot(driver, "start-recent-" + lang + ".png");
  }

  // The silent check found the local server's newer release: the sidebar
  // opens its details without asking again, in both languages, and says
  // that this system installs no update itself.
  ASSERT_TRUE(truthy(
      driver.waitFor("document.querySelector('.sidebar-update-label')?.classList.contains('warning') === true", 20s)))
      << text(driver.execute("return document.querySelector('[data-testid=version-line]')?.outerHTML;"));
  // The start page offers it in its notice slot, the folder being set.
  for (const std::string lang : kLanguages) {
    if (lang != language(driver)) page::switchLanguage(driver, lang, "start");
    showPage(driver, kPages[0]);
    ASSERT_TRUE(truthy(driver.waitFor("document.querySelector('[data-testid=start-update-notice]') !== null", 5s)))
        << lang;
    EXPECT_EQ(
        text(driver.execute("return document.querySelector('[data-testid=start-update-notice] h2').textContent;")),
        dumpJson(Json(lang == "en" ? "Update available: 1.9.25" : "Update verfügbar: 1.9.25")));
    expectOneLanguage(driver, lang, "start page with an update");
    page::saveScreenshot(driver, "start-update-" + lang + ".png");
  }
  for (const std::string lang : kLanguages) {
    if (lang != language(driver)) page::switchLanguage(driver, lang, "start");
    t.services.clearRequests();
    ASSERT_EQ(text(driver.execute(page::clickScript("[data-testid=version-line]"))), "true");
    ASSERT_TRUE(truthy(driver.waitFor("document.querySelector('[data-testid=update-dialog]') !== null", 5s)));
    EXPECT_EQ(text(driver.execute("return [document.querySelector('[data-testid=update-server-version]').textContent,"
                                  " document.querySelectorAll('[data-testid=update-notes] li').length];")),
              R"(["1.9.25",2])");
    EXPECT_TRUE(t.services.requests().empty()) << "the details came from the stored check";
    expectOneLanguage(driver, lang, "update dialog");
    page::saveScreenshot(driver, "update-dialog-" + lang + ".png");
    // This platform installs nothing: the dialog says so and where the
    // release lies, and offers no install button.
    EXPECT_EQ(text(driver.execute("return [document.querySelector('[data-testid=update-install]') === null,"
                                  " document.querySelector('[data-testid=update-manual-version]')?.textContent];")),
              R"([true,"1.9.25"])");
    EXPECT_TRUE(t.services.requests().empty()) << "nothing is fetched for an install";
    ASSERT_EQ(text(driver.execute(page::clickScript("[data-testid=update-dialog] .button:not(.primary)"))), "true");
    ASSERT_TRUE(truthy(driver.waitFor("document.querySelector('[data-testid=update-dialog]') === null", 5s)));
  }
  // "Später" put this version off: the start page no longer offers it.
  showPage(driver, kPages[0]);
  EXPECT_EQ(text(driver.execute("return document.querySelector('[data-testid=start-update-notice]') === null;")),
            "true");

  // A support request with the report goes to the local endpoint; the page
  // says it was sent, in both languages.
  for (const std::string lang : kLanguages) {
    if (lang != language(driver)) page::switchLanguage(driver, lang, "start");
    showPage(driver, kPages[5]);
    t.services.clearRequests();
    for (const auto& [selector, value] : {std::pair{"[data-testid=support-name]", "Anna Berg"},
                                          std::pair{"[data-testid=support-email]", "anna@example.org"},
                                          std::pair{"[data-testid=support-subject]", "Frage zur Bibliothek"},
                                          std::pair{"[data-testid=support-message]", "Hallo,\nwie geht das?"}}) {
      ASSERT_EQ(text(driver.execute(typeScript(selector, value))), "true") << selector;
    }
    ASSERT_EQ(text(driver.execute(page::clickScript("[data-testid=support-include-report]"))), "true");
    expectOneLanguage(driver, lang, "support form");
    page::saveScreenshot(driver, "support-form-" + lang + ".png");
    ASSERT_EQ(text(driver.execute(page::clickScript("[data-testid=support-send]"))), "true");
    ASSERT_TRUE(truthy(driver.waitFor("document.querySelector('[data-testid=support-sent]') !== null", 90s)))
        << text(driver.execute("return document.querySelector('[data-testid=support-error]')?.textContent ?? '';"));
    auto requests = t.services.requests();
    ASSERT_EQ(requests.size(), 1u);
    const Json body = parseJsonText(requests[0].value("body", ""));
    EXPECT_EQ(body.value("name", ""), "Anna Berg");
    EXPECT_EQ(body.value("appLanguage", ""), lang);
    EXPECT_EQ(body.value("diagnosticMimeType", ""), "text/plain");
    expectOneLanguage(driver, lang, "support request sent");
    page::saveScreenshot(driver, "support-sent-" + lang + ".png");
  }

  // The analysis states, each read in the language it happened in and then
  // in the other one.
  showPage(driver, kPages[1]);
  std::string lang = language(driver);
  const auto other = [&] { lang = lang == "en" ? "de" : "en"; };

  // Enter in an empty field: the note beside the field says why nothing happens.
  ASSERT_EQ(text(driver.execute("const i = document.querySelector('[data-testid=link-input]'); i.focus();"
                                "i.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', bubbles: true}));"
                                "return true;")),
            "true");
  ASSERT_TRUE(truthy(driver.waitFor("document.querySelector('[data-testid=analysis-note]') !== null", 5s)));
  readState(driver, "empty-link", lang);
  other();

  // The link field's menu.
  ASSERT_EQ(text(driver.execute(page::pasteScript("https://example.org/watch/1"))), "true");
  ASSERT_EQ(text(driver.execute("const i = document.querySelector('[data-testid=link-input]');"
                                "const r = i.getBoundingClientRect();"
                                "i.dispatchEvent(new MouseEvent('contextmenu', {bubbles: true, cancelable: true,"
                                " clientX: r.left + 40, clientY: r.top + 10})); return true;")),
            "true");
  ASSERT_TRUE(truthy(driver.waitFor("document.querySelector('[role=menu]') !== null", 5s)));
  expectOneLanguage(driver, lang, "link menu");
  page::saveScreenshot(driver, "analysis-link-menu-" + lang + ".png");
  (void)driver.execute(
      "document.activeElement.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true})); return "
      "true;");
  ASSERT_TRUE(truthy(driver.waitFor("document.querySelector('[role=menu]') === null", 5s)));

  // A link refused before any call; closing the dialog gives the focus back.
  analyse(driver, "ftp://example.org/film.mp4");
  ASSERT_TRUE(truthy(driver.waitFor("document.querySelector('[data-testid=analysis-failure-dialog]') !== null", 5s)));
  readState(driver, "invalid-link", lang);
  other();
  (void)driver.execute(
      "document.activeElement.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true})); return "
      "true;");
  auto back = driver.waitFor(std::string("document.querySelector('[role=dialog]') === null && ") + kFocusOnPage, 5s);
  EXPECT_TRUE(truthy(back)) << "the focus fell to the page's body after the dialog";

  // A watch link that names a playlist: the question; "Cancel" ends the
  // analysis, said beside the field.
  analyse(driver, "https://www.youtube.com/watch?v=dQw4w9WgXcQ&list=PL0123456789");
  ASSERT_TRUE(truthy(driver.waitFor("document.querySelector('[data-testid=playlist-intent-dialog]') !== null", 5s)));
  readState(driver, "playlist-question", lang);
  other();
  ASSERT_EQ(text(driver.execute(page::clickScript("[data-testid=playlist-intent-dialog] .button.subtle"))), "true");
  ASSERT_TRUE(truthy(driver.waitFor(
      "document.querySelector('[data-testid=analysis-note]') !== null && " + std::string(kFocusOnPage), 5s)));
  readState(driver, "cancelled", lang);
  other();

  // A link that does not answer: the elapsed time, then the hint that it
  // can be cancelled; the button keeps its width.
  const std::string width =
      "return Math.round(document.querySelector('[data-testid=analyze-button]').getBoundingClientRect().width);";
  auto idleWidth = driver.execute(width);
  analyse(driver, server.url("/hls/slow.m3u8"));
  ASSERT_TRUE(truthy(driver.waitFor("document.querySelector('[data-testid=analysis-slow]') !== null", 20s)));
  EXPECT_EQ(text(driver.execute(width)), text(idleWidth)) << "the analyse button changed its width";
  readState(driver, "slow", lang);
  other();
  ASSERT_EQ(text(driver.execute(page::clickScript("[data-testid=analysis-cancel]"))), "true");
  auto cancelled = driver.waitFor(
      "document.querySelector('[data-testid=analysis-progress]') === null &&"
      " document.activeElement === document.querySelector('[data-testid=link-input]')",
      5s);
  EXPECT_TRUE(truthy(cancelled)) << "the focus did not come back to the link field after the cancel";
  server.setDelay("/hls/slow.m3u8", 0);

  // What was recognised: a single item, then a playlist with its title picker.
  analyse(driver, server.url(hls));
  ASSERT_TRUE(truthy(driver.waitFor("document.querySelector('[data-testid=media-card]') !== null", 120s)))
      << text(driver.execute(page::kStatusScript));
  readState(driver, "single", lang);
  other();

  analyse(driver, server.url(feed));
  ASSERT_TRUE(truthy(driver.waitFor("document.querySelector('[data-testid=title-picker]') !== null", 120s)))
      << text(driver.execute(page::kStatusScript));
  // The status names the long playlist title: the footer keeps one line
  // (the counts whole), cuts the status and shows it whole on hover.
  EXPECT_EQ(text(driver.execute(
                "const footer = document.querySelector('.app-footer');"
                "const counts = document.querySelector('[data-testid=footer-counts]');"
                "const status = document.querySelector('[data-testid=status-text]');"
                "return [footer.getBoundingClientRect().height <= 34,"
                " counts.getClientRects().length === 1 && counts.getBoundingClientRect().height < 20"
                "   && counts.scrollWidth <= counts.clientWidth,"
                " status.scrollWidth > status.clientWidth, status.getAttribute('title') === status.textContent,"
                " status.textContent.includes('Omicron Pi Rho Sigma Tau')];")),
            "[true,true,true,true,true]");
  // One scrollbar: the page's, never the list's own inside it.
  EXPECT_EQ(text(driver.execute("const l = document.querySelector('.title-picker-list');"
                                "return [l.querySelectorAll('li').length, getComputedStyle(l).overflowY,"
                                " l.scrollHeight <= l.clientHeight + 1];")),
            R"([24,"visible",true])");
  // The boxes carry the program's accent, and show the keyboard's focus in it.
  EXPECT_EQ(
      text(driver.execute("const box = document.querySelector('.title-picker-entry input'); box.focus();"
                          "const s = getComputedStyle(box);"
                          "return [s.accentColor, box.matches(':focus-visible'), s.outlineStyle, s.outlineColor];")),
      R"x(["rgb(249, 115, 22)",true,"solid","rgb(249, 115, 22)"])x");
  readState(driver, "playlist", lang);
  other();

  // A live stream and a link that answers 404: their dialogs.
  analyse(driver, server.url(live));
  ASSERT_TRUE(truthy(driver.waitFor("document.querySelector('[data-testid=analysis-failure-dialog]') !== null", 120s)))
      << text(driver.execute(page::kStatusScript));
  readState(driver, "live", lang);
  other();
  ASSERT_EQ(text(driver.execute(page::clickScript("[data-testid=analysis-failure-dialog] .button.primary"))), "true");

  analyse(driver, server.url("/missing/master.m3u8"));
  ASSERT_TRUE(truthy(driver.waitFor("document.querySelector('[data-testid=source-error-dialog]') !== null", 120s)))
      << text(driver.execute(page::kStatusScript));
  readState(driver, "source-error", lang);
  other();
  ASSERT_EQ(text(driver.execute(page::clickScript("[data-testid=source-error-dialog] .button.primary"))), "true");

  // The options of an analysed item with the advanced panel, and the
  // summary with its file name.
  analyse(driver, server.url(hls));
  ASSERT_TRUE(
      truthy(driver.waitFor("document.querySelector('[data-testid=start-download]')?.disabled === false", 120s)))
      << text(driver.execute(page::kStatusScript));
  ASSERT_EQ(text(driver.execute(page::clickScript(".advanced-toggle"))), "true");
  ASSERT_TRUE(truthy(driver.waitFor("document.querySelector('[data-testid=advanced-options]') !== null", 5s)));
  readView(driver, "download", "download-options", lang);
  other();

  // A target folder that does not exist: the unavailable-location dialog.
  ASSERT_EQ(text(driver.execute(
                page::setValueScript("[data-testid=download-options] .path-input", (t.env.root() / "gone").string()))),
            "true");
  // The new folder's file-name preview holds the button until it is back.
  ASSERT_TRUE(
      truthy(driver.waitFor("document.querySelector('[data-testid=start-download]')?.disabled === false", 20s)));
  ASSERT_EQ(text(driver.execute(page::clickScript("[data-testid=start-download]"))), "true");
  ASSERT_TRUE(truthy(driver.waitFor("document.querySelector('[data-testid=location-dialog]') !== null", 10s)));
  readView(driver, "download", "location-dialog", lang);
  other();
  (void)driver.execute(
      "document.activeElement.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true})); return "
      "true;");
  ASSERT_TRUE(truthy(driver.waitFor("document.querySelector('[data-testid=location-dialog]') === null", 5s)));

  // A download under way (its manifest held by the server): the job
  // dialog's "Abbrechen" asks first, and the reset says it cannot while a
  // job runs before it asks anything; both in each language.
  ASSERT_EQ(text(driver.execute(page::setValueScript("[data-testid=download-options] .path-input", library.string()))),
            "true");
  analyse(driver, server.url("/hls/slow.m3u8"));
  ASSERT_TRUE(
      truthy(driver.waitFor("document.querySelector('[data-testid=start-download]')?.disabled === false", 120s)))
      << text(driver.execute(page::kStatusScript));
  server.setDelay("/hls/slow.m3u8", 120);
  ASSERT_EQ(text(driver.execute(page::clickScript("[data-testid=start-download]"))), "true");
  ASSERT_TRUE(truthy(driver.waitFor("document.querySelector('.job-row')?.dataset.status === 'loading'", 20s)));
  for (int round = 0; round < 2; ++round) {
    if (round == 1) other();
    if (lang != language(driver)) page::switchLanguage(driver, lang, "queue");
    showPage(driver, kPages[2]);
    ASSERT_EQ(text(driver.execute(page::clickScript(".job-row .more-button"))), "true");
    ASSERT_TRUE(truthy(driver.waitFor("document.querySelector('[data-testid=job-cancel]') !== null", 5s)));
    ASSERT_EQ(text(driver.execute(page::clickScript("[data-testid=job-cancel]"))), "true");
    ASSERT_TRUE(truthy(driver.waitFor("document.querySelector('[data-testid=job-cancel-dialog]') !== null", 5s)));
    expectOneLanguage(driver, lang, "job cancel question");
    page::saveScreenshot(driver, "job-cancel-question-" + lang + ".png");
    ASSERT_EQ(text(driver.execute(
                  page::clickButtonScript("[data-testid=job-cancel-dialog]", lang == "en" ? "Back" : "Zurück"))),
              "true");
    ASSERT_EQ(text(driver.execute(page::clickScript("[data-testid=job-dialog] .button.primary"))), "true");
    ASSERT_TRUE(truthy(driver.waitFor("document.querySelector('[role=dialog]') === null", 5s)));
    EXPECT_EQ(text(driver.execute("return document.querySelector('.job-row').dataset.status;")), R"("loading")");

    showPage(driver, kPages[6]);
    ASSERT_EQ(text(driver.execute(page::clickScript("[data-testid=settings-app] .button.danger"))), "true");
    ASSERT_TRUE(truthy(driver.waitFor("document.querySelector('[data-testid=reset-blocked-dialog]') !== null", 5s)));
    EXPECT_EQ(text(driver.execute("return document.querySelector('[data-testid=reset-dialog]') === null;")), "true");
    expectOneLanguage(driver, lang, "reset while a job runs");
    page::saveScreenshot(driver, "reset-blocked-" + lang + ".png");
    ASSERT_EQ(text(driver.execute(page::clickScript("[data-testid=reset-blocked-dialog] .button.primary"))), "true");
  }
  // Cancelled once confirmed.
  showPage(driver, kPages[2]);
  ASSERT_EQ(text(driver.execute(page::clickScript(".job-row .more-button"))), "true");
  ASSERT_TRUE(truthy(driver.waitFor("document.querySelector('[data-testid=job-cancel]') !== null", 5s)));
  ASSERT_EQ(text(driver.execute(page::clickScript("[data-testid=job-cancel]"))), "true");
  ASSERT_TRUE(truthy(driver.waitFor("document.querySelector('[data-testid=job-cancel-dialog]') !== null", 5s)));
  ASSERT_EQ(text(driver.execute(page::clickScript("[data-testid=job-cancel-dialog] .danger-fill"))), "true");
  ASSERT_TRUE(truthy(driver.waitFor("document.querySelector('.job-row')?.dataset.status === 'canceled'", 20s)));
  server.setDelay("/hls/slow.m3u8", 0);

  // The presets page with another preset shown.
  showPage(driver, kPages[4]);
  ASSERT_EQ(text(driver.execute(page::clickScript("[data-preset-id=p3]"))), "true");
  readView(driver, "presets", "presets-audio", lang);
  other();

  // The reset of the application: its confirmation, then the dialog after it.
  showPage(driver, kPages[6]);
  ASSERT_EQ(text(driver.execute(page::clickScript("[data-testid=settings-app] .button.danger"))), "true");
  ASSERT_TRUE(truthy(driver.waitFor("document.querySelector('[data-testid=reset-dialog]') !== null", 5s)));
  readView(driver, "settings", "reset-confirm", lang);
  other();
  ASSERT_EQ(text(driver.execute(page::clickScript("[data-testid=reset-dialog] .danger-fill"))), "true");
  ASSERT_TRUE(truthy(driver.waitFor("document.querySelector('[data-testid=reset-done-dialog]') !== null", 10s)));
  lang = language(driver);
  readView(driver, "settings", "reset-done", lang);
  other();
  // It offers the restart it asks for; "Verstanden" leaves it for later.
  EXPECT_EQ(text(driver.execute("return document.querySelector('[data-testid=restart-app]') !== null;")), "true");
  ASSERT_EQ(text(driver.execute(
                page::clickButtonScript("[data-testid=reset-done-dialog]", lang == "en" ? "Got it" : "Verstanden"))),
            "true");

  // On a wide window the content stands in the middle of its area.
  page::resizeWindow(driver, x11, window, 1920, 1080);
  auto centred = driver.execute(
      "const content = document.querySelector('.app-content'); const area = content.getBoundingClientRect();"
      "const page = document.querySelector('.page').getBoundingClientRect();"
      "const left = page.left - area.left; const right = content.clientWidth - (page.right - area.left);"
      "return Math.abs(left - right) <= 2 && page.width > 1000;");
  EXPECT_EQ(text(centred), "true");
  page::saveScreenshot(driver, "wide-" + lang + ".png");
}

// Path parts that break inside themselves although they would fit on one
// line of their path: a folder's or file's name split in the middle.
std::string brokenPathParts(const std::string& scope) {
  return "const scope = " + dumpJson(Json(scope)) + ";" + R"JS(
const measure = document.createElement('canvas').getContext('2d');
const broken = [];
for (const part of document.querySelectorAll(scope + ' .path-part')) {
  const s = getComputedStyle(part);
  measure.font = `${s.fontStyle} ${s.fontWeight} ${s.fontSize} ${s.fontFamily}`;
  const line = parseFloat(s.lineHeight) || parseFloat(s.fontSize) * 1.4;
  const room = part.closest('.path').getBoundingClientRect().width;
  const box = part.getBoundingClientRect();
  if (measure.measureText(part.textContent).width < room - 1 && box.height > line * 1.5) broken.push(part.textContent);
}
return broken;
)JS";
}

// A second running copy: the saved queue is held by the first one. Its start
// page says so in the page's language, and the library detail shows a long
// location whole, broken only after its separators, at the smallest window.
TEST(PageWalkWindow, SecondCopysStartPageAndTheLibraryDetailAtTheSmallestWindow) {
  WalkEnv t;
  ASSERT_TRUE(t.display.ok()) << t.display.error();
  testing::X11Input x11(t.display.name());
  ASSERT_TRUE(x11.ok()) << x11.error();
  const fs::path library = t.env.root() / "Library";
  const fs::path single = library / "Single titles" / "Video";
  fs::create_directories(single);
  fs::create_directories(library / "Reise Serie");
  testing::runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=320x180:rate=10", "-t", "1", "-c:v", "mpeg4",
                      (single / "Eine sehr lange Sendung ueber die Bergbahnen der Alpen long2.mp4").string()});
  testing::runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=320x180:rate=10", "-t", "1", "-c:v", "mpeg4",
                      (library / "Reise Serie" / "01 - Ankunft.mp4").string()});
  // The first copy's hold on the saved queue.
  const fs::path queue = t.env.root() / "config" / "Tarnwick" / "KAVRIN" / "queue";
  fs::create_directories(queue);
  for (fs::path p = queue; p != t.env.root() / "config"; p = p.parent_path()) fs::permissions(p, fs::perms::owner_all);
  auto held = localstate::Lock(CancelToken(), queue / "session.lock");
  ASSERT_TRUE(held) << held.error().message();

  testing::WebDriver driver;
  ASSERT_TRUE(driver.ok()) << driver.error();
  auto started = driver.startSession(testing::kavrinPath().string());
  ASSERT_TRUE(started) << started.error();
  const unsigned long window = page::programWindow(x11);
  ASSERT_NE(window, 0u);
  page::resizeWindow(driver, x11, window, 1100, 680);
  ASSERT_TRUE(truthy(driver.waitFor(page::kComponentsSettled, 90s)));

  const std::string failure = "document.querySelector('[data-testid=start-saved-queue-failure]')";
  for (const std::string lang : kLanguages) {
    restartWith(driver,
                Json{{"language", lang},
                     {"languagePreference", "manual"},
                     {"quickTourStatus", "completed"},
                     {"libraryFolder", library.string()}},
                failure + " !== null");
    EXPECT_EQ(text(driver.execute("return " + failure + ".querySelector('.saved-queue-detail').textContent;")),
              dumpJson(Json(lang == "en"
                                ? "Queue not available. Please close a possible second KAVRIN instance and try again."
                                : "Warteschleife nicht verfügbar. Bitte eine eventuell zweite KAVRIN-Instanz "
                                  "schließen und erneut versuchen.")));
    expectOneLanguage(driver, lang, "second copy's start page");
    page::saveScreenshot(driver, "second-copy-start-" + lang + ".png");
    // Trying again, still held: the notice stays, and so does the keyboard.
    ASSERT_EQ(
        text(driver.execute("const b = " + failure + ".querySelector('button'); b.focus(); b.click(); return true;")),
        "true");
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(truthy(driver.waitFor(failure + " !== null", 5s)));
    EXPECT_TRUE(truthy(driver.waitFor(kFocusOnPage, 5s))) << "the focus fell to the page's body after trying again";

    showPage(driver, kPages[3]);
    ASSERT_TRUE(truthy(driver.waitFor("document.querySelectorAll('.library-row').length === 2", 20s))) << lang;
    ASSERT_EQ(text(driver.execute(
                  "const row = [...document.querySelectorAll('.library-row')]"
                  ".find(r => r.textContent.includes('long2')); if (!row) return false; row.click(); return true;")),
              "true");
    ASSERT_TRUE(truthy(driver.waitFor(
        "document.querySelector('[data-testid=library-detail] .path')?.textContent.includes('long2.mp4')", 5s)))
        << text(driver.execute("return document.querySelector('.page-library')?.innerText;"));
    (void)driver.execute(
        "document.querySelector('[data-testid=library-detail] .path').scrollIntoView({block: 'center'}); return true;");
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(text(driver.execute(brokenPathParts("[data-testid=library-detail]"))), "[]") << lang;
    expectOneLanguage(driver, lang, "library detail");
    page::saveScreenshot(driver, "library-detail-" + lang + ".png");
    showPage(driver, kPages[0]);
  }
}

// A playlist's title picker on a page scrolled down to its rows: its
// header stays in view and nothing of the rows shows above it or over it.
TEST(PageWalkWindow, TitlePickerHeaderStaysOverItsRows) {
  WalkEnv t;
  ASSERT_TRUE(t.display.ok()) << t.display.error();
  testing::X11Input x11(t.display.name());
  ASSERT_TRUE(x11.ok()) << x11.error();
  const fs::path library = t.env.root() / "Library";
  fs::create_directories(library);
  fs::path media = t.env.root() / "media";
  testing::LocalMediaServer server(media, t.env.root() / "server");
  std::vector<std::string> episodes;
  for (int i = 1; i <= 40; ++i) episodes.push_back("Episode " + std::to_string(i));
  const std::string feed = testing::makeRssFeed(media, server.url(""), "Lange Liste", episodes);

  testing::WebDriver driver;
  ASSERT_TRUE(driver.ok()) << driver.error();
  auto started = driver.startSession(testing::kavrinPath().string());
  ASSERT_TRUE(started) << started.error();
  const unsigned long window = page::programWindow(x11);
  ASSERT_NE(window, 0u);
  page::resizeWindow(driver, x11, window, 1100, 680);
  ASSERT_TRUE(truthy(driver.waitFor(page::kComponentsSettled, 90s)));
  restartWith(driver,
              Json{{"language", "en"},
                   {"languagePreference", "manual"},
                   {"quickTourStatus", "completed"},
                   {"libraryFolder", library.string()}},
              "true");
  showPage(driver, kPages[1]);
  analyse(driver, server.url(feed));
  ASSERT_TRUE(truthy(driver.waitFor("document.querySelectorAll('.title-picker-entry').length === 40", 120s)))
      << text(driver.execute(page::kStatusScript));
  std::this_thread::sleep_for(300ms);
  // Scrolled so that the tenth row would stand where the header sticks.
  auto shown = driver.execute(R"JS(
const content = document.querySelector('.app-content');
const header = document.querySelector('.title-picker-header');
const row = document.querySelectorAll('.title-picker-entry')[10];
content.scrollTop += row.getBoundingClientRect().top - content.getBoundingClientRect().top - 4;
return new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => {
  const area = content.getBoundingClientRect();
  const box = header.getBoundingClientRect();
  const list = document.querySelector('.title-picker-list');
  const over = [];
  for (let y = Math.ceil(area.top) + 1; y < box.bottom - 1; y += 3) {
    for (const x of [box.left + 10, (box.left + box.right) / 2, box.right - 10]) {
      const el = document.elementFromPoint(x, y);
      if (el && list.contains(el)) over.push(Math.round(y - area.top));
    }
  }
  resolve([Math.round(box.top - area.top), [...new Set(over)]]);
})));
)JS");
  page::saveScreenshot(driver, "title-picker-scrolled-en.png");
  // The header at the area's top edge, and no row at any point above its bottom.
  EXPECT_EQ(text(shown), "[0,[]]");
}

}  // namespace
}  // namespace kavrin
