#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

#include "library/metadata_cache.h"
#include "platform/files/file_error.h"

namespace kavrin {

// What a write of the cache changed goes to a changes file beside the
// cache file, instead of the whole cache written again: a listing that
// found one new file writes that one entry. The cache is the cache file
// with its changes file's lines applied in order.
//
// The changes file's first line names the cache file it belongs to
// (device, inode, size and modification time); each further line is one
// changed key: a check sum of the rest of the line, the key as a JSON text
// and, after a tab, the entry's JSON or null for a removed key. A changes
// file that names another cache file (one written whole since, by this
// program or an earlier version) is not read. Reading ends at a line that
// is cut off or fails its check sum (a write that a crash or a power cut
// interrupted); the next append cuts that tail away first. Once the
// changes grow past a share of the cache file, the cache is written whole
// again and the changes file goes.

// Beside the cache file: "<cache file name>.changes".
std::filesystem::path libraryMetadataCacheChangesPath(const std::filesystem::path& cachePath);

// The first line of a changes file for the cache file of status `cache`.
std::string libraryCacheChangesHeader(const struct stat& cache);

// One line: `entry` set for the key, or the key removed (nullptr).
void appendLibraryCacheChangeLine(std::string& out, std::string_view key, const libraryMetadataCacheEntry* entry);

// What reading a changes file found.
struct LibraryCacheChangesFile {
  bool exists = false;       // a regular file is there (its status below)
  bool belongs = false;      // and it names the cache file that was read
  std::int64_t wholeEnd = 0;  // the byte after its last whole line (0 when it does not belong)
  struct stat status{};
};

// Reads the changes file at `changesPath` for the cache file of status
// `cache` and applies its lines to `into`. With `roots`, only keys inside
// one of them (as libraryCachePathInsideRoot judges) are taken, and the
// entries of other keys are not decoded.
LibraryCacheChangesFile applyLibraryCacheChanges(const std::filesystem::path& changesPath, const struct stat& cache,
                                                 LibraryMetadataCache& into,
                                                 const std::vector<std::string>* roots = nullptr);

// The most bytes a changes file grows to beside a cache file of
// `cacheBytes` before the cache is written whole again.
std::int64_t mostLibraryCacheChangesBytes(std::int64_t cacheBytes);

// Appends `lines` to the changes file as `read` found it (cutting a tail
// that is not whole first), synced to the disk; a changes file that does not
// belong to the cache file of status `cache` (or none) is replaced by a new
// one holding the header and the lines. Answers the changes file's status
// after the write. The caller holds the cache's file lock.
FileResult<struct stat> appendLibraryCacheChanges(const std::filesystem::path& changesPath, const struct stat& cache,
                                                  const LibraryCacheChangesFile& read, std::string_view lines);

}  // namespace kavrin
