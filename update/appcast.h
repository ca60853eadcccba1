#pragma once

#include <string_view>

namespace kavrin {

struct HttpsConnectSeams;

// Whether an appcast document offers the target version or a newer one:
// the text of any element whose local name is "version" (whatever its
// prefix) read as a version text or a plain build number. The scan ends
// with false at the first malformed token or at the document's end;
// attributes are never read.
bool appcastOffersVersion(std::string_view document, int targetCode);

// Fetches the update server's appcast (12 s, at most 4 redirects on the
// update host) and scans its first 2 MiB for the version; every failure
// answers false, and a version that is no newer than nothing (code 0)
// answers false without a request.
bool sparkleAppcastOffersVersion(const HttpsConnectSeams& seams, std::string_view version);

}  // namespace kavrin
