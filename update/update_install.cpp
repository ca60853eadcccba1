#include "update/update_install.h"

#include <fmt/format.h>

#include "shell/session_events.h"
#include "shell/app_services.h"
#include "shell/version.h"
#include "text/unicode_text.h"
#include "update/appcast.h"
#include "update/update_manifest.h"
#include "update/update_server.h"
#include "update/updater.h"
#include "update/version_code.h"

namespace kavrin {

std::expected<UpdateInstallRequest, Error> parseUpdateInstallRequest(const Json& object) {
  UpdateInstallRequest request;
  for (auto [key, out] : {std::pair{"version", &request.version}, std::pair{"installerUrl", &request.installerUrl},
                          std::pair{"sha256", &request.sha256}}) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) continue;
    if (!it->is_string()) return std::unexpected(Error(fmt::format("argument 1: \"{}\" must be a text", key)));
    *out = it->get<std::string>();
  }
  if (auto it = object.find("size"); it != object.end() && !it->is_null()) {
    if (!it->is_number_integer() ||
        (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))) {
      return std::unexpected(Error("argument 1: \"size\" must be a whole number"));
    }
    request.size = it->get<std::int64_t>();
  }
  return request;
}

Json toJson(const UpdateInstallResult& result) {
  Json j = Json::object();
  j["success"] = result.success;
  putText(j, "message", result.message);
  return j;
}

UpdateInstallResult installUpdateWith(const EventEmitter& events, SessionJournal& journal,
                                     const HttpsConnectSeams& seams, const UpdateInstallRequest& request,
                                     Updater& updater) {
  const int target = versionCodeFromString(request.version);
  recordUpdateInstallRequested(journal, target);
  const auto refuse = [&](const char* message) {
    recordUpdateInstallResult(journal, target, false);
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

  if (events.listening()) {
    events.emitEvent("update-progress", Json{{"phase", "starting-installer"},
                                             {"indeterminate", true},
                                             {"detail", "KAVRIN Updater wird gestartet..."}});
  }
  const bool started = sparkleAppcastOffersVersion(seams, request.version) && updater.checkForUpdates();
  recordUpdateLauncherStartResult(journal, target, started);
  if (!started) return refuse(kUpdaterNotStartedMessage);
  return UpdateInstallResult{true, "KAVRIN Updater wurde geöffnet. Das Update wird automatisch installiert."};
}

}  // namespace kavrin
