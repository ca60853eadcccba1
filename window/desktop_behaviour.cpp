/*
 * Decides which key presses count as a reload and which engine menu items stay, and extracts the
 * family from a GTK font name; no state is kept between calls.
 */
#include "window/desktop_behaviour.h"

#include <gdk/gdk.h>
#include <gdk/gdkkeysyms.h>
#include <pango/pango.h>
#include <webkit2/webkit2.h>

namespace kavrin {

bool isReloadShortcut(unsigned keyval, unsigned modifiers) {
  const unsigned wanted = modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK);
  switch (keyval) {
    case GDK_KEY_F5:
    case GDK_KEY_Reload:
      // Any combination: Ctrl+F5 and Shift+F5 reload past the cache.
      return true;
    case GDK_KEY_r:
    case GDK_KEY_R:
      // Shift is not tested, so Ctrl+Shift+R matches too, while Alt or Super makes it another
      // shortcut.
      return (wanted & GDK_CONTROL_MASK) != 0 && (wanted & (GDK_MOD1_MASK | GDK_SUPER_MASK)) == 0;
    default:
      return false;
  }
}

bool keepsEngineMenuAction(int action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
      return true;
    default:
      return false;
  }
}

std::string interfaceFontFamily(std::string_view gtkFontName) {
  // Pango reads up to a terminating null, which a string_view does not promise.
  const std::string name(gtkFontName);
  PangoFontDescription* description = pango_font_description_from_string(name.c_str());
  const char* family = pango_font_description_get_family(description);
  // The description owns the family, so it is copied before the free; null becomes an empty
  // string.
  std::string out = family != nullptr ? family : "";
  pango_font_description_free(description);
  // A list of families ("Cantarell, Noto Sans 11"): the first one.
  out = out.substr(0, out.find(','));
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace kavrin
