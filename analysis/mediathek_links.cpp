/*
 * Decides from the text of a link alone whether it names an ARD or ORF collection, and whether an
 * address may be fetched. Both entry points refuse on user information, port and scheme before
 * they look at the host and the path. The ORF path test serves both, so the page address built for
 * a matched ORF series also passes the fetch check, while the one built for an ARD collection does
 * not.
 */
#include "analysis/mediathek_links.h"

#include <re2/re2.h>

#include <algorithm>

#include "text/unicode_text.h"
#include "text/ascii_text.h"

namespace kavrin {

namespace {

const RE2& slugPattern() {
  // Compiled on first use and never destroyed, so the reference stays valid even while static
  // objects are torn down at exit.
  static const RE2& re = *new RE2("(?i)^[a-z0-9][a-z0-9-]*$");
  return re;
}

const RE2& collectionUUIDPattern() {
  // The third group must start with 1 to 5 and the fourth with 8, 9, a or b, so
  // 8a1b2c3d-1234-6abc-9def-0123456789ab is refused for its 6.
  static const RE2& re = *new RE2("(?i)^[0-9a-f]{8}-[0-9a-f]{4}-[1-5][0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  return re;
}

bool isSlug(std::string_view text) { return RE2::FullMatch(text, slugPattern()); }

bool isDecimalNumber(std::string_view text) {
  // all_of is true for an empty range, so emptiness has to be refused separately.
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool isORFSeriesPath(const std::vector<std::string>& segments) {
  if (segments.size() != 2 && segments.size() != 3) return false;
  if (!equalFoldText(segments[0], "sendereihe")) return false;
  if (!isDecimalNumber(segments[1])) return false;
  return segments.size() == 2 || isSlug(segments[2]);
}

}  // namespace

std::optional<knownMediathekCollection> matchKnownMediathekCollection(std::string_view link) {
  auto url = parseWebURL(trimSpace(link));
  if (!url || url->hasUserInfo || !url->port().empty()) return std::nullopt;
  if (url->scheme != "http" && url->scheme != "https") return std::nullopt;
  if (asciiLower(url->escapedPath()).find("%2f") != std::string::npos) return std::nullopt;

  const std::string host = toLowerText(trimSpace(url->hostname()));
  auto segments = splitCleanURLPath(url->path);
  if (!segments) return std::nullopt;

  if (host == kARDMediathekDomain || host == kARDMediathekWebsiteHost) {
    // Index of the keyword: /sammlung/SLUG/UUID gives 0, /ard/sammlung/SLUG/UUID gives 1 with
    // "ard" as the prefix.
    std::size_t first = 0;
    if (segments->size() == 4) {
      if (!isSlug((*segments)[0])) return std::nullopt;
      first = 1;
    } else if (segments->size() != 3) {
      return std::nullopt;
    }
    const std::string& keyword = (*segments)[first];
    const std::string& slug = (*segments)[first + 1];
    const std::string& uuid = (*segments)[first + 2];
    if (!equalFoldText(keyword, "sammlung") || !isSlug(slug) || !RE2::FullMatch(uuid, collectionUUIDPattern())) {
      return std::nullopt;
    }
    knownMediathekCollection out;
    out.Provider = "ard";
    // Lower case makes two spellings of one UUID give the same ID; PageURL keeps the segments as
    // written.
    out.ID = asciiLower(uuid);
    out.Slug = slug;
    out.PageURL = "https://" + std::string(kARDMediathekWebsiteHost);
    for (const auto& segment : *segments) out.PageURL += "/" + segment;
    out.Source = kARDMediathekDomain;
    out.Extractor = kARDCollectionExtractor;
    out.Prefix = first == 1 ? (*segments)[0] : std::string();
    return out;
  }

  if (host == kORFOnDemandHost) {
    if (!isORFSeriesPath(*segments)) return std::nullopt;
    knownMediathekCollection out;
    out.Provider = "orf";
    out.ID = (*segments)[1];
    out.Slug = segments->size() == 3 ? (*segments)[2] : std::string();
    out.PageURL = "https://" + std::string(kORFOnDemandHost) + "/sendereihe/" + out.ID;
    if (!out.Slug.empty()) out.PageURL += "/" + out.Slug;
    out.Source = kORFOnDemandHost;
    out.Extractor = kORFSeriesExtractor;
    return out;
  }
  return std::nullopt;
}

bool isAllowedMediathekResourceURL(const WebURL* url) {
  if (url == nullptr || url->hasUserInfo || !url->port().empty() || url->scheme != "https") return false;
  const std::string host = toLowerText(url->hostname());
  if (host == kORFOnDemandHost) {
    auto segments = splitCleanURLPath(url->path);
    return segments && isORFSeriesPath(*segments);
  }
  if (host == kARDMediathekAPIHost) {
    // Case counts here and the final slash is required, so a path with /ARD/x and one that ends in
    // /ard are both refused.
    return url->escapedPath().starts_with("/page-gateway/compilations/ard/");
  }
  return false;
}

}  // namespace kavrin
