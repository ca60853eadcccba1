#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <string>
#include <vector>

#include "programs/bridge_table.h"
#include "base/exit_removals.h"
#include "base/process.h"
#include "base/user_dirs.h"
#include "download/playback_check_mode.h"
#include "window/page_engine_options.h"
#include "window/window_app.h"
#include "window/window_test_seams.h"
#include "selftest/smoke_command.h"
#include "core/app.h"

int main(int argc, char** argv) {
  // Before any thread: it sets the environment the page's process inherits.
  kavrin::setPageEngineOptions();
  // Two allocator arenas for all of the program's threads. By default each
  // thread that allocates may get an arena of its own (up to eight per
  // core), and what a page call's thread freed stays in its arena, kept
  // for that arena alone: with the start's calls that was about 2 MiB more
  // for the whole run. The heavy work runs in the tools the program starts;
  // its own threads mostly wait on them, so they seldom contend for an
  // arena.
  ::mallopt(M_ARENA_MAX, 2);
  // Under a file-size limit a write past it must fail with EFBIG, which is
  // handled like a full disk, instead of ending the program.
  std::signal(SIGXFSZ, SIG_IGN);
  // Ended by a signal, it still takes the tools it runs along, with what
  // they started.
  kavrin::installTerminationCleanup();
  std::vector<std::string> args(argv + 1, argv + argc);

  // Children still being waited for end with the program.
  auto finish = [](int code) {
    kavrin::killRegisteredProcessGroups();
    return code;
  };
  if (auto [handled, code] = kavrin::platformPlaybackProbe(args); handled) return finish(code);
  if (kavrin::smokeCommandRequested(args)) return finish(kavrin::runSmokeCommand(args));

  (void)kavrin::bridgeTable();  // built before the first page call arrives
  // The window tests point the update and support requests at a local
  // server; a normal start has no seams.
  static kavrin::App app(kavrin::windowTestSeamsFromEnvironment());
  auto dataDir = kavrin::webviewUserDataPath();
  int code = 0;
  bool restart = false;
  if (auto run = kavrin::runWindowShell(app, kavrin::bridgeTable(), dataDir); !run) {
    std::fprintf(stderr, "%s\n", run.error().message().c_str());
    code = 1;
  } else {
    restart = run->restart;
  }
  // Page calls may still be running on the shell's detached worker threads;
  // ending without static destructors keeps them off destroyed objects. The
  // tools they wait for go first, with everything those started; the
  // long-running calls then get a moment to finish their own clean-up.
  finish(code);
  (void)app.bridgeCalls.waitIdle(std::chrono::seconds(3));
  // A partial copy whose job did not get to remove it does not stay.
  kavrin::removeFilesRegisteredForExit();
  // Asked for by the page (after a reset): the new run starts once this
  // one has given up its tools, its locks and its folders.
  if (restart && !kavrin::startProgramAnew(args))
    std::fprintf(stderr, "kavrin: the program could not be started anew\n");
  std::fflush(nullptr);
  std::_Exit(code);
}
