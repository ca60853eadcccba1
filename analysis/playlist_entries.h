#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "media/analysis_payload.h"
#include "analysis/result_records.h"

namespace kavrin {

// The source domain of a payload: the provider's canonical domain, else the
// host of its page links, else its domain or extractor name; empty when
// nothing names one.
std::string probeSource(const mediaProbePayload& payload);

// The host part of a link ("www." and the scheme removed), or
// "Direktdownload" when nothing is left.
inline constexpr std::string_view kDirectDownloadTitle = "Direktdownload";
std::string fallbackSourceFromURL(std::string_view link);

// The episode fields of an entry at a 1-based position of a list of
// `count` entries (a PlaylistEntry with only series, season, episode, the
// numbers, playlistIndex, playlistCount and episodeNumbering set). Entries
// of known broadcasters also get numbers found in their texts.
PlaylistEntry playlistEntryEpisodeMetadata(const mediaProbePayload* parent, std::int64_t position, std::int64_t count,
                                           const mediaProbePayload& entry);

// The media fields every listed entry carries, from its own payload: artist,
// audio title and artist, upload date (or the UTC day of its "timestamp"),
// best qualities, thumbnail, duration.
void fillPlaylistEntryMedia(PlaylistEntry& item, const mediaProbePayload& entry);

// The entries of a playlist payload as the page shows them, in order.
// Entries without a page link are dropped, and so is an entry whose link
// an earlier entry has. When several different videos (by id, or without
// one, by their own link) share one page link, as on a page with several
// videos, each takes its own media link (entryOwnMediaLink) instead, so
// that each job downloads its own video; those without one stand for the
// page, which is kept once. A video listed twice is shown once.
std::vector<PlaylistEntry> buildPlaylistEntries(const mediaProbePayload& payload);

// The same entries, with how many listed entries repeated the link of an
// earlier one and were left out: the playlist's own count holds them, so a
// collection that lists one episode twice is not taken for incomplete.
struct PlaylistEntryList {
  std::vector<PlaylistEntry> entries;
  std::int64_t repeats = 0;
};
PlaylistEntryList listPlaylistEntries(const mediaProbePayload& payload);

// The link to an entry's own media, other than the page link: its "url"
// when that is a web link, else the one web link all its formats share;
// empty when there is none.
std::string entryOwnMediaLink(const mediaProbePayload& entry, std::string_view pageLink);

}  // namespace kavrin
