#include "download/playback_probe_mode.h"

namespace kavrin {

std::pair<bool, int> platformPlaybackProbe(const std::vector<std::string>& args) {
  if (args.empty()) return {false, 0};
  const std::string& flag = args.front();
  if (flag != "--kavrin-quicktime-probe" && flag != "--kavrin-quicktime-verify" &&
      flag != "--kavrin-quicktime-verify-local") {
    return {false, 0};
  }
  // The probe itself is not built yet: every handled call fails quietly.
  return {true, 1};
}

}  // namespace kavrin
