#pragma once

#include <functional>

namespace kavrin {

class App;
class WindowShell;

// What the window's close and shutdown hooks ask of the work behind the page
// (the downloads and their saved queue). The shell knows it only through
// this, so it needs nothing from the subsystems above it; the program's
// window hands in the download pipeline's part (`downloadCloseWork`).
struct CloseWork {
  // At every close request, after the window size is kept: true keeps the
  // window open.
  std::function<bool(WindowShell* shell)> beforeClose;
  // After the window loop has ended, once nothing waits for the page any more.
  std::function<void()> shutdown;
  // At a termination signal, while the page can still answer.
  std::function<void(WindowShell* shell)> terminationRequested;
};

// The four hooks the window shell calls over the life of the window.
//
// startup: once the window exists, before the page can call anything (on the
//   shell's main thread, before its loop runs).
// domReady: each time the page has loaded (reloads included).
// beforeClose: at every close request; true keeps the window open.
// shutdown: after the window loop has ended, before the shell returns.
void startup(App& app, WindowShell* shell);
void domReady(App& app, WindowShell* shell);
bool beforeClose(App& app, WindowShell* shell, const CloseWork& work);
void shutdown(App& app, WindowShell* shell, const CloseWork& work);
// terminationRequested: at SIGTERM or SIGINT (a log-out), before the loop
//   ends and the shutdown hook runs.
void terminationRequested(App& app, WindowShell* shell, const CloseWork& work);

}  // namespace kavrin
