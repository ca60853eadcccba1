// Stand-ins for two steps of the local media probe whose real readers are
// not part of the program yet: the embedded library comment and the channel
// tags. Until then the probe leaves the tags and those fields as they are.
// Delete a stand-in when its real definition arrives.
#include "library/local_media_probe.h"

namespace kavrin {

void enrichFFprobeTagsWithLibraryComment(FFprobeTagSet& /*tags*/) {}

void readChannelTags(localMediaProbeInfo* /*info*/, const FFprobeTagSet& /*tags*/,
                     std::string_view /*path*/, std::int64_t /*audioBitRate*/) {}

}  // namespace kavrin
