#pragma once

// What the web engine does by itself that a desktop program must not: its
// own context menu offers Back, Forward, Stop and Reload, and a reload
// throws the user back to the start with the link and the analysis gone.

#include <string>
#include <string_view>

namespace kavrin {

// Keys that reload a browser page (F5, Ctrl+R, each with Shift or Ctrl);
// the window swallows them. `modifiers` is the GDK modifier state.
bool isReloadShortcut(unsigned keyval, unsigned modifiers);

// Whether an item of the engine's context menu may stay: only the editing
// actions of a text field or a selection (cut, copy, paste, delete, select
// all). The page's own menus (the link field's) prevent the engine's menu
// before it is asked for.
bool keepsEngineMenuAction(int action);

// The family of the desktop's interface font, from a GTK font name such as
// "Cantarell 11" or "Noto Sans Bold 10"; empty when the name has none. The
// page names only the generic sans-serif family, which the window maps to
// this one: the desktop's own font, without the slow fallback search that a
// list of fonts the machine may not have costs the first page.
std::string interfaceFontFamily(std::string_view gtkFontName);

}  // namespace kavrin
