#include "platform/window/window_app.h"

#include <clocale>
#include <gtk/gtk.h>
#include <thread>

#include "download/abandoned_downloads.h"
#include "download/close_handshake.h"
#include "platform/window/gtk_window_shell.h"
#include "shell/app.h"
#include "shell/lifecycle.h"

namespace kavrin {

std::expected<void, Error> runWindowShell(App& app, const BridgeTable& methods,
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
      .beforeClose = [&app, work = downloadCloseWork(app, app, app.shellLife.token())](WindowShell* shell) {
        return beforeClose(app, shell, work);
      },
      .shutdown = [&app, work = downloadCloseWork(app, app, app.shellLife.token())](WindowShell* shell) {
        shutdown(app, shell, work);
      },
      .terminationRequested = [&app, work = downloadCloseWork(app, app, app.shellLife.token())](WindowShell* shell) {
        terminationRequested(app, shell, work);
      },
  };
  // What an earlier run left behind when it was killed, off the main thread.
  std::thread([&app] { removeAbandonedDownloads(app); }).detach();
  // The shell stays allocated until the process ends: `App` keeps it as its
  // context, and page calls still running on worker threads may reach it.
  auto* shell = new GtkWindowShell(app, methods, std::move(options), std::move(hooks));
  shell->run();
  return {};
}

}  // namespace kavrin
