#pragma once

// Shared steps of the window tests that drive the real program's page.

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <thread>

#include "shell/json.h"
#include "testing/test_env.h"
#include "testing/webdriver_session.h"
#include "testing/x11_input.h"

namespace kavrin::page {

using namespace std::chrono_literals;

// A script that clicks the first element matching the selector; false when
// there is none or it is disabled.
inline std::string clickScript(const std::string& selector) {
  return "const el = document.querySelector(" + dumpJson(Json(selector)) +
         "); if (!el || el.disabled) return false; el.click(); return true;";
}

// A script that clicks the button inside `scope` whose text is `label`.
inline std::string clickButtonScript(const std::string& scope, const std::string& label) {
  return "const root = document.querySelector(" + dumpJson(Json(scope)) +
         "); const b = root && [...root.querySelectorAll('button')].find(b => b.textContent.trim() === " +
         dumpJson(Json(label)) + "); if (!b || b.disabled) return false; b.click(); return true;";
}

// A script that pastes `link` into the link field the way the web view
// delivers a paste.
inline std::string pasteScript(const std::string& link) {
  return "const input = document.querySelector('[data-testid=link-input]');"
         "if (!input) return false; input.focus(); input.select();"
         "const data = new DataTransfer(); data.setData('text/plain', " +
         dumpJson(Json(link)) +
         ");"
         "input.dispatchEvent(new ClipboardEvent('paste', {clipboardData: data, bubbles: true, cancelable: true}));"
         "return true;";
}

inline constexpr const char* kStatusScript =
    "return document.querySelector('[data-testid=status-text]').textContent;";

inline constexpr const char* kComponentsSettled =
    "document.querySelectorAll('[data-component]').length === 5 &&"
    " ![...document.querySelectorAll('[data-component]')].some("
    "   el => ['unknown', 'checking'].includes(el.dataset.state))";

// Saves what the window shows under build/screenshots/ for people to look at.
inline void saveScreenshot(testing::WebDriver& driver, const std::string& name) {
  std::this_thread::sleep_for(300ms);  // let hover and colour transitions finish
  auto png = driver.screenshotPng();
  ASSERT_TRUE(png) << png.error();
  testing::writeFile(std::filesystem::path(KAVRIN_BINARY_DIR) / "screenshots" / name, *png);
}

// Sets the program's window to a size and waits until the page has it.
inline void resizeWindow(testing::WebDriver& driver, testing::X11Input& x11, unsigned long window, int width,
                         int height) {
  x11.resize(window, width, height);
  auto sized = driver.waitFor("window.innerWidth === " + std::to_string(width) +
                                  " && window.innerHeight === " + std::to_string(height),
                              10s);
  ASSERT_TRUE(testing::truthy(sized)) << testing::text(driver.execute("return [innerWidth, innerHeight];"));
}

// Waits for the program's window on the X server.
inline unsigned long programWindow(testing::X11Input& x11) {
  for (int i = 0; i < 300; ++i) {
    if (unsigned long id = x11.find("KAVRIN")) return id;
    std::this_thread::sleep_for(100ms);
  }
  return 0;
}

}  // namespace kavrin::page
