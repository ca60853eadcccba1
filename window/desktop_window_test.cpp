// The window behaves as a desktop program, with real input on the X server:
// the web engine's own context menu (Back, Forward, Stop, Reload) never
// opens and its reload keys do nothing, so the page never loses the link
// or the analysis; the link field keeps its own menu; the folder picker's
// window says which folder it chooses, in the page's language.
#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <thread>

#include "testing/page_driving.h"
#include "testing/test_env.h"
#include "testing/webdriver_session.h"
#include "testing/x11_input.h"
#include "testing/xvfb_display.h"

namespace kavrin {
namespace {

using namespace std::chrono_literals;
using testing::text;
using testing::truthy;

struct DesktopWindowEnv : testing::WindowTestEnv {
  DesktopWindowEnv() {
    env.set("KAVRIN_TEST_AUTOMATION", "1");
    env.set("LANGUAGE", std::nullopt);
    env.set("LC_ALL", "C.UTF-8");
    env.set("LANG", "C.UTF-8");
    // The folder picker as GTK's own dialog, never a desktop portal.
    env.set("GTK_USE_PORTAL", "0");
  }
};

// The page's viewport position of an element's centre.
std::pair<int, int> centreOf(testing::WebDriver& driver, const std::string& selector) {
  auto at = driver.execute(
      "const r = document.querySelector(" + dumpJson(Json(selector)) +
      ").getBoundingClientRect(); return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)];");
  if (!at || !at->is_array() || at->size() != 2) return {-1, -1};
  return {(*at)[0].get<int>(), (*at)[1].get<int>()};
}

std::size_t popups(testing::X11Input& x11) {
  std::size_t n = 0;
  for (const auto& top : x11.toplevels()) n += top.popup ? 1 : 0;
  return n;
}

// Waits until a menu is open (or none is): a loaded machine maps and
// unmaps a popup late.
bool popupsSettle(testing::X11Input& x11, bool open) {
  return testing::waitUntil([&] { return (popups(x11) > 0) == open; }, 5s);
}

TEST(DesktopWindow, NoEngineMenuNoReloadKeysAndTheFolderPickerSaysWhatItChooses) {
  DesktopWindowEnv t;
  ASSERT_TRUE(t.display.ok()) << t.display.error();
  testing::X11Input x11(t.display.name());
  ASSERT_TRUE(x11.ok()) << x11.error();
  testing::WebDriver driver;
  ASSERT_TRUE(driver.ok()) << driver.error();
  auto started = driver.startSession(testing::kavrinPath().string());
  ASSERT_TRUE(started) << started.error();

  // An English page without the quick tour.
  auto loaded = driver.waitFor(page::kComponentsSettled, 90s);
  ASSERT_TRUE(truthy(loaded)) << text(loaded);
  std::expected<Json, std::string> ready = std::unexpected(std::string("not tried"));
  for (int attempt = 0; attempt < 3 && !truthy(ready); ++attempt) {
    (void)driver.execute(page::storeUiAndReloadScript(
        Json{{"language", "en"}, {"languagePreference", "manual"}, {"quickTourStatus", "completed"}}));
    ready = driver.waitFor(
        "document.documentElement.lang === 'en' &&"
        " document.querySelector('[data-tour-target=download]') !== null &&"
        " document.querySelector('[data-testid=quick-tour]') === null",
        10s);
  }
  ASSERT_TRUE(truthy(ready)) << text(ready);
  const unsigned long window = page::programWindow(x11);
  ASSERT_NE(window, 0u) << "no window titled KAVRIN";
  x11.focus(window);

  // A link in the field and a mark that only a reload of the page removes.
  ASSERT_EQ(text(driver.execute(page::clickScript("[data-tour-target=download]"))), "true");
  ASSERT_TRUE(truthy(driver.waitFor("document.querySelector('[data-testid=link-input]') !== null", 10s)));
  const std::string link = "https://example.org/watch/123";
  ASSERT_EQ(text(driver.execute(page::pasteScript(link))), "true");
  ASSERT_EQ(text(driver.execute("window.kavrinTestMark = true; return true;")), "true");
  const std::string kept =
      "return [window.kavrinTestMark === true, document.querySelector('[data-testid=link-input]')?.value];";
  const std::string keptAnswer = dumpJson(Json::array({true, link}));

  // A right-click beside the link field opens no menu at all; an "r" typed
  // then (the mnemonic of the engine's "Reload") changes nothing.
  auto [titleX, titleY] = centreOf(driver, ".page-title");
  ASSERT_GE(titleX, 0);
  EXPECT_EQ(popups(x11), 0u);
  x11.click(window, titleX, titleY, 3);
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(popups(x11), 0u) << "a context menu opened beside the link field";
  x11.key("r");
  x11.key("Escape");
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(text(driver.execute(kept)), keptAnswer);

  // The reload keys do nothing, while typing in the field goes on (which
  // shows the keys reach the page at all).
  auto [fieldX, fieldY] = centreOf(driver, "[data-testid=link-input]");
  x11.click(window, fieldX, fieldY, 1);
  x11.key("End");
  for (const auto& [key, modifiers] :
       std::vector<std::pair<std::string, std::vector<std::string>>>{{"F5", {}},
                                                                     {"F5", {"Control_L"}},
                                                                     {"F5", {"Shift_L"}},
                                                                     {"r", {"Control_L"}},
                                                                     {"r", {"Control_L", "Shift_L"}}}) {
    x11.key(key, modifiers);
  }
  x11.key("4");
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(text(driver.execute(kept)), dumpJson(Json::array({true, link + "4"})));
  ASSERT_EQ(text(driver.execute(page::pasteScript(link))), "true");

  // The link field keeps its own menu, which takes the focus; Escape gives
  // it back to the field.
  x11.click(window, fieldX, fieldY, 3);
  auto menu = driver.waitFor(
      "document.querySelector('[role=menu]') !== null &&"
      " document.activeElement?.getAttribute('role') === 'menuitem'",
      5s);
  EXPECT_TRUE(truthy(menu)) << text(
      driver.execute("const a = document.activeElement; return a && (a.tagName + ' ' + (a.getAttribute('data-testid') "
                     "?? a.className));"));
  EXPECT_EQ(popups(x11), 0u) << "the engine's menu opened over the link field's own";
  x11.key("Escape");
  auto closed = driver.waitFor(
      "document.querySelector('[role=menu]') === null &&"
      " document.activeElement === document.querySelector('[data-testid=link-input]')",
      5s);
  EXPECT_TRUE(truthy(closed)) << text(
      driver.execute("const a = document.activeElement; return a && (a.tagName + ' ' + (a.getAttribute('data-testid') "
                     "?? a.className));"));
  EXPECT_EQ(text(driver.execute(kept)), keptAnswer);

  // Other text fields keep the editing actions (paste into the search
  // field), without Back, Forward or Reload.
  ASSERT_EQ(text(driver.execute(page::clickScript("[data-tour-target=queue]"))), "true");
  ASSERT_TRUE(truthy(driver.waitFor("document.querySelector('.search-input') !== null", 10s)));
  auto [searchX, searchY] = centreOf(driver, ".search-input");
  x11.click(window, searchX, searchY, 3);
  EXPECT_TRUE(popupsSettle(x11, true)) << "the search field lost its editing menu";
  x11.key("Escape");
  EXPECT_TRUE(popupsSettle(x11, false)) << "the search field's menu stayed open";
  EXPECT_EQ(text(driver.execute("return window.kavrinTestMark === true;")), "true");

  // The library folder's picker says so, in the page's language; closing
  // it is a cancel.
  ASSERT_EQ(text(driver.execute(page::clickScript("[data-tour-target=start]"))), "true");
  ASSERT_EQ(text(driver.execute(page::clickButtonScript("[data-tour-target=library-folder]", "Choose folder"))),
            "true");
  unsigned long picker = 0;
  testing::waitUntil([&] { return (picker = x11.find("Choose library folder")) != 0; }, 10s);
  ASSERT_NE(picker, 0u) << "no folder picker titled 'Choose library folder'";
  x11.requestClose(picker);
  EXPECT_TRUE(testing::waitUntil([&] { return x11.find("Choose library folder") == 0; }, 5s))
      << "the folder picker stayed open";
  EXPECT_EQ(text(driver.execute("return window.kavrinTestMark === true && document.documentElement.lang;")), "\"en\"");
}

}  // namespace
}  // namespace kavrin
