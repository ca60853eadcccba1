#include "update/update_install.h"

#include <fmt/format.h>

#include "diagnostics/session_events.h"
#include "shell/app.h"
#include "shell/version.h"
#include "text/unicode_text.h"
#include "update/appcast.h"
#include "update/update_manifest.h"
#include "update/update_server.h"
#include "update/updater.h"
#include "update/version_code.h"

namespace kavrin {

UpdateInstallResult installUpdateWith(App& app, const UpdateInstallRequest& request, Updater& updater) {
  const int target = versionCodeFromString(request.version);
  recordUpdateInstallRequested(app, target);
  const auto refuse = [&](const char* message) {
    recordUpdateInstallResult(app, target, false);
    return UpdateInstallResult{false, message};
  };

  if (target <= kAppVersionCode) return refuse("Die Update-Version ist ungültig.");
  const std::string_view address = trimView(request.installerUrl);
  const std::string_view digest = trimView(request.sha256);
  if (address.empty() || digest.empty() || !isUpdateSHA256(digest) || request.size < 0 ||
      request.size > kUpdateAssetMaxSize) {
    return refuse("Update-Datei unvollständig. Bitte erneut prüfen.");
  }
  if (validateUpdateDownloadURL(address)) return refuse("Die Update-Datei ist ungültig.");

  if (app.context() != nullptr) {
    app.emitEvent(kUpdateProgressEvent, recordToJson(UpdateProgressEvent{.phase = "starting-installer",
                                                                          .indeterminate = true,
                                                                          .detail = "KAVRIN Updater wird gestartet..."}));
  }
  const bool started = sparkleAppcastOffersVersion(app, request.version) && updater.checkForUpdates();
  recordUpdateLauncherStartResult(app, target, started);
  if (!started) return refuse(kUpdaterNotStartedMessage);
  return UpdateInstallResult{true, "KAVRIN Updater wurde geöffnet. Das Update wird automatisch installiert."};
}

std::expected<UpdateInstallResult, Error> InstallUpdate(App& app, const UpdateInstallRequest& request) {
  return installUpdateWith(app, request, platformUpdater());
}

}  // namespace kavrin
