#include "shell/bridge.h"

namespace kavrin {

void registerAnalysisMethods(BridgeTable& /*table*/) {}

}  // namespace kavrin
