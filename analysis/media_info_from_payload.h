#pragma once

// Turns what a probe found into the MediaInfo the page shows: a payload (a
// single item, a playlist or a broadcaster multi-part video) into the full
// record, a bare link into the minimal record every failure result builds
// on, and the playlist titles a payload names. Pure functions.

#include <string>
#include <string_view>

#include "media/analysis_payload.h"
#include "analysis/result_records.h"

namespace kavrin {

// `playlistLink` is empty when the analysis was not of a playlist link; a
// non-blank one makes the result a playlist and becomes its page link.
MediaInfo buildMediaInfoFromPayload(const mediaProbePayload& payload, std::string_view link,
                                    std::string_view playlistLink);

// Title, source and page link of the link (or of the playlist link when one
// is given); nothing else.
MediaInfo buildFallbackMediaInfo(std::string_view link, std::string_view playlistLink);

// The best-cased of the payload's and its entries' playlist names, links
// left out.
std::string playlistTitleFromPayload(const mediaProbePayload& payload);

// The playlist title of a single-item analysis. An ARD collection titled
// only "Staffel 2" (or "Season 2") whose entries all name one series is
// called by that series instead.
std::string mediaInfoPlaylistTitleFromPayload(const mediaProbePayload& payload);

}  // namespace kavrin
