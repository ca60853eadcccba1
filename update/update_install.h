#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "base/error.h"
#include "base/json.h"
#include "base/wire_record.h"

namespace kavrin {

class EventEmitter;
class SessionJournal;
struct HttpsConnectSeams;
class Updater;

// What the page asks to install: the check's offered version, installer
// address, digest and size.
struct UpdateInstallRequest {
  std::string version;
  std::string installerUrl;
  std::string sha256;
  std::int64_t size = 0;
};
// The page's object; a field of the wrong type is an argument error.
template <>
struct WireRecord<UpdateInstallRequest> {
  static constexpr std::string_view name = "UpdateInstallRequest";
  static constexpr WireErrors errors{"argument 1", WireLanguage::english};
  static constexpr auto fields = std::tuple{
      wire::field("version", &UpdateInstallRequest::version),
      wire::field("installerUrl", &UpdateInstallRequest::installerUrl),
      wire::field("sha256", &UpdateInstallRequest::sha256),
      wire::field("size", &UpdateInstallRequest::size),
  };
};

struct UpdateInstallResult {
  bool success = false;
  std::string message;
};
template <>
struct WireRecord<UpdateInstallResult> {
  static constexpr std::string_view name = "UpdateInstallAnswer";
  static constexpr WireErrors errors{"Ungültiges Installationsergebnis"};
  static constexpr auto fields = std::tuple{
      wire::field("success", &UpdateInstallResult::success),
      wire::omitEmpty("message", &UpdateInstallResult::message),
  };
};
inline Json toJson(const UpdateInstallResult& result) { return recordToJson(result); }

// One step of the update hand-off ("update-progress"); every field is left
// out when empty.
inline constexpr std::string_view kUpdateProgressEvent = "update-progress";
// Where the hand-off stands; the page words its own steps before and after.
enum class UpdatePhase { startingInstaller };
template <>
struct WireChoice<UpdatePhase> {
  static constexpr std::string_view name = "UpdatePhase";
  static constexpr std::string_view about = "Where the update hand-off stands.";
  static constexpr WireWord<UpdatePhase> words[] = {
      {UpdatePhase::startingInstaller, "starting-installer"},
  };
};
struct UpdateProgressEvent {
  std::optional<UpdatePhase> phase;
  double progress = 0;
  std::int64_t downloadedBytes = 0;
  std::int64_t totalBytes = 0;
  bool indeterminate = false;
  std::string detail;
};
template <>
struct WireRecord<UpdateProgressEvent> {
  static constexpr std::string_view name = "UpdateProgressEvent";
  static constexpr std::string_view about = "One step of the update hand-off; every field is left out when empty.";
  static constexpr WireErrors errors{"Ungültiger Update-Fortschritt"};
  static constexpr auto fields = std::tuple{
      wire::omitEmpty("phase", &UpdateProgressEvent::phase),
      wire::omitEmpty("progress", &UpdateProgressEvent::progress),
      wire::omitEmpty("downloadedBytes", &UpdateProgressEvent::downloadedBytes),
      wire::omitEmpty("totalBytes", &UpdateProgressEvent::totalBytes),
      wire::omitEmpty("indeterminate", &UpdateProgressEvent::indeterminate),
      wire::omitEmpty("detail", &UpdateProgressEvent::detail),
  };
};

// The refusal when the platform's updater does not start.
inline constexpr const char* kUpdaterNotStartedMessage =
    "Das Update konnte nicht sicher gestartet werden. Bitte versuche es später erneut.";
// The refusal where the platform installs no updates from inside the program.
inline constexpr const char* kInstallUnavailableMessage =
    "Die Installation von Updates aus KAVRIN heraus ist auf diesem System nicht verfügbar.";

// Checks the request once more (a newer version, a digest, a possible size,
// an installer on the update host), tells the page that the updater starts,
// makes sure the update server's appcast offers the version, and opens the
// updater. Where the platform installs no updates, nothing is fetched or
// started and the refusal says so. Records the request's session events.
// Refusals are told in the result.
UpdateInstallResult installUpdateWith(const EventEmitter& events, SessionJournal& journal,
                                      const HttpsConnectSeams& seams, const UpdateInstallRequest& request,
                                      Updater& updater);

}  // namespace kavrin
