#pragma once

// The page's own job list as the window keeps it for a page loaded after its
// process ended ({"jobs": [...]}, the page's rows in their order), read as
// the close snapshot the page would have sent. A close the page cannot
// answer saves the queue from it: the rows keep their order and groups.

#include <string_view>

#include "base/json.h"

namespace kavrin {

// The kept list's rows as snapshot entries (the fields the page sends for
// each job); null when the text holds no job list.
Json snapshotOfKeptPageJobs(std::string_view keptText);

}  // namespace kavrin
