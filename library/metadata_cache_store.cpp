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
// A file of the current version is only split into its entries here; they
// are decoded folder by folder as callers ask for them.
ReadCache readCacheFile(const std::string& path) {
  ReadCache out;
  if (holdsNulByte(path)) return out;
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return out;
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) return out;
  // A file that cannot be read (or is too large) reads as an empty cache.
  auto bytes = readSmallFile(fd.get(), path, kMaxLibraryMetadataCacheBytes);
  if (!bytes) return out;
  out.identity = identityOf(st);
  if (bytes->empty()) return out;
  if (auto indexed = indexLibraryMetadataCache(*bytes)) {
    out.cache = std::move(*indexed);
    return out;
  }
  if (auto whole = decodeLibraryMetadataCache(*bytes)) out.cache = std::move(*whole);
  return out;
}

// Decodes what the roots need; a damaged entry among them makes the whole
// file unusable, as a whole decoding found it.
void decodeFor(LibraryMetadataCache& cache, std::span<const std::string> roots) {
  if (cache.undecoded.empty()) return;
  if (!decodeLibraryCacheEntries(cache, roots)) cache = LibraryMetadataCache{};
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
    if (!changed.entries.contains(key)) {
      file.entries.erase(key);
      file.undecoded.erase(key);
    }
  }
  for (const auto& [key, entry] : changed.entries) {
    auto before = base.entries.find(key);
    if (before == base.entries.end() || !(before->second == entry)) {
      file.entries.insert_or_assign(key, entry);
      file.undecoded.erase(key);
    }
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

void LibraryMetadataCacheStore::refresh(const std::string& file, std::span<const std::string> roots) {
  struct stat st{};
  if (!(valid_ && path_ == file && ::stat(file.c_str(), &st) == 0 && identityOf(st) == identity_)) {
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
  decodeFor(cache_, roots);
}

void LibraryMetadataCacheStore::read(std::span<const std::string> roots,
                                     const std::function<void(const LibraryMetadataCache&)>& read) {
  auto path = pathForLoad();
  if (!path) {
    valid_ = false;
    read(LibraryMetadataCache{});
    return;
  }
  refresh(path->string(), roots);
  read(cache_);
}

FileResult<> LibraryMetadataCacheStore::update(std::span<const std::string> roots,
                                               const std::function<bool(LibraryMetadataCache&)>& change) {
  auto path = pathForLoad();
  if (!path) {
    valid_ = false;
    LibraryMetadataCache empty;
    if (change(empty)) return std::unexpected(path.error());
    return {};
  }
  const std::string file = path->string();
  refresh(file, roots);
  LibraryMetadataCache changed = cache_;
  if (!change(changed)) return {};
  // An entry the change set is decoded now, whatever text the file held for it.
  for (const auto& [key, entry] : changed.entries) changed.undecoded.erase(key);

  const bool baseValid = valid_;
  valid_ = false;
  if (auto made = makePrivateDirs(path->parent_path()); !made) return std::unexpected(made.error());
  const UniqueFd lock = lockLibraryMetadataCacheFile(*path);
  // Unless the file is still the one the change started from, another copy
  // wrote it meanwhile: its entries are kept, this change's go on top.
  struct stat st{};
  if (!baseValid || ::stat(file.c_str(), &st) != 0 || !(identityOf(st) == identity_)) {
    ReadCache now = readCacheFile(file);
    // The other copy's entries of these folders are compared and replaced
    // as entries; a damaged one there leaves this change alone in the file.
    decodeFor(now.cache, roots);
    mergeChanges(now.cache, cache_, changed);
    changed = std::move(now.cache);
  }
  cache_ = std::move(changed);
  // Whatever version it was read as, it is written as the current one.
  cache_.version = kLibraryMetadataCacheVersion;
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
  return processLibraryMetadataCacheStore().update({}, change);
}

FileResult<> updateLibraryMetadataCache(std::span<const std::string> roots,
                                        const std::function<bool(LibraryMetadataCache&)>& change) {
  return processLibraryMetadataCacheStore().update(roots, change);
}

void readLibraryMetadataCache(const std::function<void(const LibraryMetadataCache&)>& read) {
  processLibraryMetadataCacheStore().read({}, read);
}

void readLibraryMetadataCache(std::span<const std::string> roots,
                              const std::function<void(const LibraryMetadataCache&)>& read) {
  processLibraryMetadataCacheStore().read(roots, read);
}

}  // namespace kavrin
