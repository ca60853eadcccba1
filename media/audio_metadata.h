#pragma once

// The song title and artist an audio download is named and tagged with,
// derived from what the tool reports for one item (video titles such as
// "Artist - Song (Official Video)", decorated playlist entry titles, the
// uploading channel), plus the title, artist and album values a download
// writes. Pure functions; the analysis calls buildAudioDownloadMetadata with
// no name options so the page can show the names the download will use.

#include <string>
#include <string_view>

#include "media/analysis_payload.h"
#include "media/request_records.h"

namespace kavrin {

struct audioDownloadMetadata {
  std::string title;     // never empty ("Unbenannt" when nothing was found)
  std::string artist;    // may be empty
  std::string baseName;  // automatic base name of the audio file, no extension
};

// The title and artist alone, with no base name: what the analysis shows,
// without the cost of building a file name for every playlist entry.
audioDownloadMetadata audioTitleAndArtist(const mediaProbePayload& payload);

audioDownloadMetadata buildAudioDownloadMetadata(bool includeArtist, bool includeQuality, std::string_view quality,
                                                 const mediaProbePayload& payload);

// The title, artist and base name of an audio job. A title and artist that
// the analysis derived (the request's resolved audio fields, both set) are
// used as they are; otherwise they are derived from the payload, into which
// a resolved title goes first unless the compatibility filter is on. With
// the filter on, the result passes applyAudioCompatibilityFilter.
audioDownloadMetadata jobAudioDownloadMetadata(bool includeArtist, bool includeQuality, std::string_view quality,
                                               bool compatibility, const DownloadRequest& request,
                                               const mediaProbePayload& payload);

// The compatibility filter over a derived result.
audioDownloadMetadata applyAudioCompatibilityFilter(const audioDownloadMetadata& metadata);

// The album value of a download (may be empty); `compatibility` is the job's
// compatibility-filter name option.
std::string downloadPlaylistMetadataTitle(bool hasPayload, bool compatibility, const DownloadRequest& request,
                                          const mediaProbePayload& payload);

struct downloadFilenameValues {
  std::string title;
  std::string artist;
  std::string playlistTitle;
};

// Title ("Unbenannt" when empty), artist and playlist title for names.
downloadFilenameValues resolveDownloadFilenameValues(bool hasPayload, const DownloadRequest& request,
                                                     const mediaProbePayload& payload);

// The same three values through the compatibility filter, for the literal
// tags of a video job whose compatibility filter is on.
downloadFilenameValues buildVideoDownloadMetadata(bool hasPayload, const DownloadRequest& request,
                                                  const mediaProbePayload& payload);

// Helpers of the derivation, exposed for their own tests.
std::string normalizeAudioCompare(std::string_view text);
std::string cleanAudioTitleValue(std::string_view text);
bool audioArtistPrefixMatchesKnown(std::string_view prefix, std::string_view known);
bool audioTrackLooksLikeGenericTail(std::string_view track, std::string_view title);
bool audioGenericArtistPrefixLooksPlausible(std::string_view prefix);

struct audioArtistTitleSplit {
  std::string artist;
  std::string title;
  bool split = false;
};
audioArtistTitleSplit splitLeadingAudioArtistTitle(std::string_view value, std::string_view knownArtist);
audioArtistTitleSplit splitGenericLeadingAudioArtistTitle(std::string_view value);
std::string stripLeadingAudioArtist(std::string_view value, std::string_view knownArtist);
std::string stripGenericPlaylistPrefix(std::string_view text);
std::string audioArtistHintFromPlaylist(std::string_view playlistTitle, std::string_view playlist,
                                        std::string_view album);
audioArtistTitleSplit splitDecoratedPlaylistSongTitle(std::string_view title);
std::string audioArtistFromDescriptorSuffix(std::string_view text);

}  // namespace kavrin
