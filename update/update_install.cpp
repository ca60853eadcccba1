/*
 * Carries out one install request: checks it, then hands over to the platform's updater. The
 * request's own fields are checked before the appcast is consulted, so a request with unusable
 * fields is refused early. Refusals and launcher starts are recorded in the journal, and success
 * means only that the updater was opened, not that the update is installed.
 */
#include "update/update_install.h"

#include <fmt/format.h>

#include "base/app_services.h"
#include "base/session_events.h"
#include "base/version.h"
#include "text/unicode_text.h"
#include "update/appcast.h"
#include "update/update_manifest.h"
#include "update/update_server.h"
#include "update/updater.h"
#include "update/version_code.h"

namespace kavrin {

UpdateInstallResult installUpdateWith(const EventEmitter& events, SessionJournal& journal,
                                      const HttpsConnectSeams& seams, const UpdateInstallRequest& request,
                                      Updater& updater) {
  const int target = versionCodeFromString(request.version);
  recordUpdateInstallRequested(journal, target);
  const auto refuse = [&](const char* message) {
    recordUpdateInstallResult(journal, target, false);
    return UpdateInstallResult{false, message};
  };

  // The running version itself is refused too, not only older ones.
  if (target <= kAppVersionCode) return refuse("Die Update-Version ist ungültig.");
  const std::string_view address = trimView(request.installerUrl);
  const std::string_view digest = trimView(request.sha256);
  if (address.empty() || digest.empty() || !isUpdateSHA256(digest) || request.size < 0 ||
      request.size > kUpdateAssetMaxSize) {
    return refuse("Update-Datei unvollständig. Bitte erneut prüfen.");
  }
  // A true value here means the address was rejected.
  if (validateUpdateDownloadURL(address)) return refuse("Die Update-Datei ist ungültig.");
  if (!updater.installsUpdates()) {
    recordUpdateLauncherStartResult(journal, target, false);
    return refuse(kInstallUnavailableMessage);
  }

  if (events.listening()) {
    const UpdateProgressEvent starting{
        .phase = UpdatePhase::startingInstaller, .indeterminate = true, .detail = "KAVRIN Updater wird gestartet..."};
    events.emitEvent(kUpdateProgressEvent, recordToJson(starting));
  }
  // The appcast must offer the wanted version first; if it does not, && keeps the updater from
  // being opened.
  const bool started = sparkleAppcastOffersVersion(seams, request.version) && updater.checkForUpdates();
  recordUpdateLauncherStartResult(journal, target, started);
  if (!started) return refuse(kUpdaterNotStartedMessage);
  // No install result is recorded here, as the outcome is not known yet.
  return UpdateInstallResult{true, "KAVRIN Updater wurde geöffnet. Das Update wird automatisch installiert."};
}

}  // namespace kavrin
