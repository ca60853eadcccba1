#include "diagnostics/diagnostic_report.h"
#include "core/app.h"
#include "core/bridge.h"
#include "core/component_check.h"
#include "support/support_request.h"

namespace kavrin {

namespace {

// The request reads the application the way the diagnostic report does
// (it may attach one) and sends through the same test seams.
std::expected<SupportResponse, Error> SubmitSupportRequestMethod(App& app, const WireDecoded<SupportRequest>& form) {
  return SubmitSupportRequest(DiagnosticReportSources{.journal = app,
                                                      .components = app,
                                                      .checkComponents = [&app] { CheckComponents(&app); },
                                                      .seams = app.seams(),
                                                      .window = app,
                                                      .figures = app,
                                                      .shell = app.context()},
                              form);
}

}  // namespace

void registerSupportMethods(BridgeTable& table) {
  // Builds the report when asked and waits for the support server (25 s).
  table.add("SubmitSupportRequest", &SubmitSupportRequestMethod, {"request"}, BridgeCallKind::longRunning);
}

}  // namespace kavrin
