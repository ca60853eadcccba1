#pragma once

// The channel tags of a local media file: the video id, the track number and
// the download quality that a channel download writes. The library's local
// probe reads them for every file, and the channel inventory lists what
// they name.

#include <cstdint>
#include <string_view>

#include "media/ffprobe_payload.h"
#include "media/local_media_probe_info.h"

namespace kavrin {

// A step of the library's local probe: fills the video id, track number and
// download quality of `info` from the file's tags (its height and frame rate
// must be known already).
void readChannelTags(localMediaProbeInfo* info, const FFprobeTagSet& tags, std::string_view path,
                     std::int64_t audioBitRate);

// A track number is digits only (a "+" sign allowed); anything else is 0.
std::int64_t parseChannelTrackNumber(std::string_view text);

}  // namespace kavrin
