// The download page's link analysis in the real program: a local HLS link
// pasted into the field is analysed by the real back end and yt-dlp, a
// missing link shows the source-error dialog, and cancelling a slow
// analysis brings the view back to idle.
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "testing/media_generator.h"
#include "testing/media_server.h"
#include "testing/page_driving.h"
#include "testing/process_usage.h"
#include "testing/test_env.h"
#include "testing/webdriver_session.h"
#include "testing/xvfb_display.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct AnalysisWindowEnv : testing::WindowTestEnv {
  AnalysisWindowEnv() {
    env.set("KAVRIN_TEST_AUTOMATION", "1");
    env.set("LANGUAGE", "de_DE:de");
    env.set("LANG", "de_DE.UTF-8");
  }
};

using testing::text;
using testing::truthy;

// Pastes the link into the field the way the web view delivers a paste.
std::string pasteScript(const std::string& link) {
  return "const input = document.querySelector('[data-testid=link-input]');"
         "if (!input) return false; input.focus(); input.select();"
         "const data = new DataTransfer(); data.setData('text/plain', " +
         dumpJson(Json(link)) +
         ");"
         "input.dispatchEvent(new ClipboardEvent('paste', {clipboardData: data, bubbles: true, cancelable: true}));"
         "return true;";
}

std::string clickButton(const std::string& scope, const std::string& label) {
  return "const root = document.querySelector(" + dumpJson(Json(scope)) +
         "); const b = root && [...root.querySelectorAll('button')].find(b => b.textContent.trim() === " +
         dumpJson(Json(label)) + "); if (!b || b.disabled) return false; b.click(); return true;";
}

const char* kStatus = "return document.querySelector('[data-testid=status-text]').textContent;";

void saveScreenshot(testing::WebDriver& driver, const std::string& name) {
  auto png = driver.screenshotPng();
  ASSERT_TRUE(png) << png.error();
  testing::writeFile(testing::binaryDir() / "screenshots" / name, *png);
}

void analyse(testing::WebDriver& driver, const std::string& link) {
  ASSERT_EQ(text(driver.execute(pasteScript(link))), "true");
  auto pasted =
      driver.waitFor("document.querySelector('[data-testid=link-input]').value === " + dumpJson(Json(link)), 10s);
  ASSERT_TRUE(truthy(pasted)) << text(
      driver.execute("return document.querySelector('[data-testid=link-input]').value;"));
  EXPECT_EQ(text(driver.execute(kStatus)), "\"Link aus Zwischenablage eingefügt.\"");
  ASSERT_EQ(text(driver.execute(clickButton("[data-testid=analysis-section]", "Analysieren"))), "true");
}

// The real program on its private display, German and without the quick
// tour (whatever the machine's locale), on the download page once the
// start-up component check is done; a local media server with an HLS
// rendition pair. Each case starts its own program, so they run side by side.
class AnalysisWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(t.display.ok()) << t.display.error();
    hls = testing::makeHlsMaster(media);
    server.emplace(media, t.env.root() / "server");
    ASSERT_TRUE(driver.ok()) << driver.error();
    auto started = driver.startSession(testing::kavrinPath().string());
    ASSERT_TRUE(started) << started.error();

    auto loaded = driver.waitFor("document.querySelector('[data-tour-target=download]') !== null", 90s);
    ASSERT_TRUE(truthy(loaded)) << text(loaded);
    // The page saves its own state whenever a stored part changes (a late
    // platform answer, say), which can overwrite what the test stored just
    // before the reload; after a reload it saves the German state itself.
    std::expected<Json, std::string> german = std::unexpected(std::string("not tried"));
    for (int attempt = 0; attempt < 3 && !truthy(german); ++attempt) {
      (void)driver.execute(page::storeUiAndReloadScript(
          Json{{"language", "de"}, {"languagePreference", "manual"}, {"quickTourStatus", "completed"}}));
      german = driver.waitFor(
          "document.documentElement.lang === 'de' &&"
          " document.querySelector('[data-tour-target=download]') !== null &&"
          " document.querySelector('[data-testid=quick-tour]') === null",
          30s);
    }
    ASSERT_TRUE(truthy(german)) << text(german);
    // The footer shows the status line once the start-up component check is done.
    auto settled = driver.waitFor(
        "document.querySelectorAll('[data-component]').length === 5 &&"
        " ![...document.querySelectorAll('[data-component]')].some("
        "   el => ['unknown', 'checking'].includes(el.dataset.state))",
        90s);
    ASSERT_TRUE(truthy(settled)) << text(settled);
    ASSERT_EQ(text(driver.execute("document.querySelector('[data-tour-target=download]').click(); return true;")),
              "true");
    auto page = driver.waitFor("document.querySelector('[data-testid=analysis-section]') !== null", 10s);
    ASSERT_TRUE(truthy(page)) << text(page);
  }

  AnalysisWindowEnv t;
  fs::path media = t.env.root() / "media";
  std::string hls;
  std::optional<testing::LocalMediaServer> server;
  testing::WebDriver driver;
};

// Processes under `root` whose command line mentions `needle`.
std::vector<pid_t> descendantsMentioning(pid_t root, const std::string& needle) {
  std::vector<pid_t> found;
  for (pid_t pid : testing::processTree(root)) {
    if (pid != root && testing::commandLine(pid).find(needle) != std::string::npos) found.push_back(pid);
  }
  return found;
}

