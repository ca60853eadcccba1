#pragma once

// The base names a job expects its files to get, known before the tool
// runs: they tie the job's finished files, thumbnails and remainders to it
// when the tool's output does not name them.

#include <string>
#include <string_view>
#include <vector>

#include "analysis/probe_payload.h"
#include "download/audio_metadata.h"
#include "download/request_records.h"

namespace kavrin {

// Up to four names, in order: the audio base name with its prefixes, the
// rendered output pattern, the title, and the title with the quality; each
// once, each with the channel-append suffix of the request.
std::vector<std::string> expectedDownloadBaseNames(const DownloadRequest& request, const mediaProbePayload& payload,
                                                   bool hasPayload, const audioDownloadMetadata& audio,
                                                   std::string_view quality);

}  // namespace kavrin
