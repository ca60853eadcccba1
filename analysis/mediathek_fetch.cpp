/*
 * Performs the single GET that collection reading is built on: the address is checked against the
 * allowlist before anything is sent and again at each redirect, the transport runs under fixed
 * limits, and its outcome becomes either the body or an error. The fetcher made from the test
 * seams wraps the same function, so these checks apply to it too.
 */
#include "analysis/mediathek_fetch.h"

#include <fmt/format.h>

#include "analysis/mediathek_links.h"
#include "text/unicode_text.h"

namespace kavrin {

std::expected<std::string, Error> fetchMediathekResource(const CancelToken& ctx, const std::string& url,
                                                         const HttpsConnectSeams& seams) {
  auto parsed = parseWebURL(url);
  if (!parsed || !isAllowedMediathekResourceURL(&*parsed)) {
    return std::unexpected(mediathekFailure("Mediathek resource URL is outside the source allowlist"));
  }
  HttpsGetRequest request;
  request.url = url;
  request.headers = {
      fmt::format("User-Agent: {}", kMediathekUserAgent),
      equalFoldText(parsed->hostname(), kARDMediathekAPIHost) ? std::string("Accept: application/json")
                                                              : std::string("Accept: text/html,application/xhtml+xml"),
  };
  request.timeout = kMediathekRequestTimeout;
  // One byte over the cap is enough to know the body is too large.
  request.maxBodyBytes = kMediathekMaxBodyBytes;
  request.checkRedirect = [](const WebURL& target, int requestsMade) -> std::optional<std::string> {
    // The first redirect arrives with one request made. The fourth passes, as 4 > 4 is false, and
    // the fifth is refused.
    if (requestsMade > kMediathekMaxRedirects) return "too many Mediathek redirects";
    if (!isAllowedMediathekResourceURL(&target)) return "Mediathek redirect left the source allowlist";
    return std::nullopt;
  };
  request.cancel = ctx;
  request.seams = seams;

  auto response = httpsGet(request);
  if (!response) {
    switch (httpsErrorKind(response.error())) {
      case HttpsErrorKind::Canceled:
        // Only this branch adds the canceled mark. A timeout takes the default branch and stays an
        // ordinary failure.
        return std::unexpected(response.error().wrap(response.error().message(), ErrorKind::canceled));
      case HttpsErrorKind::BodyTooLarge:
        return std::unexpected(response.error().wrap("Mediathek response exceeds size limit"));
      default:
        return std::unexpected(response.error());
    }
  }
  if (response->status < 200 || response->status > 299) {
    return std::unexpected(mediathekFailure(fmt::format("Mediathek HTTP status {}", response->status)));
  }
  return std::move(response->body);
}

MediathekFetcher defaultMediathekFetcher(const AppTestSeams& seams) {
  HttpsConnectSeams connect{seams.httpsConnectTo, seams.httpsCaFile};
  // The seams are captured by value, because the local they come from is gone once the fetcher is
  // returned.
  return
      [connect](const CancelToken& ctx, const std::string& url) { return fetchMediathekResource(ctx, url, connect); };
}

}  // namespace kavrin
