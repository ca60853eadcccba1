#include "window/window_app.h"

#include <clocale>
#include <gtk/gtk.h>
#include <thread>

#include "base/process.h"
#include "download/abandoned_downloads.h"
#include "download/close_handshake.h"
#include "download/download_runs.h"
#include "window/gtk_window_shell.h"
#include "core/app.h"
#include "core/lifecycle.h"

namespace kavrin {

std::expected<WindowEnd, Error> runWindowShell(App& app, const BridgeTable& methods,
                                               const std::filesystem::path& webviewDataDir) {
  if (!gtk_init_check(nullptr, nullptr)) {
    return std::unexpected(Error("Das Fenster kann nicht geöffnet werden: keine grafische Anzeige verfügbar."));
  }
  // GTK switched to the user's locale; numbers (tool output, JSON) are read
  // and written in the C form whatever the language.
  std::setlocale(LC_NUMERIC, "C");
  WindowOptions options;
  options.dataDir = webviewDataDir;
  // Closing waits for the downloads: paused, their queue saved, then quit.
  ShellHooks hooks{
      .startup = [&app](WindowShell* shell) { startup(app, shell); },
      .domReady = [&app](WindowShell* shell) { domReady(app, shell); },
      .beforeClose = [&app, work = app.downloadRuns().downloadCloseWork(app.shellLife.token())](
                         WindowShell* shell) { return beforeClose(app, shell, work); },
      .shutdown = [&app, work = app.downloadRuns().downloadCloseWork(app.shellLife.token())](
                      WindowShell* shell) { shutdown(app, shell, work); },
      .terminationRequested = [&app, work = app.downloadRuns().downloadCloseWork(app.shellLife.token())](
                                  WindowShell* shell) { terminationRequested(app, shell, work); },
  };
  // What an earlier run left behind when it was killed, off the main thread.
  std::thread([&app] { removeAbandonedDownloads(app); }).detach();
  // The shell stays allocated until the process ends: `App` keeps it as its
  // context, and page calls still running on worker threads may reach it.
  auto* shell = new GtkWindowShell(app, methods, std::move(options), std::move(hooks));
  shell->run();
  return WindowEnd{.restart = shell->restartWanted()};
}

bool startProgramAnew(const std::vector<std::string>& args) {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return false;
  // Not through runTool: the next run is no tool of this one; it is left
  // to run on in its own process group when this one ends.
  BackgroundCommand next(exe.string(), args);
  return !next.startDetached().has_value();
}
}  // namespace kavrin
