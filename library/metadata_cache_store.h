#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "library/metadata_cache.h"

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

  // What tells one version of the cache file from another.
  struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec modified{};
    struct timespec changed{};
    bool operator==(const FileIdentity& o) const;
  };

 private:
  // Reads the file again unless the mirror holds the version at `file`.
  void refresh(const std::string& file);

  bool valid_ = false;
  std::string path_;
  FileIdentity identity_;
  LibraryMetadataCache cache_;
  // The part of the file a listing last read through the folder index,
  // while the whole file is not mirrored: its roots and the identity of
  // the file it was read from.
  bool partValid_ = false;
  std::string partPath_;
  std::vector<std::string> partRoots_;
  FileIdentity partIdentity_;
  LibraryMetadataCache part_;
};

LibraryMetadataCacheStore& processLibraryMetadataCacheStore();

}  // namespace kavrin
