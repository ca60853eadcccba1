#pragma once

// Jobs download into staging folders of their own and publish from there, so
// a target folder never holds a job's remainders: the page's clean-up method
// has nothing to remove and only checks the folder it names.

#include <cstdint>
#include <expected>
#include <string>

#include "base/error.h"

namespace kavrin {

// The page's method: checks the folder only and always answers 0; fails
// only for an existing path that cannot be inspected.
std::expected<std::int64_t, Error> CleanupIncompleteDownloads(std::string folder);

}  // namespace kavrin
