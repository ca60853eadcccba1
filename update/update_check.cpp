/*
 * Runs one update check from the request to the stored outcome. checkOnce fetches the manifest,
 * validates it, picks this platform's asset, validates that too and only then fills in the offer;
 * a failure at one of these stages leaves through a shared helper with `success` still false. Both
 * endings save the update meta record, and checkForUpdatesWith then adds one journal event for
 * good and bad checks alike.
 */
#include "update/update_check.h"

#include <chrono>

#include "base/session_events.h"
#include "base/version.h"
#include "net/https_transport.h"
#include "text/diagnostic_text.h"
#include "text/unicode_text.h"
#include "update/update_manifest.h"
#include "update/update_meta.h"
#include "update/update_server.h"

namespace kavrin {

namespace {

// A failure of the request itself (no connection, TLS, no answer in time),
// not an answer that was refused or could not be read.
bool noAnswerFromServer(const Error& error) {
  // The first HTTPS error in the cause chain decides; causes of other kinds are passed over. Its
  // kind tells a lost connection from an answer such as a status 500.
  for (const Error* at = &error; at != nullptr; at = at->cause()) {
    if (at->code().category() != httpsErrorCategory()) continue;
    const auto kind = static_cast<HttpsErrorKind>(at->code().value());
    return kind == HttpsErrorKind::Transport || kind == HttpsErrorKind::TimedOut;
  }
  return false;
}

UpdateCheckResult checkOnce(const HttpsConnectSeams& seams) {
  UpdateCheckResult r;
  r.currentVersion = formatAppDisplayVersion(kAppVersion, kAppTestRevision);
  r.currentCode = kAppVersionCode;
  r.checkedAtUtc = formatDiagnosticRFC3339Seconds(
      std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now()));

  // Returns `r` as filled so far, so whatever the page needs must be set before the call. The
  // outcome of saving is dropped: a check does not fail over its own notes.
  const auto failed = [&](const char* message) {
    r.message = message;
    (void)saveUpdateMeta(
        UpdateMeta{.lastCheckUtc = r.checkedAtUtc, .lastResult = UpdateMetaResult::error, .lastMessage = r.message});
    return r;
  };
  auto manifest = fetchUpdateManifest(seams, updateManifestURL());
  if (!manifest) {
    r.serverUnreachable = noAnswerFromServer(manifest.error());
    return failed("Update-Server momentan nicht erreichbar.");
  }
  if (!validateUpdateManifest(*manifest)) return failed("Update-Informationen sind ungültig.");
  auto asset = selectUpdateAsset(*manifest);
  if (!asset) return failed("Keine Update-Datei für diese Plattform verfügbar.");
  if (!validateUpdateAsset(*asset)) return failed("Update-Informationen sind ungültig.");

  r.success = true;
  r.latestVersion = trimSpace(manifest->version);
  r.latestCode = manifest->versionCode;
  r.notes = manifest->notes;
  r.mandatory = manifest->mandatory;
  r.criticalBelowVersionCode = manifest->criticalBelowVersionCode;
  r.installerUrl = trimSpace(asset->installerUrl);
  // An asset without an installer address of its own falls back to its plain one.
  if (r.installerUrl.empty()) r.installerUrl = trimSpace(asset->url);
  r.sha256 = trimSpace(asset->sha256);
  r.size = asset->size;
  r.publishedUtc = trimSpace(manifest->publishedUtc);
  // Codes are compared, not version texts; an equal code is no update.
  r.updateAvailable = r.latestCode > kAppVersionCode;
  // Installed 10924 with a threshold of 10925 is critical, with 10924 it is not; without a newer
  // release even a mandatory one is not.
  r.critical = r.updateAvailable && (r.mandatory || r.criticalBelowVersionCode > kAppVersionCode);
  r.message = r.updateAvailable ? "Update verfügbar: " + r.latestVersion : "KAVRIN ist aktuell.";
  (void)saveUpdateMeta(UpdateMeta{
      .lastCheckUtc = r.checkedAtUtc,
      .lastResult = r.updateAvailable ? UpdateMetaResult::updateAvailable : UpdateMetaResult::upToDate,
      .lastVersionSeen = r.latestVersion,
      .lastVersionCode = r.latestCode,
      .lastMessage = r.message,
      .lastMandatory = r.mandatory,
      .lastCritical = r.critical,
      .criticalBelowVersionCode = r.criticalBelowVersionCode,
  });
  return r;
}

}  // namespace

UpdateCheckResult checkForUpdatesWith(const HttpsConnectSeams& seams, SessionJournal& journal) {
  UpdateCheckResult r = checkOnce(seams);
  recordUpdateCheckResult(journal, UpdateCheckEventFacts{
                                       .succeeded = r.success,
                                       .currentCode = r.currentCode,
                                       .latestCode = r.latestCode,
                                       .updateAvailable = r.updateAvailable,
                                       .critical = r.critical,
                                   });
  return r;
}

}  // namespace kavrin
