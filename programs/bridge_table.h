#pragma once

// The program's one bridge table: every subsystem's exported methods,
// assembled here on top, where the whole program is known. The window, the
// harness and the tests all call through it.

#include "core/bridge.h"

namespace kavrin {

// Built on first use and never changed afterwards.
const BridgeTable& bridgeTable();

}  // namespace kavrin
