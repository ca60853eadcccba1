#include "shell/bridge.h"

namespace kavrin {

void registerDownloadMethods(BridgeTable& /*table*/) {}

}  // namespace kavrin
