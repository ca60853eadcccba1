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
#include "library/metadata_cache_changes.h"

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

// The listing's whole write, in a folder that exists: the status of the
// file it published (an inode of 0 when the published file could not be
// confirmed as the one just written) and the bytes written.
struct WholeWrite {
  struct stat status{};
  std::int64_t bytes = 0;
};

FileResult<WholeWrite> writeCacheFile(const std::filesystem::path& path, const LibraryMetadataCache& cache) {
  const std::string bytes = encodeLibraryMetadataCache(cache);
  const std::string target = path.string();
  if (holdsNulByte(target)) return std::unexpected(invalidPathError());
  // Temporaries of an earlier version were named "<cache>.tmp".
  const std::string legacyTemporary = path.filename().string() + ".tmp";
  auto written = replaceFile(path, bytes, {.mode = 0600, .legacyTemporaryPrefix = legacyTemporary});
  if (!written) return std::unexpected(written.error().error);
  WholeWrite out;
  out.bytes = static_cast<std::int64_t>(bytes.size());
  // The published file must still be the one just written for its identity
  // to be taken.
  struct stat published{};
  if (::stat(target.c_str(), &published) == 0 && published.st_dev == written->st_dev &&
      published.st_ino == written->st_ino) {
    out.status = published;
  }
  return out;
}

using CacheChanges = LibraryMetadataCacheStore::CacheChanges;

// What one copy changed, from `base` to `changed`: each key it set or
// altered with its entry, each key it removed with none; in byte order.
CacheChanges changesBetween(const LibraryMetadataCache& base, const LibraryMetadataCache& changed) {
  CacheChanges out;
  auto b = base.entries.begin();
  auto c = changed.entries.begin();
  while (b != base.entries.end() || c != changed.entries.end()) {
    if (c == changed.entries.end() || (b != base.entries.end() && b->first < c->first)) {
      out.emplace_back(b->first, nullptr);
      ++b;
    } else if (b == base.entries.end() || c->first < b->first) {
      out.emplace_back(c->first, &c->second);
      ++c;
    } else {
      if (!(b->second == c->second)) out.emplace_back(c->first, &c->second);
      ++b;
      ++c;
    }
  }
  return out;
}

// Takes the changes over into `file`, the cache as another copy may have
// written it meanwhile: every other key keeps what the file holds.
void applyChanges(LibraryMetadataCache& file, const CacheChanges& changes) {
  for (const auto& [key, entry] : changes) {
    if (entry == nullptr) {
      file.entries.erase(key);
    } else {
      file.entries.insert_or_assign(key, *entry);
    }
  }
}

// The lines that append `changes`, and whether the changes file of `cache`
// stays small enough with them to be appended to (else the whole cache is
// written again).
struct ChangeLines {
  std::string text;
  bool fit = false;
};

ChangeLines changeLinesFor(const CacheChanges& changes, const LibraryCacheChangesFile& file, const struct stat& cache) {
  ChangeLines out;
  for (const auto& [key, entry] : changes) appendLibraryCacheChangeLine(out.text, key, entry);
  const std::int64_t held =
      file.belongs ? file.wholeEnd : static_cast<std::int64_t>(libraryCacheChangesHeader(cache).size());
  out.fit = held + static_cast<std::int64_t>(out.text.size()) <= mostLibraryCacheChangesBytes(cache.st_size);
  return out;
}

// A file's identity as it is now; nothing when it cannot be read.
std::optional<FileIdentity> identityAt(const std::string& path) {
  struct stat st{};
  if (holdsNulByte(path) || ::stat(path.c_str(), &st) != 0) return std::nullopt;
  return identityOf(st);
}

}  // namespace

struct LibraryMetadataCacheStore::ReadCache {
  LibraryMetadataCache cache;
  std::optional<FileIdentity> identity;  // of the bytes that were read
  struct stat status{};
  bool appendable = false;  // the current version with a folder index that fits it
  LibraryCacheChangesFile changes;
};

// The listing's reading rules: whatever cannot be used gives an empty cache.
// The changes file's lines are applied on top.
LibraryMetadataCacheStore::ReadCache LibraryMetadataCacheStore::readCacheFile(const std::string& path) {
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
  out.status = st;
  if (input.bytesRead() == 0) return out;
  if (cache) {
    out.cache = std::move(*cache);
  } else {
    // What the piecewise reader refused is read once more whole, by the
    // reader every other user of the file has, so that the two never judge
    // one file differently.
    if (::lseek(fd.get(), 0, SEEK_SET) != 0) return out;
    auto bytes = readSmallFile(fd.get(), path, kMaxLibraryMetadataCacheBytes);
    if (!bytes) return out;
    auto whole = decodeLibraryMetadataCache(*bytes);
    if (!whole) return out;
    out.cache = std::move(*whole);
  }
  out.appendable =
      out.cache.version == kLibraryMetadataCacheVersion && libraryMetadataCacheHasFittingIndex(fd.get(), st.st_size);
  out.changes = applyLibraryCacheChanges(libraryMetadataCacheChangesPath(path), st, out.cache);
  return out;
}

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

