#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "library/file_identity.h"
#include "library/metadata_cache.h"
#include "platform/files/file_error.h"

namespace kavrin {

// What the checked load hands to the checked write: the cache file's path,
// whether a file existed, and the snapshot of the opened file taken before
// it was read.
struct libraryMetadataCacheFileState {
  std::string path;
  bool exists = false;
  std::optional<fileSnapshot> snapshot;
};

struct CheckedLibraryMetadataCache {
  LibraryMetadataCache cache;
  libraryMetadataCacheFileState state;
};

// Loads the cache only from a regular file (no link) that did not change
// while it was read; a missing file gives an empty cache (after restoring a
// backup left by an interrupted checked write). Fails with German texts for
// anything it cannot prove to be the file it read, and for an empty,
// damaged or unsupported file.
FileResult<CheckedLibraryMetadataCache> loadLibraryMetadataCacheChecked();

// Replaces the file that the checked load read, and only that one: the new
// bytes go to a synced ".kavrin-library-cache-*" temporary beside it
// (replaceFile), which replaces the cache only while it is still the file
// that was read; a file that did not exist at the load is never
// overwritten when one appears meanwhile. A temporary that a crash left
// behind goes with the next write of the cache.
FileResult<> writeLibraryMetadataCacheChecked(const LibraryMetadataCache& cache,
                                              const libraryMetadataCacheFileState& state);

// A name of the pattern ("*" replaced by a random number) that is free in
// the checked folder: created exclusively, then removed again.
FileResult<std::string> reserveUnusedLibraryRenamePath(const CheckedFolder& folder, std::string_view pattern);

}  // namespace kavrin
