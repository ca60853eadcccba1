#pragma once

#include <filesystem>
#include <vector>

#include "download/saved_queue.h"

namespace kavrin::testing {

// `count` saved jobs in playlists of 100, finished, paused, cancelled and
// failed in turn, as a queue looks after a few evenings of downloads; the
// finished ones name a file below `library`.
std::vector<SavedQueueEntry> restoredJobs(int count, const std::filesystem::path& library);

}  // namespace kavrin::testing