std::optional<LibraryMetadataCacheStore::Identities> LibraryMetadataCacheStore::identitiesAt(const std::string& file) {
  auto cache = identityAt(file);
  if (!cache) return std::nullopt;
  return Identities{*cache, identityAt(libraryMetadataCacheChangesPath(file).string())};
}

void LibraryMetadataCacheStore::take(const std::string& file, ReadCache& read) {
  valid_ = false;
  path_ = file;
  cache_ = std::move(read.cache);
  appendable_ = read.appendable;
  cacheStatus_ = read.status;
  changes_ = read.changes;
  if (read.identity) {
    identity_ = Identities{*read.identity, changes_.exists ? std::optional(identityOf(changes_.status)) : std::nullopt};
    valid_ = true;
  }
}

void LibraryMetadataCacheStore::refresh(const std::string& file) {
  if (valid_ && path_ == file && identitiesAt(file) == identity_) return;
  valid_ = false;
  cache_ = {};
  ReadCache read = readCacheFile(file);
  take(file, read);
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
  const std::optional<Identities> now = identitiesAt(file);
  // The whole file mirrored already (after a write): nothing to read.
  if (valid_ && path_ == file && now == identity_) {
    read(cache_);
    return;
  }
  if (partValid_ && partPath_ == file && partRoots_ == rootKeys && now == partIdentity_) {
    read(part_);
    return;
  }
  partValid_ = false;
  part_ = {};
  if (now) {
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat opened{};
    if (fd.get() >= 0 && ::fstat(fd.get(), &opened) == 0 && S_ISREG(opened.st_mode)) {
      if (auto part = readIndexedLibraryMetadataCache(fd.get(), opened.st_size, rootKeys)) {
        part_ = std::move(*part);
        const LibraryCacheChangesFile changes =
            applyLibraryCacheChanges(libraryMetadataCacheChangesPath(file), opened, part_, &rootKeys);
        partPath_ = file;
        partRoots_ = rootKeys;
        partIdentity_ =
            Identities{identityOf(opened), changes.exists ? std::optional(identityOf(changes.status)) : std::nullopt};
        partValid_ = true;
        read(part_);
        return;
      }
    }
  }
  // No usable index: the file is read whole, and a file that holds
  // something is written again with one.
  refresh(file);
  if (valid_ && identity_.cache.size > 0) cache_.withoutFolderIndex = true;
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
  const CacheChanges changes = changesBetween(cache_, changed);
  return commit(*path, changes, &changed);
}

FileResult<> LibraryMetadataCacheStore::updateWithin(const std::vector<std::string>& rootKeys,
                                                     const std::function<bool(LibraryMetadataCache&)>& change) {
  auto path = pathForLoad();
  if (!path) return update(change);
  const std::string file = path->string();
  // With the whole cache in memory (or no index to read a part by) this is
  // the whole update.
  if (valid_ && path_ == file && identitiesAt(file) == identity_) return update(change);
  bool part = false;
  readWithin(rootKeys, [&](const LibraryMetadataCache& read) { part = &read == &part_; });
  if (!part) return update(change);
  LibraryMetadataCache changed = part_;
  if (!change(changed)) return {};
  const CacheChanges changes = changesBetween(part_, changed);
  if (changes.empty()) return {};
  if (auto made = makePrivateDirs(path->parent_path()); !made) return std::unexpected(made.error());
  {
    const UniqueFd lock = lockLibraryMetadataCacheFile(*path);
    const bool same = identitiesAt(file) == partIdentity_;
    partValid_ = false;
    // The file as it is now (another copy may have written it since the
    // part was read): appended to while it takes lines. Only this part of
    // its changes is decoded; the lines of other folders are passed over.
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat st{};
    if (fd.get() >= 0 && ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) &&
        libraryMetadataCacheHasFittingIndex(fd.get(), st.st_size)) {
      LibraryMetadataCache scratch;
      const std::filesystem::path changesPath = libraryMetadataCacheChangesPath(*path);
      const LibraryCacheChangesFile read = applyLibraryCacheChanges(changesPath, st, scratch, &rootKeys);
      const ChangeLines lines = changeLinesFor(changes, read, st);
      if (lines.fit) {
        auto appended = appendLibraryCacheChanges(changesPath, st, read, lines.text);
        if (!appended) return std::unexpected(appended.error());
        writes_.bytes += static_cast<std::int64_t>(lines.text.size());
        valid_ = false;
        if (same) {
          part_ = std::move(changed);
          partIdentity_ = Identities{identityOf(st), identityOf(*appended)};
          partValid_ = true;
        }
        return {};
      }
    }
  }
  // The whole cache, read and written again.
  return commit(*path, changes, nullptr);
}

