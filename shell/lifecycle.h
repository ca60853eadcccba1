#pragma once

namespace kavrin {

class App;
class WindowShell;

// The four hooks the window shell calls over the life of the window.
//
// startup: once the window exists, before the page can call anything (on the
//   shell's main thread, before its loop runs).
// domReady: each time the page has loaded (reloads included).
// beforeClose: at every close request; true keeps the window open.
// shutdown: after the window loop has ended, before the shell returns.
void startup(App& app, WindowShell* shell);
void domReady(App& app, WindowShell* shell);
bool beforeClose(App& app, WindowShell* shell);
void shutdown(App& app, WindowShell* shell);

}  // namespace kavrin
