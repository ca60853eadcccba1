#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "shell/error.h"
#include "shell/json.h"

namespace kavrin {

class App;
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
std::expected<UpdateInstallRequest, Error> parseUpdateInstallRequest(const Json& object);

struct UpdateInstallResult {
  bool success = false;
  std::string message;
};
Json toJson(const UpdateInstallResult& result);

// The refusal when the platform's updater does not start.
inline constexpr const char* kUpdaterNotStartedMessage =
    "Das Update konnte nicht sicher gestartet werden. Bitte versuche es später erneut.";

// Checks the request once more (a newer version, a digest, a possible size,
// an installer on the update host), tells the page that the updater starts,
// makes sure the update server's appcast offers the version, and opens the
// updater. Records the request's session events. Refusals are told in the
// result.
UpdateInstallResult installUpdateWith(const EventEmitter& events, SessionJournal& journal,
                                     const HttpsConnectSeams& seams, const UpdateInstallRequest& request,
                                     Updater& updater);

// The page method, with the platform's updater.
std::expected<UpdateInstallResult, Error> InstallUpdate(App& app, const Json& request);

}  // namespace kavrin
