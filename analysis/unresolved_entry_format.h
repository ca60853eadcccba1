#pragma once

#include <optional>

#include "media/analysis_payload.h"

namespace kavrin {

// What the link of an entry that a flat listing left unresolved (a "url" or
// "url_transparent" result without formats) says about its media: a link
// to a media file names it by its extension. An audio file (.mp3, .m4a,
// ...) gives a plain HTTP(S) file format that declares no video, a video
// file one that declares nothing; any other link gives none. So a podcast
// feed is known as audio without a request per episode.
std::optional<formatEntry> unresolvedEntryFormat(const mediaProbePayload& entry);

}  // namespace kavrin
