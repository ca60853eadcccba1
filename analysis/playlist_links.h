#pragma once

// Playlist links of the video platform: the playlist id and video id of a
// link, the canonical playlist link every playlist probe lists, and the
// source text of a streamed playlist entry. Pure functions.

#include <string>
#include <string_view>
#include <vector>

namespace kavrin {

// The trimmed "list" query value of a video-platform link; empty otherwise.
std::string extractPlaylistID(std::string_view link);

// The video id of a link: the path of a short link (slashes and blanks
// trimmed), the "v" query value on the platform's and its embed domain;
// empty otherwise. Not checked further.
std::string extractYouTubeVideoID(std::string_view link);

// "https://www.youtube.com/watch?v=ID&list=LIST" when the link names a video,
// "https://www.youtube.com/playlist?list=LIST" otherwise; empty without a
// playlist id. The canonical link of a canonical link is itself.
std::string canonicalPlaylistURL(std::string_view link);

// The trimmed link, then its canonical link, without blanks or repeats.
std::vector<std::string> playlistCandidateURLs(std::string_view link);

// The platform's canonical source text for its links, else the host part of
// the link (fallbackSourceFromURL).
std::string playlistEntrySourceFromURL(std::string_view link);

}  // namespace kavrin
