#include "shell/lifecycle.h"

#include "diagnostics/session_events.h"
#include "shell/app.h"

namespace kavrin {

void startup(App& app, WindowShell* shell) {
  app.setContext(shell);
  DiagnosticSessionEvent started;
  started.type = DiagnosticSessionEventType::app;
  started.phase = DiagnosticSessionEventPhase::startup;
  started.outcome = DiagnosticSessionEventOutcome::started;
  appendDiagnosticSessionEvent(app, started);
  // WINDOW SIZE: applySavedWindowState(shell, "startup") goes here.
}

void domReady(App& app, WindowShell* shell) {
  app.setContext(shell);
  // WINDOW SIZE: verifyPendingAppliedWindowSize(shell, "dom-ready-readback"),
  // then applySavedWindowState(shell, "dom-ready") go here.
}

bool beforeClose(App& /*app*/, WindowShell* /*shell*/) {
  // WINDOW SIZE: saveCurrentWindowSize(shell) goes here, at every request.
  // CLOSE HANDSHAKE: answer requestSafeClose(...) here; until then every
  // close request is allowed.
  return false;
}

void shutdown(App& /*app*/, WindowShell* /*shell*/) {
  // CLOSE HANDSHAKE: stopDownloadsForClose with a 15 s token, its failure to
  // the debug log, then releaseQueueStore, go here.
}

}  // namespace kavrin
