// The page's frame in the real program: readiness of the real tools on the
// start page, the language switch, the quick tour on a fresh profile and the
// stored UI state across a restart.
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <thread>

#include "testing/page_driving.h"
#include "testing/test_env.h"
#include "testing/webdriver_session.h"
#include "testing/xvfb_display.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct FrameWindowEnv : testing::WindowTestEnv {
  FrameWindowEnv() {
    env.set("KAVRIN_TEST_AUTOMATION", "1");
    // The C locale, whatever the machine's: the web engine reports English.
    env.set("LANGUAGE", std::nullopt);
    env.set("LC_ALL", "C.UTF-8");
    env.set("LANG", "C.UTF-8");
  }
};

using testing::text;
using testing::truthy;

// Clicks the first element matching the selector; false when there is none.
std::string click(const std::string& selector) {
  return "const el = document.querySelector(" + dumpJson(Json(selector)) +
         "); if (!el) return false; el.click(); return true;";
}

const char* kSettled =
    "document.querySelectorAll('[data-component]').length === 5 &&"
    " ![...document.querySelectorAll('[data-component]')].some("
    "   el => ['unknown', 'checking'].includes(el.dataset.state))";

void saveScreenshot(testing::WebDriver& driver, const std::string& name) {
  page::waitForStillPage(driver);
  auto png = driver.screenshotPng();
  ASSERT_TRUE(png) << png.error();
  testing::writeFile(testing::binaryDir() / "screenshots" / name, *png);
}

TEST(FrameWindow, StartPageLanguageTourAndStoredStateAcrossARestart) {
  FrameWindowEnv t;
  ASSERT_TRUE(t.display.ok()) << t.display.error();
  testing::WebDriver driver;
  ASSERT_TRUE(driver.ok()) << driver.error();
  auto started = driver.startSession(testing::kavrinPath().string());
  ASSERT_TRUE(started) << started.error();

  // The start page shows the readiness of the four real tools and the back end.
  auto settled = driver.waitFor(kSettled, 90s);
  ASSERT_TRUE(settled && *settled == true) << text(settled);
  EXPECT_EQ(text(driver.execute("return [...document.querySelectorAll('[data-component]')]"
                                ".map(el => el.dataset.component + ':' + el.dataset.state);")),
            R"(["ytDlp:found","ffmpeg:found","ffprobe:found","deno:found","backend:ready"])");
  EXPECT_EQ(text(driver.execute("return [...document.querySelectorAll('[data-component] .status-version')]"
                                ".every(el => el.textContent.trim() !== '');")),
            "true");
  // The page starts in the system's language (English in the C locale); the
  // readiness line is the translated one, and on a first start (no library
  // folder yet) it does not claim more than the start page says.
  auto ready = driver.waitFor("document.querySelector('[data-testid=status-text]').textContent", 10s);
  EXPECT_EQ(text(ready), "\"Download components ready. Set a library folder next.\"");
  EXPECT_EQ(text(driver.execute("return document.documentElement.lang;")), "\"en\"");
  // Linux keeps the native title bar: the page draws none.
  EXPECT_EQ(text(driver.execute("return document.querySelector('.title-bar') === null;")), "true");

  // A fresh profile opens the quick tour, with its own English texts;
  // skipping it is stored.
  auto tour = driver.waitFor("document.querySelector('[data-testid=quick-tour]')?.open === true", 10s);
  ASSERT_TRUE(tour && *tour == true) << text(tour);
  EXPECT_EQ(text(driver.execute("return document.querySelector('.quick-tour-heading').textContent;")),
            "\"Set your library folder\"");
  EXPECT_EQ(text(driver.execute(
                "const skip = [...document.querySelectorAll('.quick-tour button')]"
                "  .find(b => b.textContent === 'Skip'); if (!skip) return false; skip.click(); return true;")),
            "true");
  auto gone = driver.waitFor("document.querySelector('[data-testid=quick-tour]') === null", 10s);
  EXPECT_TRUE(gone && *gone == true) << text(gone);
  EXPECT_EQ(text(driver.execute("return JSON.parse(localStorage.getItem('kavrin_vexel_state')).ui.quickTourStatus;")),
            "\"skipped\"");

  // The language buttons of the settings page switch the visible texts.
  const auto chooseLanguage = [&](const std::string& code, const std::string& queueLabel) {
    EXPECT_EQ(text(driver.execute(click("[data-tour-target=settings]"))), "true");
    auto card = driver.waitFor("document.querySelector('[data-language=" + code + "]') !== null", 10s);
    ASSERT_TRUE(card && *card == true) << text(card);
    EXPECT_EQ(text(driver.execute(click("[data-language=" + code + "]"))), "true");
    EXPECT_EQ(text(driver.execute(click("[data-tour-target=start]"))), "true");
    auto switched = driver.waitFor("document.documentElement.lang === '" + code +
                                       "' &&"
                                       " document.querySelector('[data-tour-target=queue]').textContent.trim() === '" +
                                       queueLabel +
                                       "' &&"
                                       " document.querySelector('[data-component]') !== null",
                                   10s);
    EXPECT_TRUE(switched && *switched == true) << text(switched);
  };
  chooseLanguage("de", "Warteschleife");
  const std::string germanText = text(driver.execute("return document.body.innerText;"));
  EXPECT_NE(germanText.find("Bibliotheksordner festlegen"), std::string::npos) << germanText;
  saveScreenshot(driver, "start-de.png");

  chooseLanguage("en", "Queue");
  const std::string englishText = text(driver.execute("return document.body.innerText;"));
  EXPECT_NE(englishText.find("Set library folder"), std::string::npos) << englishText;
  for (const char* german : {"Warteschleife", "Bibliotheksordner", "Startseite", "Gefunden"}) {
    EXPECT_EQ(englishText.find(german), std::string::npos) << german << " in " << englishText;
  }
  saveScreenshot(driver, "start-en.png");

  // After a restart: English stays, the tour does not come back.
  (void)driver.execute("window.kavrin.window.quit(); return true;");
  EXPECT_TRUE(driver.waitForProgramExit(30s)) << "the program did not end after quit";
  driver.endSession();

  started = driver.startSession(testing::kavrinPath().string());
  ASSERT_TRUE(started) << started.error();
  settled = driver.waitFor(kSettled, 90s);
  ASSERT_TRUE(settled && *settled == true) << text(settled);
  EXPECT_EQ(text(driver.execute("return document.documentElement.lang;")), "\"en\"");
  EXPECT_EQ(text(driver.execute("return document.querySelector('[data-testid=quick-tour]') === null;")), "true");
  EXPECT_EQ(text(driver.execute("const ui = JSON.parse(localStorage.getItem('kavrin_vexel_state')).ui;"
                                "return [ui.quickTourStatus, ui.language, ui.languagePreference];")),
            R"(["skipped","en","manual"])");
}

}  // namespace
}  // namespace kavrin
