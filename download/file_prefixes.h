#pragma once

// The numbers that go in front of a download's name: the episode prefix
// ("S01E02", "E02", "07") when the user numbers episodes, and the
// playlist-order prefix ("007") when files keep their playlist order. They
// are written into the yt-dlp output template and into the expected names.

#include <string>
#include <string_view>

#include "media/request_records.h"

namespace kavrin {

// Empty when the request asks for no such prefix or has no number for it.
std::string episodeFilePrefix(const DownloadRequest& request);
std::string playlistOrderFilePrefix(const DownloadRequest& request);

// Whether a name already carries the prefix, so it is not added twice.
bool valueContainsEpisodePrefix(std::string_view value, std::string_view prefix);

// A base name (cleaned as one name part) with the prefix and " - " in front.
std::string withEpisodeFilePrefix(std::string_view base, const DownloadRequest& request);
std::string withPlaylistOrderFilePrefix(std::string_view base, const DownloadRequest& request);
std::string withDownloadFilePrefixes(std::string_view base, const DownloadRequest& request);

// The same for a yt-dlp output template: the prefix takes the place of the
// playlist-index field when the template has one, else goes in front.
std::string applyEpisodeOutputPrefix(std::string_view outputTemplate, const DownloadRequest& request);
std::string applyPlaylistOrderOutputPrefix(std::string_view outputTemplate, const DownloadRequest& request);

}  // namespace kavrin
