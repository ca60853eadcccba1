#pragma once

#include <expected>
#include <string>

#include "base/error.h"

namespace kavrin {

// Hands an absolute path to the desktop's opener (xdg-open from PATH). The
// opener runs in its own process group with no standard streams; the call
// does not wait for it, and a background thread reaps it. Only a failure to
// start is reported.
// Without the opener on PATH the failure says so by its code, which
// isMissingOpener tells apart from any system error.
std::expected<void, Error> startOpenCommand(const std::string& absolutePath);

bool isMissingOpener(const Error& e);

}  // namespace kavrin
