#pragma once

// Links of the video platform's channels and the video id of a link, as the
// channel analysis, the channel inventory and the download's tags read them.

#include <string>
#include <string_view>

namespace kavrin {

// The channel's videos link ("https://www.youtube.com/@name/videos",
// ".../channel/ID/videos", ".../c/NAME/videos", ".../user/NAME/videos") of a
// handle or channel link on the platform's domain, web or mobile host; the
// empty text for every other link. A trailing "videos" segment is accepted,
// query and fragment are ignored.
std::string youtubeChannelVideosURL(std::string_view link);

// The 11-character video id of a watch, shorts or short link on the
// platform's hosts (music host included); the empty text otherwise. The
// link is taken as it stands (not trimmed).
std::string channelVideoID(std::string_view link);

// True when the text is exactly a video id: 11 of A-Z, a-z, 0-9, "_", "-".
bool isChannelVideoID(std::string_view text);

// "https://www.youtube.com/watch?v=" and the id.
std::string youtubeWatchURLForID(std::string_view id);

}  // namespace kavrin
