#pragma once

// Which links name a broadcaster collection (an ARD "sammlung" or an ORF
// "sendereihe"), and which addresses the collection requests may fetch.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/mediathek_records.h"
#include "net/web_url.h"

namespace kavrin {

// The collection a link names, or nullopt. Refused: user information, an
// explicit port, a scheme other than http(s), an encoded slash in the path.
std::optional<knownMediathekCollection> matchKnownMediathekCollection(std::string_view link);

// Only https addresses without user information or explicit port on two
// shapes: an ORF series page (/sendereihe/NUMBER[/slug]) and the ARD
// collection API (/page-gateway/compilations/ard/...).
bool isAllowedMediathekResourceURL(const WebURL* url);

}  // namespace kavrin
