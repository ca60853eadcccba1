// The diagnostic report from the settings page of the real program, in
// both languages at the smallest window: the report button opens the save
// dialog under the report's name in the page's language, a cancel says so, and a save writes the
// private report where the user typed it, with the window size the page
// measured. The dialog over the window is kept as a screenshot under
// build/screenshots/.
#include <algorithm>
#include <chrono>
#include <expected>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <thread>

#include "testing/media_generator.h"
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

// Waits for the save dialog, titled in the page's language, on the X
// server; 0 when it never came.
unsigned long waitForDialog(testing::X11Input& x11, const std::string& title) {
  // The report probes the four tools (up to 10 s) before the dialog opens.
  for (int i = 0; i < 600; ++i) {
    if (unsigned long id = x11.find(title)) return id;
    std::this_thread::sleep_for(100ms);
  }
  return 0;
}

// Types text into the focused field as key presses on a US keyboard.
void typeText(testing::X11Input& x11, const std::string& value) {
  for (char c : value) {
    if (c >= 'a' && c <= 'z') {
      x11.key(std::string(1, c));
    } else if (c >= 'A' && c <= 'Z') {
      x11.key(std::string(1, static_cast<char>(c - 'A' + 'a')), {"Shift_L"});
    } else if (c >= '0' && c <= '9') {
      x11.key(std::string(1, c));
    } else if (c == '/') {
      x11.key("slash");
    } else if (c == '.') {
      x11.key("period");
    } else if (c == '-') {
      x11.key("minus");
    } else if (c == '_') {
      x11.key("minus", {"Shift_L"});
    } else {
      FAIL() << "no key for '" << c << "' in " << value;
    }
  }
}

// What the screen shows of the program's window and the dialog over it,
// taken from the X server itself: the dialog is no part of the web view.
void saveScreenScreenshot(testing::X11Input& x11, const std::string& display, unsigned long window,
                          unsigned long dialog, const std::string& name) {
  std::this_thread::sleep_for(500ms);  // the dialog draws its folder list
  int left = 1 << 20, top = 1 << 20, right = 0, bottom = 0;
  for (const auto& t : x11.toplevels()) {
    if (t.id != window && t.id != dialog) continue;
    left = std::min(left, t.x);
    top = std::min(top, t.y);
    right = std::max(right, t.x + t.width);
    bottom = std::max(bottom, t.y + t.height);
  }
  ASSERT_LT(left, right) << "neither window is mapped";
  const fs::path out = testing::binaryDir() / "screenshots" / name;
  fs::create_directories(out.parent_path());
  testing::runFfmpeg({"-f", "x11grab", "-video_size", std::to_string(right - left) + "x" + std::to_string(bottom - top),
                      "-i", display + "+" + std::to_string(left) + "," + std::to_string(top), "-frames:v", "1",
                      out.string()});
}

// Starts the page anew in a language with the tour done. The page saves
// its own state whenever a stored part changes, which can overwrite what
// was stored just before the reload: so it is tried again.
void restartIn(testing::WebDriver& driver, const std::string& language) {
  const Json ui = {{"language", language}, {"languagePreference", "manual"}, {"quickTourStatus", "completed"}};
  std::expected<Json, std::string> started = std::unexpected(std::string("not tried"));
  for (int attempt = 0; attempt < 3 && !truthy(started); ++attempt) {
    (void)driver.execute(page::storeUiAndReloadScript(ui));
    started = driver.waitFor("document.documentElement.lang === '" + language + "' && " +
                                 std::string(page::kComponentsSettled) +
                                 " && document.querySelector('[data-testid=quick-tour]') === null",
                             // The tool check runs again with every start of the page.
                             90s);
  }
  ASSERT_TRUE(truthy(started))
      << text(started) << "; the page shows "
      << text(
             driver.execute("return [document.documentElement.lang,"
                            " document.querySelector('[data-testid=quick-tour]') !== null,"
                            " [...document.querySelectorAll('[data-component]')].map(e => e.dataset.state),"
                            " location.href, document.body.innerText.slice(0, 400), document.body.innerHTML.length];"));
}

std::string statusLine(testing::WebDriver& driver) {
  auto status = driver.execute(page::kStatusScript);
  return status && status->is_string() ? status->get<std::string>() : "";
}

