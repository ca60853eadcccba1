#pragma once

// The one way the collection resolver reads the broadcasters' services:
// an allowlisted HTTPS GET with the resolver's headers and limits.

#include <expected>
#include <string>

#include "analysis/mediathek_records.h"
#include "base/cancel_token.h"
#include "base/test_seams.h"
#include "net/https_transport.h"

namespace kavrin {

// GETs an allowlisted address (isAllowedMediathekResourceURL) with the
// User-Agent "KAVRIN-Mediathek-Resolver" and "Accept" "application/json"
// for the ARD API host, else "text/html,application/xhtml+xml"; 20 s for
// the request, at most 4 redirects, each target on the allowlist; a 2xx
// status; at most 4 MiB of body. The token's end stops the request at once
// (a cancellation gives the error marked canceled).
std::expected<std::string, Error> fetchMediathekResource(const CancelToken& ctx, const std::string& url,
                                                         const HttpsConnectSeams& seams = {});

// fetchMediathekResource with the test seams' HTTPS connect redirections
// (none in the program).
MediathekFetcher defaultMediathekFetcher(const AppTestSeams& seams);

}  // namespace kavrin
