#pragma once

// What the web engine does by itself that a desktop program must not: its
// own context menu offers Back, Forward, Stop and Reload, and a reload
// throws the user back to the start with the link and the analysis gone.

namespace kavrin {

// Keys that reload a browser page (F5, Ctrl+R, each with Shift or Ctrl);
// the window swallows them. `modifiers` is the GDK modifier state.
bool isReloadShortcut(unsigned keyval, unsigned modifiers);

// Whether an item of the engine's context menu may stay: only the editing
// actions of a text field or a selection (cut, copy, paste, delete, select
// all). The page's own menus (the link field's) prevent the engine's menu
// before it is asked for.
bool keepsEngineMenuAction(int action);

}  // namespace kavrin
