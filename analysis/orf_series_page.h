#pragma once

// An ORF on-demand series read from its HTML pages: every link to a video
// page of the series becomes an entry with title, thumbnail, duration and,
// where the page shows them, season and episode numbers.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "net/html_nodes.h"
#include "analysis/mediathek_records.h"
#include "net/web_url.h"

namespace kavrin {

// Reads the series page, then "?page=2" to "?page=5" while fewer entries
// are kept than the first page declares ("24 Videos") and fewer than 500;
// stops after a page that adds nothing new. Entries are sorted by season
// and episode when every entry has distinct numbers.
std::expected<mediathekCollectionResult, Error> resolveORFCollection(const CancelToken& ctx,
                                                                     const knownMediathekCollection& match,
                                                                     const MediathekFetcher& fetcher);

// One page; `pageURL` is the base for relative links and images.
std::expected<mediathekCollectionResult, Error> parseORFCollectionHTML(std::string_view body, const WebURL* pageURL);

// The canonical https address of a video page of the ORF on-demand host
// (query and fragment cleared), or nullopt for any other link.
std::optional<std::string> resolveORFVideoURL(const WebURL& pageURL, std::string_view link);

std::string findMediathekPageTitle(const HtmlNode* document);
std::string findMediathekEntryTitle(const HtmlNode* anchor);
std::string findMediathekEntryThumbnail(const HtmlNode* anchor, const WebURL* pageURL);
std::int64_t findMediathekEntryDuration(const HtmlNode* anchor, std::string_view cleanedText);

// "PT1H2M3S" gives 3723; any other form (days, fractions) gives 0.
std::int64_t parseSimpleISODuration(std::string_view text);

void sortMediathekEntriesByEpisodeIfComplete(std::vector<mediathekResolvedEntry>& entries);

}  // namespace kavrin
