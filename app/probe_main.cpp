// kavrin-probe: the playback probe as a program of its own, beside the
// program. The MP4 path runs it once for every finished file; started as the
// window program, each check would first load GTK and WebKit (about a
// hundred libraries) only to decode a few frames. This one needs the probe's
// decision logic, and loads the media backend module when it decodes.
//
//   kavrin-probe --kavrin-quicktime-probe|-verify|-verify-local FILE
//
// The arguments, output and exit codes are those of the program's probe
// mode (download/playback_probe_mode.h); anything else exits 2.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "download/playback_probe_mode.h"

int main(int argc, char** argv) {
  // As in the program: a write past a file-size limit fails instead of
  // ending the probe.
  std::signal(SIGXFSZ, SIG_IGN);
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (auto [handled, code] = kavrin::platformPlaybackProbe(args); handled) return code;
  std::fputs("usage: kavrin-probe --kavrin-quicktime-probe|--kavrin-quicktime-verify|"
             "--kavrin-quicktime-verify-local FILE\n",
             stderr);
  return 2;
}