TEST(ReportWindow, SavesTheReportThroughTheSaveDialogInBothLanguages) {
  testing::WindowTestEnv t;
  t.env.set("KAVRIN_TEST_AUTOMATION", "1");
  // A German desktop (LANGUAGE names German): the dialog's own GTK texts
  // follow the page, German on the German page, English on the English one
  // (the screenshots show them).
  t.env.set("LANGUAGE", "de_DE:de");
  t.env.set("LC_ALL", "C.UTF-8");
  t.env.set("LANG", "C.UTF-8");
  ASSERT_TRUE(t.display.ok()) << t.display.error();
  testing::X11Input x11(t.display.name());
  ASSERT_TRUE(x11.ok()) << x11.error();
  const fs::path reports = t.env.home() / "Berichte";
  fs::create_directories(reports);

  testing::WebDriver driver;
  ASSERT_TRUE(driver.ok()) << driver.error();
  auto started = driver.startSession(testing::kavrinPath().string());
  ASSERT_TRUE(started) << started.error();
  const unsigned long window = page::programWindow(x11);
  ASSERT_NE(window, 0u);
  page::resizeWindow(driver, x11, window, 1100, 680);
  // The first start settles (its tool check ends) before the page is started anew.
  ASSERT_TRUE(truthy(driver.waitFor(page::kComponentsSettled, 90s)));

  const struct {
    const char* lang;
    const char* dialogTitle;
    const char* button;
    const char* cancelled;
    const char* saved;
  } languages[] = {
      {"de", "KAVRIN-Diagnosebericht speichern", "Diagnosebericht erstellen", "Diagnosebericht wurde abgebrochen.",
       "Diagnosebericht gespeichert."},
      {"en", "Save KAVRIN diagnostic report", "Create diagnostic report", "Diagnostic report was cancelled.",
       "Diagnostic report saved."},
  };
  for (const auto& l : languages) {
    const std::string lang = l.lang;
    restartIn(driver, lang);
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_EQ(text(driver.execute(page::clickScript("[data-tour-target=settings]"))), "true");
    ASSERT_TRUE(truthy(driver.waitFor("document.querySelector('[data-testid=settings-components]') !== null", 10s)));
    // Where the user finds the button: the card is below the fold.
    (void)driver.execute(
        "document.querySelector('[data-testid=settings-components]').scrollIntoView({block: 'end'});"
        " return true;");
    const auto report = [&] {
      return text(driver.execute(page::clickButtonScript("[data-testid=settings-components]", l.button)));
    };

    // Cancelled: nothing is written and the page says so.
    ASSERT_EQ(report(), "true") << lang;
    unsigned long dialog = waitForDialog(x11, l.dialogTitle);
    ASSERT_NE(dialog, 0u) << "no save dialog in " << lang;
    saveScreenScreenshot(x11, t.display.name(), window, dialog, "report-dialog-" + lang + ".png");
    x11.focus(dialog);
    x11.key("Escape");
    ASSERT_TRUE(truthy(driver.waitFor(
        "document.querySelector('[data-testid=status-text]').textContent === " + dumpJson(Json(l.cancelled)), 20s)))
        << statusLine(driver);
    page::saveScreenshot(driver, "report-cancelled-" + lang + ".png");

    // Saved where the user typed it.
    const fs::path target = reports / ("report-" + lang + ".txt");
    ASSERT_EQ(report(), "true") << lang;
    dialog = waitForDialog(x11, l.dialogTitle);
    ASSERT_NE(dialog, 0u) << "no save dialog the second time in " << lang;
    x11.focus(dialog);
    x11.key("a", {"Control_L"});
    typeText(x11, target.string());
    x11.key("Return");
    ASSERT_TRUE(truthy(driver.waitFor(
        "document.querySelector('[data-testid=status-text]').textContent === " + dumpJson(Json(l.saved)), 20s)))
        << statusLine(driver);
    page::saveScreenshot(driver, "report-saved-" + lang + ".png");

    struct stat st{};
    ASSERT_EQ(::stat(target.c_str(), &st), 0) << target;
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string saved = testing::readFile(target);
    EXPECT_TRUE(saved.starts_with("KAVRIN DIAGNOSTIC REPORT\n========================\nReport schema: 5\n"));
    // The page stored its size before it asked for the report.
    EXPECT_NE(saved.find("\nFrontend viewport: innerWidth=1100 innerHeight=680 devicePixelRatio=1.000 "),
              std::string::npos)
        << saved;
    EXPECT_NE(saved.find("\nCurrent logical size: 1100x680\n"), std::string::npos) << saved;
    EXPECT_EQ(saved.find(t.env.root().string()), std::string::npos) << "a private path in the report";
    EXPECT_EQ(saved.find("Berichte"), std::string::npos);
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(reports), fs::directory_iterator()), 2);
}

}  // namespace
}  // namespace kavrin
