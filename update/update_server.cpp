/*
 * Supplies the update server's addresses and the settings for GET requests to it. Both addresses
 * use the host fixed at build time, and updateHTTPRequest installs a redirect check that passes
 * each target through validateUpdateDownloadURL, so a redirect to another host or away from HTTPS
 * is refused. Test seams are handed on separately and do not change the host the check expects.
 */
#include "update/update_server.h"

#include <fmt/format.h>

#include "base/test_seams.h"
#include "net/web_url.h"
#include "text/ascii_text.h"
#include "text/unicode_text.h"

#ifndef KAVRIN_UPDATE_HOST
#error "KAVRIN_UPDATE_HOST must be set by the build"
#endif

namespace kavrin {

namespace {

// Requests already made in one exchange from which no further redirect is
// followed: so at most 4 redirects.
constexpr int kUpdateRedirectStop = 5;

}  // namespace

std::string_view updateServerHost() { return KAVRIN_UPDATE_HOST; }

HttpsConnectSeams updateServerSeams(const AppTestSeams& seams) {
  return HttpsConnectSeams{seams.httpsConnectTo, seams.httpsCaFile};
}

std::string updateManifestURL() { return fmt::format("https://{}/kavrin/stable/update.json", updateServerHost()); }

std::string updateAppcastURL() { return fmt::format("https://{}/kavrin/stable/appcast.xml", updateServerHost()); }

std::optional<std::string> validateUpdateDownloadURL(std::string_view address, std::string_view host) {
  auto url = parseWebURL(trimView(address));
  if (!url) return "invalid url";
  if (asciiLower(url->scheme) != "https") return "invalid scheme";
  if (!equalFoldText(trimView(url->hostname()), host)) return "invalid host";
  const std::string port = url->port();
  // An explicit 443 passes like an absent port; 8443 gives "invalid authority".
  if (url->hasUserInfo || !(port.empty() || port == "443")) return "invalid authority";
  if (trimView(url->path).empty()) return "missing path";
  return std::nullopt;
}

HttpsGetRequest updateHTTPRequest(const HttpsConnectSeams& seams, std::string url, std::chrono::milliseconds timeout,
                                  std::vector<std::string> headers) {
  HttpsGetRequest request;
  request.url = std::move(url);
  request.headers = std::move(headers);
  request.timeout = timeout;
  // With 4 requests made a redirect can still be followed, with 5 it is refused. The lambda
  // captures nothing, so it stays valid after this function returns.
  request.checkRedirect = [](const WebURL& target, int requestsMade) -> std::optional<std::string> {
    if (requestsMade >= kUpdateRedirectStop) return "too many redirects";
    return validateUpdateDownloadURL(target.toString());
  };
  request.seams = seams;
  return request;
}

}  // namespace kavrin