FileResult<> LibraryMetadataCacheStore::commit(const std::filesystem::path& path, const CacheChanges& changes,
                                               LibraryMetadataCache* changed) {
  const std::string file = path.string();
  const bool baseValid = valid_ && path_ == file;
  valid_ = false;
  partValid_ = false;
  part_ = {};
  if (auto made = makePrivateDirs(path.parent_path()); !made) return std::unexpected(made.error());
  const UniqueFd lock = lockLibraryMetadataCacheFile(path);
  // Unless the file is still the one the change started from, another copy
  // wrote it meanwhile: its entries are kept, this change's go on top.
  if (!baseValid || !(identitiesAt(file) == identity_)) {
    ReadCache now = readCacheFile(file);
    applyChanges(now.cache, changes);
    take(file, now);
    valid_ = false;
  } else if (changed != nullptr) {
    cache_ = std::move(*changed);
  } else {
    applyChanges(cache_, changes);
  }
  const bool withoutIndex = cache_.withoutFolderIndex;
  cache_.withoutFolderIndex = false;

  // Only what changed is appended while the file takes it; otherwise
  // (another version's file, a damaged one, none, or changes grown large)
  // the whole cache is written, and the changes file goes with the file it
  // belonged to.
  const std::filesystem::path changesPath = libraryMetadataCacheChangesPath(path);
  if (appendable_ && !withoutIndex) {
    const ChangeLines lines = changeLinesFor(changes, changes_, cacheStatus_);
    if (lines.fit) {
      if (!lines.text.empty()) {
        auto appended = appendLibraryCacheChanges(changesPath, cacheStatus_, changes_, lines.text);
        if (!appended) return std::unexpected(appended.error());
        writes_.bytes += static_cast<std::int64_t>(lines.text.size());
        changes_.exists = true;
        changes_.belongs = true;
        changes_.wholeEnd = appended->st_size;
        changes_.status = *appended;
      }
      if (auto cacheNow = identityAt(file); cacheNow && *cacheNow == identityOf(cacheStatus_)) {
        identity_ = Identities{*cacheNow, changes_.exists ? std::optional(identityOf(changes_.status)) : std::nullopt};
        valid_ = true;
      }
      return {};
    }
  }

  // Whatever version it was read as, it is written as the current one.
  cache_.version = kLibraryMetadataCacheVersion;
  auto written = writeCacheFile(path, cache_);
  if (!written) return std::unexpected(written.error());
  ++writes_.whole;
  writes_.bytes += written->bytes;
  // The changes file named the file just replaced; it goes. Should it stay,
  // it names another file and is never read.
  (void)::unlink(changesPath.c_str());
  appendable_ = true;
  changes_ = {};
  // A file whose identity could not be confirmed is read again next time.
  if (written->status.st_ino != 0) {
    cacheStatus_ = written->status;
    // A changes file that could not go names the replaced file: never read.
    changes_.exists = ::stat(changesPath.c_str(), &changes_.status) == 0;
    identity_ = Identities{identityOf(written->status),
                           changes_.exists ? std::optional(identityOf(changes_.status)) : std::nullopt};
    valid_ = true;
  }
  return {};
}

void LibraryMetadataCacheStore::release() {
  valid_ = false;
  cache_ = {};
  partValid_ = false;
  part_ = {};
  partRoots_ = {};
}

LibraryMetadataCacheStore& processLibraryMetadataCacheStore() {
  // Never taken apart: it lives as long as the process, and freeing the
  // many thousand entries it may hold would only hold up the exit.
  static LibraryMetadataCacheStore* const store = new LibraryMetadataCacheStore;
  return *store;
}

FileResult<> updateLibraryMetadataCache(const std::function<bool(LibraryMetadataCache&)>& change) {
  return processLibraryMetadataCacheStore().update(change);
}

FileResult<> updateLibraryMetadataCacheWithin(const std::vector<std::string>& rootKeys,
                                              const std::function<bool(LibraryMetadataCache&)>& change) {
  return processLibraryMetadataCacheStore().updateWithin(rootKeys, change);
}

void readLibraryMetadataCacheWithin(const std::vector<std::string>& rootKeys,
                                    const std::function<void(const LibraryMetadataCache&)>& read) {
  processLibraryMetadataCacheStore().readWithin(rootKeys, read);
}

void releaseLibraryMetadataCacheMirror() {
  std::lock_guard lock(libraryMetadataCacheMu());
  processLibraryMetadataCacheStore().release();
}

}  // namespace kavrin
