// The page's stored settings with ten thousand files listed: the web view
// keeps only a few megabytes per page in its storage, and the whole listing
// does not fit there. A setting changed while the library is listed (the
// language) must still be there after a restart, with what the user gave a
// library item (a favourite, a note) kept beside it.
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

#include "testing/library_cache_files.h"
#include "testing/page_driving.h"
#include "testing/test_env.h"
#include "testing/webdriver_session.h"
#include "testing/xvfb_display.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::text;
using testing::truthy;

constexpr int kFiles = 10000;

// What the stored state holds: the language, the number of library items
// and the paths and notes of the favourites.
constexpr const char* kStoredScript =
    "const s = JSON.parse(localStorage.getItem('kavrin_vexel_state') || '{}');"
    "const items = Array.isArray(s.libraryItems) ? s.libraryItems : [];"
    "return [s.ui?.language ?? '', items.length, items.filter((i) => i.favorite === true).map((i) => [i.path, "
    "i.note])];";

TEST(StoredStateWindow, ASettingChangedWithTenThousandFilesListedSurvivesARestart) {
  testing::WindowTestEnv t;
  t.env.set("KAVRIN_TEST_AUTOMATION", "1");
  t.env.set("LANGUAGE", "de_DE:de");
  t.env.set("LANG", "de_DE.UTF-8");
  const fs::path library = fs::canonical(t.env.root()) / "Library";
  auto made = testing::makeCachedLibrary(library, kFiles);
  ASSERT_TRUE(made) << made.error().message();
  const std::string favourite = (library / "Ordner 042" / "Aufnahme 04217.mp4").string();

  ASSERT_TRUE(t.display.ok()) << t.display.error();
  testing::WebDriver driver;
  ASSERT_TRUE(driver.ok()) << driver.error();
  auto started = driver.startSession(testing::kavrinPath().string());
  ASSERT_TRUE(started) << started.error();
  ASSERT_TRUE(truthy(driver.waitFor(page::kComponentsSettled, 90s)));
  const Json ui{{"language", "de"},
                {"languagePreference", "manual"},
                {"quickTourStatus", "completed"},
                {"page", "library"},
                {"libraryFolder", library.string()}};
  // A favourite with a note kept from before, as the stored state holds it.
  const Json stored{
      {"ui", ui},
      {"libraryItems", Json::array({Json{{"path", favourite}, {"favorite", true}, {"note", "Lieblingsaufnahme"}}})}};
  std::expected<Json, std::string> ready = std::unexpected(std::string("not tried"));
  for (int attempt = 0; attempt < 4 && !truthy(ready); ++attempt) {
    (void)driver.execute("const state = " + dumpJson(Json(dumpJson(stored))) +
                         "; localStorage.setItem('kavrin_vexel_state', state);"
                         " addEventListener('pagehide', () => localStorage.setItem('kavrin_vexel_state', state));"
                         " window.kavrinOldPage = true; location.reload(); return true;");
    ready = driver.waitFor("window.kavrinOldPage === undefined && document.documentElement.lang === 'de' && " +
                               std::string(page::kComponentsSettled),
                           20s);
  }
  ASSERT_TRUE(truthy(ready)) << text(ready);
  ASSERT_EQ(text(driver.execute(page::clickScript("[data-tour-target=library]"))), "true");
  ASSERT_TRUE(truthy(driver.waitFor(
      "document.querySelector('.library-tab .library-tab-count')?.textContent === '" + std::to_string(kFiles) + "'",
      90s)));

  // A setting changed while the whole library is listed.
  page::switchLanguage(driver, "en", "library");
  auto kept =
      driver.waitFor("JSON.parse(localStorage.getItem('kavrin_vexel_state') || '{}').ui?.language === 'en'", 20s);
  EXPECT_TRUE(truthy(kept)) << text(driver.execute(kStoredScript));
  const std::string before = text(driver.execute(kStoredScript));

  (void)driver.execute("window.kavrin.window.quit(); return true;");
  EXPECT_TRUE(driver.waitForProgramExit(30s)) << "the program did not end after quit";
  driver.endSession();

  started = driver.startSession(testing::kavrinPath().string());
  ASSERT_TRUE(started) << started.error();
  ASSERT_TRUE(truthy(driver.waitFor(page::kComponentsSettled, 90s)));
  EXPECT_EQ(text(driver.execute("return document.documentElement.lang;")), "\"en\"") << before;
  const std::string after = text(driver.execute(kStoredScript));
  EXPECT_NE(after.find("\"en\""), std::string::npos) << after;
  EXPECT_NE(after.find(dumpJson(Json::array({favourite, "Lieblingsaufnahme"}))), std::string::npos) << after;
}

}  // namespace
}  // namespace kavrin
