#include "shell/bridge.h"

namespace kavrin {

void registerLibraryMethods(BridgeTable& /*table*/) {}

}  // namespace kavrin
