#pragma once

// The file-name suffix that keeps the appended variants of one channel video
// apart (" [VIDEOID-QUALITY]" between name and extension), and the yt-dlp
// output template that carries it.

#include <string>
#include <string_view>

#include "media/request_records.h"

namespace kavrin {

// Empty unless the request appends to a channel folder without playlist
// numbering and both the link's video id and the selected quality are
// known.
std::string channelAppendSuffix(const DownloadRequest& request);

// The template with the suffix before ".%(ext)s" ("%" in the suffix doubled
// so the tool writes it literally); unchanged when there is no suffix.
std::string channelAppendOutputPattern(std::string_view outputTemplate, const DownloadRequest& request);

}  // namespace kavrin
