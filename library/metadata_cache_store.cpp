#include "library/metadata_cache_store.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/clean_path.h"
#include "base/replace_file.h"
#include "base/state_folders.h"
#include "base/unique_fd.h"
#include "base/file_io.h"
#include "library/metadata_cache_index.h"

namespace kavrin {
namespace {

using FileIdentity = LibraryMetadataCacheStore::FileIdentity;

FileIdentity identityOf(const struct stat& st) {
  return FileIdentity{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

// The path of the cache, with a missing file first restored from a backup.
FileResult<std::filesystem::path> pathForLoad() {
  auto path = libraryMetadataCachePath();
  if (!path) return path;
  struct stat st{};
  if (::lstat(path->c_str(), &st) != 0 && errno == ENOENT) restoreLibraryMetadataCacheFromBackup(*path);
  return path;
}

struct ReadCache {
  LibraryMetadataCache cache;
  std::optional<FileIdentity> identity;  // of the bytes that were read
};

// The listing's reading rules: whatever cannot be used gives an empty cache.
ReadCache readCacheFile(const std::string& path) {
  ReadCache out;
  if (holdsNulByte(path)) return out;
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return out;
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) return out;
  // Read piece by piece: a cache of many thousand files is never held as
  // text beside the entries it decodes to.
  BoundedFileInput input(fd.get(), path, kMaxLibraryMetadataCacheBytes);
  auto cache = decodeLibraryMetadataCache(input);
  if (input.failed()) return out;
  out.identity = identityOf(st);
  if (input.bytesRead() == 0) return out;
  if (cache) {
    out.cache = std::move(*cache);
    return out;
  }
  // What the piecewise reader refused is read once more whole, by the
  // reader every other user of the file has, so that the two never judge
  // one file differently.
  if (::lseek(fd.get(), 0, SEEK_SET) != 0) return out;
  auto bytes = readSmallFile(fd.get(), path, kMaxLibraryMetadataCacheBytes);
  if (!bytes) return out;
  if (auto whole = decodeLibraryMetadataCache(*bytes)) out.cache = std::move(*whole);
  return out;
}

// The listing's write, in a folder that exists; answers the identity of the
// file it published.
FileResult<FileIdentity> writeCacheFile(const std::filesystem::path& path, const LibraryMetadataCache& cache) {
  const std::string bytes = encodeLibraryMetadataCache(cache);
  const std::string target = path.string();
  if (holdsNulByte(target)) return std::unexpected(invalidPathError());
  // Temporaries of an earlier version were named "<cache>.tmp".
  const std::string legacyTemporary = path.filename().string() + ".tmp";
  auto written = replaceFile(path, bytes, {.mode = 0600, .legacyTemporaryPrefix = legacyTemporary});
  if (!written) return std::unexpected(written.error().error);
  // The published file must still be the one just written for its identity
  // to be taken.
  struct stat published{};
  if (::stat(target.c_str(), &published) != 0 || published.st_dev != written->st_dev ||
      published.st_ino != written->st_ino) {
    return FileIdentity{};
  }
  return identityOf(published);
}

// Takes what one copy changed (from `base` to `changed`) over into `file`,
// the cache as another copy may have written it meanwhile.
void mergeChanges(LibraryMetadataCache& file, const LibraryMetadataCache& base, const LibraryMetadataCache& changed) {
  for (const auto& [key, entry] : base.entries) {
    if (!changed.entries.contains(key)) file.entries.erase(key);
  }
  for (const auto& [key, entry] : changed.entries) {
    auto before = base.entries.find(key);
    if (before == base.entries.end() || !(before->second == entry)) file.entries.insert_or_assign(key, entry);
  }
}

}  // namespace

bool FileIdentity::operator==(const FileIdentity& o) const {
  return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
         modified.tv_nsec == o.modified.tv_nsec && changed.tv_sec == o.changed.tv_sec &&
         changed.tv_nsec == o.changed.tv_nsec;
}

UniqueFd lockLibraryMetadataCacheFile(const std::filesystem::path& cachePath) {
  const std::string lockPath = (cachePath.parent_path() / ("." + cachePath.filename().string() + ".lock")).string();
  if (holdsNulByte(lockPath)) return UniqueFd();
  UniqueFd fd(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600));
  if (fd.get() < 0) return UniqueFd();
  int locked;
  do {
    locked = ::flock(fd.get(), LOCK_EX);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) return UniqueFd();
  return fd;
}

void LibraryMetadataCacheStore::refresh(const std::string& file) {
  struct stat st{};
  if (valid_ && path_ == file && ::stat(file.c_str(), &st) == 0 && identityOf(st) == identity_) return;
  valid_ = false;
  cache_ = {};
  ReadCache read = readCacheFile(file);
  cache_ = std::move(read.cache);
  path_ = file;
  if (read.identity) {
    identity_ = *read.identity;
    valid_ = true;
  }
}

void LibraryMetadataCacheStore::read(const std::function<void(const LibraryMetadataCache&)>& read) {
  auto path = pathForLoad();
  if (!path) {
    valid_ = false;
    read(LibraryMetadataCache{});
    return;
  }
  refresh(path->string());
  read(cache_);
}

void LibraryMetadataCacheStore::readWithin(const std::vector<std::string>& rootKeys,
                                           const std::function<void(const LibraryMetadataCache&)>& read) {
  auto path = pathForLoad();
  if (!path) {
    valid_ = false;
    partValid_ = false;
    read(LibraryMetadataCache{});
    return;
  }
  const std::string file = path->string();
  struct stat st{};
  const bool present = !holdsNulByte(file) && ::stat(file.c_str(), &st) == 0;
  // The whole file mirrored already (after a write): nothing to read.
  if (valid_ && path_ == file && present && identityOf(st) == identity_) {
    read(cache_);
    return;
  }
  if (partValid_ && partPath_ == file && partRoots_ == rootKeys && present && identityOf(st) == partIdentity_) {
    read(part_);
    return;
  }
  partValid_ = false;
  part_ = {};
  if (present) {
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat opened{};
    if (fd.get() >= 0 && ::fstat(fd.get(), &opened) == 0 && S_ISREG(opened.st_mode)) {
      if (auto part = readIndexedLibraryMetadataCache(fd.get(), opened.st_size, rootKeys)) {
        part_ = std::move(*part);
        partPath_ = file;
        partRoots_ = rootKeys;
        partIdentity_ = identityOf(opened);
        partValid_ = true;
        read(part_);
        return;
      }
    }
  }
  // No usable index: the file is read whole, and a file that holds
  // something is written again with one.
  refresh(file);
  if (valid_ && identity_.size > 0) cache_.withoutFolderIndex = true;
  read(cache_);
}

FileResult<> LibraryMetadataCacheStore::update(const std::function<bool(LibraryMetadataCache&)>& change) {
  auto path = pathForLoad();
  if (!path) {
    valid_ = false;
    LibraryMetadataCache empty;
    if (change(empty)) return std::unexpected(path.error());
    return {};
  }
  const std::string file = path->string();
  refresh(file);
  LibraryMetadataCache changed = cache_;
  if (!change(changed)) return {};

  const bool baseValid = valid_;
  valid_ = false;
  if (auto made = makePrivateDirs(path->parent_path()); !made) return std::unexpected(made.error());
  const UniqueFd lock = lockLibraryMetadataCacheFile(*path);
  // Unless the file is still the one the change started from, another copy
  // wrote it meanwhile: its entries are kept, this change's go on top.
  struct stat st{};
  if (!baseValid || ::stat(file.c_str(), &st) != 0 || !(identityOf(st) == identity_)) {
    ReadCache now = readCacheFile(file);
    mergeChanges(now.cache, cache_, changed);
    changed = std::move(now.cache);
  }
  cache_ = std::move(changed);
  // Whatever version it was read as, it is written as the current one.
  cache_.version = kLibraryMetadataCacheVersion;
  cache_.withoutFolderIndex = false;
  partValid_ = false;
  part_ = {};
  auto written = writeCacheFile(*path, cache_);
  if (!written) return std::unexpected(written.error());
  // A file whose identity could not be confirmed is read again next time.
  if (written->inode != 0) {
    identity_ = *written;
    valid_ = true;
  }
  return {};
}

LibraryMetadataCacheStore& processLibraryMetadataCacheStore() {
  static LibraryMetadataCacheStore store;
  return store;
}

FileResult<> updateLibraryMetadataCache(const std::function<bool(LibraryMetadataCache&)>& change) {
  return processLibraryMetadataCacheStore().update(change);
}

void readLibraryMetadataCacheWithin(const std::vector<std::string>& rootKeys,
                                    const std::function<void(const LibraryMetadataCache&)>& read) {
  processLibraryMetadataCacheStore().readWithin(rootKeys, read);
}

}  // namespace kavrin
