#include "shell/bridge.h"

namespace kavrin {

void registerDiagnosticsMethods(BridgeTable& /*table*/) {}

}  // namespace kavrin
