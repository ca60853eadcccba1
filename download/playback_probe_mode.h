#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kavrin {

// The head of the command-line dispatch: handles the arguments when the first
// one is exactly a playback-probe flag. Answers (handled, exit code).
std::pair<bool, int> platformPlaybackProbe(const std::vector<std::string>& args);

}  // namespace kavrin
