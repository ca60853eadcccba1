#pragma once

// The update server: its host, fixed when the program is built, the
// addresses of the manifest and the appcast on it, the rule every address
// on the way to it must pass, and the request settings the update calls
// share.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/https_transport.h"

namespace kavrin {

struct AppTestSeams;

// The update server's host name (the build's KAVRIN_UPDATE_HOST; a name
// under ".invalid" unless the build names a real server).
std::string_view updateServerHost();

// "https://HOST/kavrin/stable/update.json" and ".../appcast.xml".
std::string updateManifestURL();
std::string updateAppcastURL();

// The refusal of an address that may not be fetched for an update: HTTPS,
// exactly the update host, no user information, port empty or 443, a path.
// nullopt when the address passes. Each refusal is its own short text
// ("invalid url", "invalid scheme", "invalid host", "invalid authority",
// "missing path").
std::optional<std::string> validateUpdateDownloadURL(std::string_view address, std::string_view host);
inline std::optional<std::string> validateUpdateDownloadURL(std::string_view address) {
  return validateUpdateDownloadURL(address, updateServerHost());
}

// Where the update server's requests really connect: the test seams'
// redirection (tests); the program runs with none.
HttpsConnectSeams updateServerSeams(const AppTestSeams& seams);

// A GET on the update server with the given overall time limit: at most
// 4 redirects, each target checked by validateUpdateDownloadURL; where the
// connection really goes comes from the application's test seams.
HttpsGetRequest updateHTTPRequest(const HttpsConnectSeams& seams, std::string url, std::chrono::milliseconds timeout,
                                  std::vector<std::string> headers);

}  // namespace kavrin