// The local HLS link: the real back end and yt-dlp find both renditions.
TEST_F(AnalysisWindow, AnalysesALocalHlsLink) {
  analyse(driver, server->url(hls));
  auto analysed = driver.waitFor(
      "document.querySelector('[data-testid=media-card]') !== null ||"
      " document.querySelector('[role=dialog]') !== null",
      150s);
  ASSERT_TRUE(truthy(analysed)) << text(driver.execute(kStatus));
  ASSERT_EQ(text(driver.execute("return document.querySelector('[role=dialog]')?.innerText ?? null;")), "null");
  EXPECT_EQ(text(driver.execute("return [...document.querySelectorAll('[data-testid=media-card] .chip')]"
                                ".map(c => c.textContent);")),
            R"(["Max. 720p50","2 Videooptionen","1 Audiooption"])");
  EXPECT_EQ(text(driver.execute("return document.querySelector('[data-testid=media-card] .media-line').textContent;")),
            R"("127.0.0.1 · 720p50 verfügbar · 0:01")");
  EXPECT_EQ(text(driver.execute("return document.querySelector('[data-testid=media-card] .media-title')"
                                ".hasAttribute('data-no-i18n');")),
            "true");
  auto status = driver.execute(kStatus);
  ASSERT_TRUE(status && status->is_string()) << text(status);
  EXPECT_EQ(status->get<std::string>().rfind("Quelle analysiert: ", 0), 0u) << text(status);
  EXPECT_NE(status->get<std::string>().find(" · max 720p50"), std::string::npos) << text(status);
  saveScreenshot(driver, "analysis-hls.png");
}

// A link that answers 404: the source-error dialog says in the page's German
// that the source was not found.
TEST_F(AnalysisWindow, AMissingLinkShowsTheSourceErrorDialog) {
  analyse(driver, server->url("/fehlt/master.m3u8"));
  auto dialog = driver.waitFor("document.querySelector('[data-testid=source-error-dialog]') !== null", 150s);
  ASSERT_TRUE(truthy(dialog)) << text(driver.execute(kStatus));
  EXPECT_EQ(text(driver.execute("return document.querySelector('[data-testid=source-error-dialog] h2').textContent;")),
            "\"Nicht gefunden\"");
  // Nothing can be retried, so nothing asks the user to try again.
  EXPECT_EQ(text(driver.execute("return document.querySelector('[data-testid=source-error-dialog]')"
                                ".innerText.includes('erneut');")),
            "false");
  EXPECT_EQ(text(driver.execute("return document.querySelector('[data-testid=source-error-dialog] pre')"
                                ".textContent.includes('404');")),
            "true");
  EXPECT_EQ(text(driver.execute("return document.querySelector('[data-testid=media-card]') === null;")), "true");
  saveScreenshot(driver, "analysis-source-error.png");
  ASSERT_EQ(text(driver.execute(clickButton("[data-testid=source-error-dialog]", "Schließen"))), "true");
  auto closed = driver.waitFor("document.querySelector('[data-testid=source-error-dialog]') === null", 10s);
  EXPECT_TRUE(truthy(closed)) << text(closed);
}

// A slow source: cancelling brings the view back to idle at once, and the
// back end's late answer shows nothing.
TEST_F(AnalysisWindow, CancellingASlowAnalysisReturnsToIdle) {
  // A copy of the playlist under its own name, so the request seen below is this run's.
  const std::string slow = fs::path(hls).parent_path().string() + "/langsam.m3u8";
  fs::copy_file(media / hls.substr(1), media / slow.substr(1));
  server->setDelay(slow, 60);
  analyse(driver, server->url(slow));
  ASSERT_TRUE(server->waitForRequest(slow, 60)) << "yt-dlp never asked for the playlist";
  ASSERT_EQ(text(driver.execute("return document.querySelector('[data-testid=analysis-progress]') !== null;")), "true");
  saveScreenshot(driver, "analysis-running.png");
  ASSERT_EQ(text(driver.execute(clickButton("[data-testid=analysis-progress]", "Abbrechen"))), "true");
  auto idle = driver.waitFor(
      "document.querySelector('[data-testid=analysis-progress]') === null &&"
      " !document.querySelector('[data-testid=analyze-button]').disabled",
      5s);
  EXPECT_TRUE(truthy(idle)) << text(idle);
  EXPECT_EQ(text(driver.execute(kStatus)), "\"Analyse abgebrochen.\"");

  // The back end's answer comes once the cancelled yt-dlp has ended; a call
  // the page makes after that is answered after it.
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (!descendantsMentioning(driver.programPid(), slow).empty() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(descendantsMentioning(driver.programPid(), slow).empty()) << "yt-dlp outlived the cancel";
  auto roundTrip = driver.executeAsync(
      "const done = arguments[arguments.length - 1]; window.kavrin.call('Version').then(() => done(true), () => "
      "done(false));");
  EXPECT_TRUE(truthy(roundTrip)) << text(roundTrip);
  EXPECT_EQ(text(driver.execute("return [document.querySelector('[data-testid=media-card]') === null,"
                                " document.querySelector('[role=dialog]') === null,"
                                " document.querySelector('[data-testid=status-text]').textContent];")),
            R"([true,true,"Analyse abgebrochen."])");
  saveScreenshot(driver, "analysis-cancelled.png");
  server->setDelay(slow, 0);
}

}  // namespace
}  // namespace kavrin
