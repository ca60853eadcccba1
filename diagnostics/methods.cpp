#include "diagnostics/diagnostic_report.h"
#include "diagnostics/frontend_metrics.h"
#include "core/app.h"
#include "core/bridge.h"
#include "core/component_check.h"

namespace kavrin {

namespace {

// The exported methods hand each step the parts of the application it uses.
DiagnosticReportSources reportSources(App& app) {
  return DiagnosticReportSources{.journal = app,
                                 .components = app,
                                 .checkComponents = [&app] { CheckComponents(&app); },
                                 .seams = app.seams(),
                                 .window = app,
                                 .figures = app,
                                 .shell = app.context()};
}

std::expected<void, Error> SetFrontendDiagnosticMetricsMethod(App& app, std::int64_t innerWidth,
                                                              std::int64_t innerHeight, double devicePixelRatio) {
  return SetFrontendDiagnosticMetrics(app, innerWidth, innerHeight, devicePixelRatio);
}

std::expected<DiagnosticReportResult, Error> CreateDiagnosticReportMethod(
    App& app, const std::optional<DiagnosticReportOptions>& options) {
  return CreateDiagnosticReport(reportSources(app), options);
}

}  // namespace

void registerDiagnosticsMethods(BridgeTable& table) {
  table.add("SetFrontendDiagnosticMetrics", &SetFrontendDiagnosticMetricsMethod,
            {"innerWidth", "innerHeight", "devicePixelRatio"});
  // Runs a component check when none was made and probes the four tools
  // (up to about 10 s), then waits for the save dialog.
  table.add("CreateDiagnosticReport", &CreateDiagnosticReportMethod, {"options"}, BridgeCallKind::longRunning);
}

}  // namespace kavrin
