#include "diagnostics/frontend_metrics.h"
#include "shell/bridge.h"

namespace kavrin {

void registerDiagnosticsMethods(BridgeTable& table) {
  table.add("SetFrontendDiagnosticMetrics", &SetFrontendDiagnosticMetrics);
}

}  // namespace kavrin
