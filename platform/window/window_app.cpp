#include "platform/window/window_app.h"

#include <clocale>
#include <gtk/gtk.h>
#include <spawn.h>
#include <thread>

#include "download/abandoned_downloads.h"
#include "download/close_handshake.h"
#include "download/download_runs.h"
#include "platform/window/gtk_window_shell.h"
#include "shell/app.h"
#include "shell/lifecycle.h"

extern char** environ;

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
      .beforeClose = [&app, work = app.downloadRuns().downloadCloseWork(app.shellLife.token())](WindowShell* shell) {
        return beforeClose(app, shell, work);
      },
      .shutdown = [&app, work = app.downloadRuns().downloadCloseWork(app.shellLife.token())](WindowShell* shell) {
        shutdown(app, shell, work);
      },
      .terminationRequested = [&app, work = app.downloadRuns().downloadCloseWork(app.shellLife.token())](WindowShell* shell) {
        terminationRequested(app, shell, work);
      },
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
  std::vector<std::string> words{exe.string()};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Its own session: nothing that ends this process's group reaches it.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  const int failed = posix_spawn(&pid, exe.c_str(), nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  return failed == 0;
}

}  // namespace kavrin
