#include "diagnostics/diagnostic_report.h"
#include "diagnostics/frontend_metrics.h"
#include "shell/bridge.h"

namespace kavrin {

void registerDiagnosticsMethods(BridgeTable& table) {
  table.add("SetFrontendDiagnosticMetrics", &SetFrontendDiagnosticMetrics);
  // Runs a component check when none was made and probes the four tools
  // (up to about 10 s), then waits for the save dialog.
  table.add("CreateDiagnosticReport", &CreateDiagnosticReport, BridgeCallKind::longRunning);
}

}  // namespace kavrin
