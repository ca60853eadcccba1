// Typing into the library's search with ten thousand files listed, with
// real keys on the X server: every key arrives, at a fast typist's pace
// (40 ms a key) and at an ordinary one (120 ms), in German and English,
// and the list then shows what the whole text finds.
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <thread>

#include "testing/library_cache_files.h"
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

constexpr int kFiles = 10000;
constexpr const char* kField = ".library-search";
// What the page shows of the search: the field's text, the "Alle" tab's
// count, and whether every row drawn holds the typed text.
constexpr const char* kShownScript =
    "const field = document.querySelector('.library-search');"
    "const count = document.querySelector('.library-tab .library-tab-count')?.textContent;"
    "const names = [...document.querySelectorAll('.library-row-name')].map((e) => e.textContent);"
    "return [field.value, count, names.length > 0 && names.every((n) => n.includes(field.value))];";

// The page's viewport position of an element's centre.
std::pair<int, int> centreOf(testing::WebDriver& driver, const std::string& selector) {
  auto at = driver.execute(
      "const r = document.querySelector(" + dumpJson(Json(selector)) +
      ").getBoundingClientRect(); return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)];");
  if (!at || !at->is_array() || at->size() != 2) return {-1, -1};
  return {(*at)[0].get<int>(), (*at)[1].get<int>()};
}

// The names "Aufnahme 00000" to "Aufnahme 09999" that hold "0999".
int namesHolding0999() {
  int n = 0;
  for (int i = 0; i < kFiles; ++i) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%05d", i);
    n += std::string(digits).find("0999") != std::string::npos ? 1 : 0;
  }
  return n;
}

TEST(LibraryFilterWindow, EveryTypedKeyArrivesWithTenThousandFilesListed) {
  testing::WindowTestEnv t;
  t.env.set("KAVRIN_TEST_AUTOMATION", "1");
  t.env.set("LANGUAGE", "de_DE:de");
  t.env.set("LANG", "de_DE.UTF-8");
  const fs::path library = fs::canonical(t.env.root()) / "Library";
  // Every file cached as probed: the listing reads the cache and probes none.
  auto made = testing::makeCachedLibrary(library, kFiles);
  ASSERT_TRUE(made) << made.error().message();

  ASSERT_TRUE(t.display.ok()) << t.display.error();
  testing::WebDriver driver;
  ASSERT_TRUE(driver.ok()) << driver.error();
  auto started = driver.startSession(testing::kavrinPath().string());
  ASSERT_TRUE(started) << started.error();
  testing::X11Input x11(t.display.name());
  ASSERT_TRUE(x11.ok()) << x11.error();
  const unsigned long window = page::programWindow(x11);
  ASSERT_NE(window, 0u);
  page::resizeWindow(driver, x11, window, 1100, 680);
  ASSERT_TRUE(truthy(driver.waitFor(page::kComponentsSettled, 90s)));
  const Json ui{{"language", "de"},
                {"languagePreference", "manual"},
                {"quickTourStatus", "completed"},
                {"page", "library"},
                {"libraryFolder", library.string()}};
  std::expected<Json, std::string> ready = std::unexpected(std::string("not tried"));
  for (int attempt = 0; attempt < 4 && !truthy(ready); ++attempt) {
    (void)driver.execute(page::storeUiAndReloadScript(ui, "window.kavrinOldPage = true;"));
    ready = driver.waitFor("window.kavrinOldPage === undefined && document.documentElement.lang === 'de' && " +
                               std::string(page::kComponentsSettled),
                           20s);
  }
  ASSERT_TRUE(truthy(ready)) << text(ready);

  const std::string expectedCount = std::to_string(namesHolding0999());
  for (const std::string language : {"de", "en"}) {
    page::switchLanguage(driver, language, "library");
    for (const auto pace : {40ms, 120ms}) {
      const std::string round = language + " at " + std::to_string(pace.count()) + " ms a key";
      ASSERT_EQ(text(driver.execute(page::setValueScript(kField, ""))), "true") << round;
      auto listed =
          driver.waitFor("document.querySelector('.library-tab .library-tab-count')?.textContent === '" +
                             std::to_string(kFiles) + "' && document.querySelectorAll('.library-row-name').length > 0",
                         60s);
      ASSERT_TRUE(truthy(listed)) << round << ": " << text(driver.execute(kShownScript));
      auto [x, y] = centreOf(driver, kField);
      ASSERT_GE(x, 0) << round;
      x11.click(window, x, y, 1);
      ASSERT_TRUE(truthy(driver.waitFor("document.activeElement?.matches('.library-search') === true", 5s))) << round;
      // The user's pace, not a wait for the page: the keys go out however
      // far behind the page is.
      for (const char key : std::string("0999")) {
        x11.key(std::string(1, key));
        std::this_thread::sleep_for(pace);
      }
      auto shown = driver.waitFor(
          "document.querySelector('.library-search').value === '0999' && "
          "document.querySelector('.library-tab .library-tab-count')?.textContent === '" +
              expectedCount + "'",
          30s);
      EXPECT_TRUE(truthy(shown)) << round;
      EXPECT_EQ(text(driver.execute(kShownScript)), dumpJson(Json::array({"0999", expectedCount, true}))) << round;
    }
    EXPECT_EQ(text(driver.execute(page::foreignWordsScript(language))), "[]") << language;
  }
}

}  // namespace
}  // namespace kavrin
