#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "download/playback_probe_mode.h"
#include "platform/window/window_app.h"
#include "selftest/smoke_command.h"
#include "shell/app.h"
#include "shell/bridge.h"
#include "shell/user_dirs.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);

  if (auto [handled, code] = kavrin::platformPlaybackProbe(args); handled) return code;
  if (kavrin::smokeCommandRequested(args)) return kavrin::runSmokeCommand(args);

  (void)kavrin::bridgeTable();  // built before the first page call arrives
  static kavrin::App app;
  auto dataDir = kavrin::webviewUserDataPath();
  int code = 0;
  if (auto run = kavrin::runWindowShell(app, dataDir); !run) {
    std::fprintf(stderr, "%s\n", run.error().c_str());
    code = 1;
  }
  // Page calls may still be running on the shell's detached worker threads;
  // ending without static destructors keeps them off destroyed objects.
  std::fflush(nullptr);
  std::_Exit(code);
}
