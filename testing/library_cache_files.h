#pragma once

#include "library/metadata_cache.h"
#include "platform/files/file_error.h"

namespace kavrin::testing {

// The library metadata cache file as the listing reads it now, read afresh
// (not from this process's memory of it): a missing file with a backup
// beside it is restored first, and a file that cannot be used reads as an
// empty cache.
LibraryMetadataCache libraryCacheOnDisk();

// Puts `cache`'s entries in the file, whole, as another running copy of the
// program writes it (the listing's merging write, from a memory of its own).
FileResult<> writeLibraryCacheFile(const LibraryMetadataCache& cache);

// Writes `files` small files below `root` (folders of 100, named
// "Aufnahme NNNNN.mp4") and the cache entries of each as a probe that
// succeeded, as a library of that many files looks to a warm listing: the
// listing then probes none of them.
FileResult<> makeCachedLibrary(const std::filesystem::path& root, int files);

}  // namespace kavrin::testing
