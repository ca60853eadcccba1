#include "core/lifecycle.h"

#include "base/session_events.h"
#include "core/app.h"
#include "core/window_state.h"

namespace kavrin {

void startup(App& app, WindowShell* shell) {
  app.setContext(shell);
  DiagnosticSessionEvent started;
  started.type = DiagnosticSessionEventType::app;
  started.phase = DiagnosticSessionEventPhase::startup;
  started.outcome = DiagnosticSessionEventOutcome::started;
  appendDiagnosticSessionEvent(app, started);
  applySavedWindowState(app, shell, WindowRestorePhase::startup);
}

void domReady(App& app, WindowShell* shell) {
  app.setContext(shell);
  verifyPendingAppliedWindowSize(app, shell, WindowSizeReadback::domReady);
  applySavedWindowState(app, shell, WindowRestorePhase::domReady);
}

bool beforeClose(App& /*app*/, WindowShell* shell, const CloseWork& work) {
  // Kept at every request, a vetoed one too.
  saveCurrentWindowSize(shell);
  return work.beforeClose ? work.beforeClose(shell) : false;
}

void shutdown(App& app, WindowShell* /*shell*/, const CloseWork& work) {
  // A close sequence still waiting for the page has nobody to answer it.
  app.shellLife.cancel();
  if (work.shutdown) work.shutdown();
}

}  // namespace kavrin

namespace kavrin {

void terminationRequested(App& /*app*/, WindowShell* shell, const CloseWork& work) {
  if (work.terminationRequested) work.terminationRequested(shell);
}

}  // namespace kavrin
