#pragma once

// Shared steps of the window tests that drive the real program's page.

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <thread>

#include "base/json.h"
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

// Clicks the button inside `scope` whose text is `label`, for a button that
// ends the program: the button is found (and not disabled) by one script
// whose answer is read, then clicked by another whose answer is not waited
// for, since the program may end before the driver gets it. The program's
// end is the caller's to check. False when there is no such button.
inline bool clickButtonThatEndsTheProgram(testing::WebDriver& driver, const std::string& scope,
                                          const std::string& label) {
  const std::string find = "const root = document.querySelector(" + dumpJson(Json(scope)) +
                           "); const b = root && [...root.querySelectorAll('button')].find(b => "
                           "b.textContent.trim() === " +
                           dumpJson(Json(label)) + "); return !!b && !b.disabled;";
  const auto found = driver.execute(find);
  if (!found || *found != Json(true)) return false;
  (void)driver.execute(clickButtonScript(scope, label));
  return true;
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

// A script that types `value` into the field (an input or a select) the way
// a user's input reaches the page's own state; false when there is none.
inline std::string setValueScript(const std::string& selector, const std::string& value) {
  return "const el = document.querySelector(" + dumpJson(Json(selector)) +
         "); if (!el || el.disabled) return false;"
         "const proto = el instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;"
         "Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, " +
         dumpJson(Json(value)) +
         ");"
         "el.dispatchEvent(new Event(el instanceof HTMLSelectElement ? 'change' : 'input', {bubbles: true}));"
         "return true;";
}

// A script that keeps `ui` as the page's stored UI state and starts the
// page anew with it; `mark` (statements) runs on the old page first. The
// page saves its own state whenever a stored part of it changes, and a save
// of its own just then (a late platform answer) undid the test's, which
// cost a wait for a start that never came: so the state is written once
// more as the old page goes, after anything the page itself can write.
inline std::string storeUiAndReloadScript(const Json& ui, const std::string& mark = "") {
  return "const state = " + dumpJson(Json(dumpJson(Json{{"ui", ui}}))) +
         "; localStorage.setItem('kavrin_vexel_state', state);"
         " addEventListener('pagehide', () => localStorage.setItem('kavrin_vexel_state', state)); " +
         mark + " location.reload(); return true;";
}

inline constexpr const char* kStatusScript = "return document.querySelector('[data-testid=status-text]').textContent;";

inline constexpr const char* kComponentsSettled =
    "document.querySelectorAll('[data-component]').length === 5 &&"
    " ![...document.querySelectorAll('[data-component]')].some("
    "   el => ['unknown', 'checking'].includes(el.dataset.state))";

// Waits until the page stands still: no transition or finite animation
// running (hover and colour changes, a progress bar's last move; endless
// ones such as a spinner do not count), then two frames drawn. At most a
// few seconds: what still moves then is shown as it is.
inline void waitForStillPage(testing::WebDriver& driver) {
  auto still = driver.executeAsync(R"JS(
const done = arguments[arguments.length - 1];
const until = performance.now() + 3000;
const moving = () => document.getAnimations().some((a) => a.playState === 'running' &&
  Number.isFinite(a.effect ? a.effect.getComputedTiming().endTime : Infinity));
const look = () => {
  if (moving() && performance.now() < until) {
    setTimeout(look, 20);
    return;
  }
  requestAnimationFrame(() => requestAnimationFrame(() => done(true)));
};
look();
)JS");
  ASSERT_TRUE(testing::truthy(still)) << testing::text(still);
}

// Saves what the window shows under build/screenshots/ for people to look at.
inline void saveScreenshot(testing::WebDriver& driver, const std::string& name) {
  waitForStillPage(driver);
  auto png = driver.screenshotPng();
  ASSERT_TRUE(png) << png.error();
  testing::writeFile(testing::binaryDir() / "screenshots" / name, *png);
}

// Sets the program's window to a size and waits until the page has it.
inline void resizeWindow(testing::WebDriver& driver, testing::X11Input& x11, unsigned long window, int width,
                         int height) {
  x11.resize(window, width, height);
  auto sized = driver.waitFor(
      "window.innerWidth === " + std::to_string(width) + " && window.innerHeight === " + std::to_string(height), 10s);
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

namespace kavrin::page {

// Words of the other language in what the page shows: every visible text
// node and the placeholder, title and aria-label attributes, except user
// data (marked data-no-i18n, but not "picked"), inputs' own text, code and
// technical details. Views that picked their texts by language
// (data-no-i18n="picked") are read like the rest. Web addresses are no
// words. In English, any word with an umlaut or ß counts as German.
// Answers a list of "word in «text»" findings; empty when the page speaks
// one language.
inline std::string foreignWordsScript(const std::string& language) {
  return R"JS(
const language = )JS" +
         dumpJson(Json(language)) + R"JS(;
const german = new Set(('der die das den dem des ein eine einen einem einer und oder nicht ist sind wird werden wurde '
  + 'kann konnte mit von für auf aus bei nach noch jetzt bitte zuerst dein deine deinen du dich dir sie ihre wähle '
  + 'wählen ordner bibliothek bibliotheksordner warteschleife warteschleifen herunterladen vorlagen hilfe kontakt '
  + 'startseite sprache aktuelle komponenten geprüft prüfen prüfung bereit fehlt fehlen fehlende dateien gefunden '
  + 'vorhanden gesetzt ungültig abbrechen abgebrochen analysieren analysiere einfügen kopieren quelle erkannt '
  + 'erkanntes titel titelauswahl ausgewählt auswählen auswahl aufheben alle übersprungen verfügbar nur dieses gesamte '
  + 'verstanden schließen erneut versuchen technische zurück weiter schritt überspringen abschließen läuft seit dauert '
  + 'länger als üblich jederzeit kurztour starten während einer umgestellt zum zur gruppen einträge eintrag suchen '
  + 'finden lege fest kanal zeigt qualitäten optionen videooptionen audiooptionen wird einmalig nötig aktion geht es '
  + 'dann lädt fertig fehler wartet').split(' '));
const english = new Set(('the and of to is are not please choose select selected folder library queue settings help '
  + 'contact home presets check checking checked ready missing found cancel canceled cancelled analyze analyzing '
  + 'analysis paste copy skip next back finish step your you with for from this that available unavailable invalid '
  + 'entries entry title titles open close try again error source detected components component needed once running '
  + 'taking longer than usual time whole only got while first language current interface clear all none options '
  + 'option approx selection quick set action shows qualities continue go loading done waiting').split(' '));
const foreign = language === 'en' ? german : english;
const found = [];
const check = (text, where) => {
  const plain = text.replace(/[a-z][a-z0-9+.-]*:\/\/\S*/gi, ' ');
  for (const word of plain.split(/[^\p{L}]+/u)) {
    if (!word) continue;
    const lower = word.toLowerCase();
    if (foreign.has(lower) || (language === 'en' && /[äöüßÄÖÜ]/.test(word))) {
      found.push(word + ' in «' + text.trim().slice(0, 90) + '» (' + where + ')');
    }
  }
};
const userData = '[data-no-i18n]:not([data-no-i18n="picked"])';
const kept = (el) => el.closest(userData + ', input, textarea, pre, code, script, style, [aria-hidden="true"]');
const shown = (el) => el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden';
const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
for (let node = walker.nextNode(); node; node = walker.nextNode()) {
  const el = node.parentElement;
  if (!el || !node.data.trim() || kept(el) || !shown(el)) continue;
  check(node.data, el.tagName.toLowerCase() + (el.className ? '.' + String(el.className).split(' ')[0] : ''));
}
for (const el of document.body.querySelectorAll('[title], [aria-label], [placeholder]')) {
  if (el.closest(userData) || !shown(el)) continue;
  for (const name of ['title', 'aria-label', 'placeholder']) {
    if (el.hasAttribute(name)) check(el.getAttribute(name), name);
  }
}
return found;
)JS";
}

// Text the layout cuts off or pushes out of its box: a control, pill,
// heading or chip wider than its own box or reaching past an ancestor that
// clips, and any horizontal scrolling of the content or a dialog. The
// footer's status may end in an ellipsis (it shows whole on hover).
inline constexpr const char* kCutTextScript = R"JS(
const found = [];
const describe = (el) => el.tagName.toLowerCase() + ' «' + (el.textContent || '').trim().slice(0, 60) + '»';
const clipping = (el) => {
  for (let a = el.parentElement; a; a = a.parentElement) {
    const s = getComputedStyle(a);
    if (s.overflowX !== 'visible' || s.overflowY !== 'visible') return a;
  }
  return null;
};
const selector = 'button, .pill, h1, h2, h3, .chip, .card-kicker, .footer-counts, .quick-tour-progress, '
  + '.quick-tour-hint, .analysis-note, .media-line, .title-picker-entry, .status-row dt, .link-menu-item';
for (const el of document.querySelectorAll(selector)) {
  const box = el.getBoundingClientRect();
  if (box.width === 0 || getComputedStyle(el).display === 'inline') continue;
  if (el.scrollWidth > el.clientWidth + 1) found.push(describe(el) + ' is wider than its box');
  const clip = clipping(el);
  if (clip) {
    const outer = clip.getBoundingClientRect();
    if (box.right > outer.right + 1 || box.left < outer.left - 1) found.push(describe(el) + ' reaches past ' + clip.className);
  }
}
// A closed select shows its chosen option in the room its arrow leaves.
const measure = document.createElement('canvas').getContext('2d');
for (const el of document.querySelectorAll('select')) {
  if (el.getBoundingClientRect().width === 0 || el.selectedIndex < 0) continue;
  const s = getComputedStyle(el);
  measure.font = `${s.fontStyle} ${s.fontWeight} ${s.fontSize} ${s.fontFamily}`;
  const shown = el.options[el.selectedIndex].text;
  const room = el.clientWidth - parseFloat(s.paddingLeft) - parseFloat(s.paddingRight);
  if (measure.measureText(shown).width > room + 1) found.push('select «' + shown + '» is cut');
}
for (const el of document.querySelectorAll('.app-content, .quick-tour, .analysis-modal')) {
  if (el.scrollWidth > el.clientWidth + 1) found.push(el.className + ' scrolls sideways');
}
return found;
)JS";

// Switches the page's language with the settings page's buttons and goes
// back to `page`; what the analysis holds (its result, an open dialog)
// stays.
inline void switchLanguage(testing::WebDriver& driver, const std::string& code, const std::string& page) {
  ASSERT_EQ(testing::text(driver.execute(clickScript("[data-tour-target=settings]"))), "true");
  ASSERT_TRUE(testing::truthy(driver.waitFor("document.querySelector('[data-language=" + code + "]') !== null", 10s)));
  ASSERT_EQ(testing::text(driver.execute(clickScript("[data-language=" + code + "]"))), "true");
  ASSERT_EQ(testing::text(driver.execute(clickScript("[data-tour-target=" + page + "]"))), "true");
  auto switched = driver.waitFor("document.documentElement.lang === '" + code +
                                     "' &&"
                                     " document.querySelector('[data-tour-target=" +
                                     page + "]')?.getAttribute('aria-current') === 'page'",
                                 10s);
  ASSERT_TRUE(testing::truthy(switched)) << testing::text(switched);
  std::this_thread::sleep_for(150ms);  // the translator's last writes
}

}  // namespace kavrin::page
