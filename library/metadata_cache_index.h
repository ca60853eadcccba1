#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "library/metadata_cache.h"

namespace kavrin {

// The cache file carries, between its version and its entries, an index of
// where each folder's entries lie in the file ("folderIndex": the length of
// the entry table's text and, for every run of entries that share a parent
// folder, that folder with the run's start and end in bytes after the
// table's opening brace). Entries are written in byte order, so everything
// below one folder is one stretch of the file: a listing reads and decodes
// only that stretch, never the entries of other folders. Readers that know
// no index skip it as an unknown key.

// The file's bytes: version, folder index, entries (in byte order, two-space
// indent, no trailing newline).
std::string encodeIndexedLibraryMetadataCache(const LibraryMetadataCache& cache);

// The entries inside any of the root keys (as libraryCachePathInsideRoot
// judges, save an entry keyed by a root itself), read through the index
// from the open file of `fileSize` bytes. Nothing when the file has no
// index or one that does not fit its bytes: the caller then reads the file
// whole.
std::optional<LibraryMetadataCache> readIndexedLibraryMetadataCache(int fd, std::int64_t fileSize,
                                                                    const std::vector<std::string>& rootKeys);

// Whether the open file of `fileSize` bytes carries a folder index that
// fits its bytes (changes may then be appended beside it).
bool libraryMetadataCacheHasFittingIndex(int fd, std::int64_t fileSize);

}  // namespace kavrin
