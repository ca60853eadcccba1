#pragma once

// An ARD media library collection read from the ARD collection API: up to
// five pages of 100 teasers, one entry per on-demand video.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/mediathek_records.h"

namespace kavrin {

struct ARDCollectionPage {
  std::string title;
  std::int64_t totalElements = 0;
  bool totalKnown = false;  // the page gave "totalElements" (0 included)
  std::vector<mediathekResolvedEntry> entries;
};

// One API page. The JSON is decoded strictly: a value of the wrong type (a
// fraction where an integer belongs included) makes the page undecodable
// ("decode ARD collection metadata: ..."); unknown keys are ignored.
std::expected<ARDCollectionPage, Error> parseARDCollectionPage(std::string_view body);

// The API address of one page: ".../compilations/ard/ID?pageNumber=P&pageSize=100".
std::string ardCollectionPageURL(std::string_view collectionID, int pageNumber);

// Reads pages 0 to 4 until 500 entries are kept, the declared total is
// reached, or a page brings nothing new; duplicates (by lower-cased webpage)
// are dropped. Any page's error ends the whole resolution.
std::expected<mediathekCollectionResult, Error> resolveARDCollection(const CancelToken& ctx,
                                                                     const knownMediathekCollection& match,
                                                                     const MediathekFetcher& fetcher);

}  // namespace kavrin
