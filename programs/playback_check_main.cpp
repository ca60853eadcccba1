// kavrin-probe: the playback check as a program of its own, beside the
// program. The MP4 path runs it once for every finished file; started as the
// window program, each check would first load GTK and WebKit (about a
// hundred libraries) only to decode a few frames. This one needs the check's
// decision logic, and loads the media backend module when it decodes.
//
//   kavrin-probe --kavrin-quicktime-probe|-verify|-verify-local FILE
//
// The arguments, output and exit codes are those of the program's check
// mode (download/playback_check_mode.h); anything else exits 2.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <vector>

#include "download/playback_check_mode.h"

namespace {

// Window tests hold a check while they close the program around it: with
// the automation switch, a check waits as long as the file named by
// KAVRIN_TEST_PROBE_HOLD exists (two minutes at most). A normal start has
// neither variable.
void waitWhileATestHoldsTheCheck() {
  const char* automation = std::getenv("KAVRIN_TEST_AUTOMATION");
  const char* hold = std::getenv("KAVRIN_TEST_PROBE_HOLD");
  if (automation == nullptr || std::string_view(automation) != "1" || hold == nullptr || *hold == '\0') return;
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (::access(hold, F_OK) == 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace

int main(int argc, char** argv) {
  // As in the program: a write past a file-size limit fails instead of
  // ending the check.
  std::signal(SIGXFSZ, SIG_IGN);
  waitWhileATestHoldsTheCheck();
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (auto [handled, code] = kavrin::platformPlaybackProbe(args); handled) return code;
  std::fputs(
      "usage: kavrin-probe --kavrin-quicktime-probe|--kavrin-quicktime-verify|"
      "--kavrin-quicktime-verify-local FILE\n",
      stderr);
  return 2;
}
