#pragma once

#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "library/metadata_cache.h"
#include "library/metadata_cache_changes.h"

namespace kavrin {

// One copy's view of the cache file: the decoded file kept in memory beside
// the identity of the file it mirrors, and the merging write. A process has
// one (processLibraryMetadataCacheStore); two stores on the same file behave
// like two running copies of the program.
class LibraryMetadataCacheStore {
 public:
  // As updateLibraryMetadataCache and readLibraryMetadataCache describe.
  FileResult<> update(const std::function<bool(LibraryMetadataCache&)>& change);
  void read(const std::function<void(const LibraryMetadataCache&)>& read);
  // As readLibraryMetadataCacheWithin describes.
  void readWithin(const std::vector<std::string>& rootKeys,
                  const std::function<void(const LibraryMetadataCache&)>& read);
  // As updateLibraryMetadataCacheWithin describes.
  FileResult<> updateWithin(const std::vector<std::string>& rootKeys,
                            const std::function<bool(LibraryMetadataCache&)>& change);
  // As releaseLibraryMetadataCacheMirror describes.
  void release();

  // Keys set (with their entry) or removed (none) by a change.
  using CacheChanges = std::vector<std::pair<std::string, const libraryMetadataCacheEntry*>>;

  // What tells one version of the cache file from another.
  struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec modified{};
    struct timespec changed{};
    bool operator==(const FileIdentity& o) const;
  };
  // The cache file's identity and its changes file's (none when there is
  // no such file): together they tell one version of the cache from
  // another.
  struct Identities {
    FileIdentity cache;
    std::optional<FileIdentity> changes;
    bool operator==(const Identities& o) const = default;
  };

  // Whole writes of the cache file this store made, and bytes it wrote
  // (the cache file and its changes file together).
  struct Writes {
    int whole = 0;
    std::int64_t bytes = 0;
  };
  const Writes& writes() const { return writes_; }

 private:
  struct ReadCache;
  // The cache file read whole, with its changes applied.
  static ReadCache readCacheFile(const std::string& path);
  static std::optional<Identities> identitiesAt(const std::string& file);
  // Reads the file again unless the mirror holds the version at `file`.
  void refresh(const std::string& file);
  // Mirrors what was read.
  void take(const std::string& file, ReadCache& read);
  // Writes `changes` under the file lock: appended to the changes file
  // while the cache file takes them, else the whole cache written (from
  // `changed`, the whole cache after the change, while the file is still
  // the one it started from).
  FileResult<> commit(const std::filesystem::path& path, const CacheChanges& changes, LibraryMetadataCache* changed);

  bool valid_ = false;
  std::string path_;
  Identities identity_;
  LibraryMetadataCache cache_;
  // What a change may be appended to: the cache file's status when it is
  // of the current version with a folder index that fits it, and what its
  // changes file held.
  bool appendable_ = false;
  struct stat cacheStatus_{};
  LibraryCacheChangesFile changes_;
  // The part of the file a listing last read through the folder index,
  // while the whole file is not mirrored: its roots and the identity of
  // the file it was read from.
  bool partValid_ = false;
  std::string partPath_;
  std::vector<std::string> partRoots_;
  Identities partIdentity_;
  LibraryMetadataCache part_;
  Writes writes_;
};

LibraryMetadataCacheStore& processLibraryMetadataCacheStore();

}  // namespace kavrin
