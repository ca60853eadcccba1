// Stand-in for a step of the local media probe whose real reader is not
// part of the program yet: the embedded library comment. Until then the
// probe leaves the tags as they are. Delete the stand-in when its real
// definition arrives. (The channel tags are read in
// analysis/channel_inventory.cpp.)
#include "library/local_media_probe.h"

namespace kavrin {

void enrichFFprobeTagsWithLibraryComment(FFprobeTagSet& /*tags*/) {}

}  // namespace kavrin
