/*
 * Ties the window's life to the App: start-up and page load store the shell and restore the saved
 * size, a close request saves the size and starts the close handshake, and the end stops downloads
 * before the saved queue's store is released.
 */
#include "shell/lifecycle.h"

#include "diagnostics/session_events.h"
#include "download/close_handshake.h"
#include "download/saved_queue.h"
#include "shell/debug_log.h"
#include "shell/window_state.h"
#include "shell/app.h"

namespace kavrin {

void startup(App& app, WindowShell* shell) {
  app.setContext(shell);
  DiagnosticSessionEvent started;
  started.type = DiagnosticSessionEventType::app;
  started.phase = DiagnosticSessionEventPhase::startup;
  started.outcome = DiagnosticSessionEventOutcome::started;
  appendDiagnosticSessionEvent(app, started);
  applySavedWindowState(app, shell, "startup");
}

void domReady(App& app, WindowShell* shell) {
  app.setContext(shell);
  // Reads back the size applied earlier before the next line applies one again.
  verifyPendingAppliedWindowSize(app, shell, "dom-ready-readback");
  applySavedWindowState(app, shell, "dom-ready");
}

bool beforeClose(App& app, WindowShell* shell) {
  // Kept at every request, a vetoed one too.
  saveCurrentWindowSize(shell);
  return requestSafeClose(app, app.shellLife.token(), frontendDownloadCloseUI(app, shell));
}

void shutdown(App& app, WindowShell* /*shell*/) {
  // A close sequence still waiting for the page has nobody to answer it.
  app.shellLife.cancel();
  // A source of its own, since shellLife has just been cancelled and its token would end the stop
  // at once. A failed stop is only logged, and the store is still released.
  CancelSource limit(kCloseStepLimit);
  if (auto stopped = stopDownloadsForClose(app, limit.token()); !stopped) {
    appendDebugAnalysisLog("Download-Bereinigung beim Beenden nicht abgeschlossen: " + stopped.error());
  }
  releaseQueueStore(app);
}

}  // namespace kavrin
