/*
 * Runs the reload-key check and the font family extraction over tables of inputs and expected
 * results, calling both directly without opening a window.
 */
#include "window/desktop_behaviour.h"

#include <gdk/gdk.h>
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

namespace kavrin {
namespace {

TEST(DesktopBehaviour, ReloadKeysAreSwallowedAndOtherKeysPass) {
  struct Case {
    unsigned keyval;
    unsigned modifiers;
    bool reload;
  };
  // Shift turns the keyval r into R, so both forms appear with and without Ctrl.
  const Case cases[] = {
      {GDK_KEY_F5, 0, true},
      {GDK_KEY_F5, GDK_CONTROL_MASK, true},
      {GDK_KEY_F5, GDK_SHIFT_MASK, true},
      {GDK_KEY_Reload, 0, true},
      {GDK_KEY_r, GDK_CONTROL_MASK, true},
      {GDK_KEY_R, GDK_CONTROL_MASK | GDK_SHIFT_MASK, true},
      // Caps Lock and Num Lock do not change the meaning.
      {GDK_KEY_r, GDK_CONTROL_MASK | GDK_LOCK_MASK | GDK_MOD2_MASK, true},
      // Typing an r, Ctrl+Alt+R and other Ctrl keys stay the page's.
      {GDK_KEY_r, 0, false},
      {GDK_KEY_R, GDK_SHIFT_MASK, false},
      {GDK_KEY_r, GDK_CONTROL_MASK | GDK_MOD1_MASK, false},
      {GDK_KEY_v, GDK_CONTROL_MASK, false},
      {GDK_KEY_F6, 0, false},
      {GDK_KEY_Return, 0, false},
  };
  for (const auto& c : cases) {
    // EXPECT_EQ alone would show just two booleans, so the key name and modifier bits identify the
    // failing row.
    EXPECT_EQ(isReloadShortcut(c.keyval, c.modifiers), c.reload) << gdk_keyval_name(c.keyval) << " " << c.modifiers;
  }
}

TEST(DesktopBehaviour, TheInterfaceFontFamilyComesFromTheGtkFontName) {
  // Pango takes style words and the size off the end: "DejaVu Sans Condensed Italic 9.5" loses its
  // stretch, style and 9.5, leaving "DejaVu Sans".
  const std::pair<const char*, const char*> cases[] = {
      {"Cantarell 11", "Cantarell"},
      {"Noto Sans Bold 10", "Noto Sans"},
      {"Sans 10", "Sans"},
      {"DejaVu Sans Condensed Italic 9.5", "DejaVu Sans"},
      {"Cantarell, Noto Sans 11", "Cantarell"},
      {"11", ""},
      {"", ""},
  };
  for (const auto& [name, family] : cases) EXPECT_EQ(interfaceFontFamily(name), family) << name;
}

}  // namespace
}  // namespace kavrin
