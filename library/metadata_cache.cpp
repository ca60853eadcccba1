#include "library/metadata_cache.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "library/file_identity.h"
#include "library/metadata_cache_read.h"
#include "library/no_replace_moves.h"
#include "shell/clean_path.h"
#include "shell/debug_log.h"
#include "shell/state_folders.h"
#include "shell/unique_fd.h"
#include "shell/user_dirs.h"
#include "text/unicode_text.h"
#include "shell/replace_file.h"

namespace kavrin {
namespace {

}  // namespace

std::mutex& libraryMetadataCacheMu() {
  static std::mutex mu;
  return mu;
}

std::string normalizeLibraryCachePath(std::string_view path) {
  const std::string_view trimmed = trimView(path);
  if (trimmed.empty() || holdsNulByte(trimmed)) return {};
  std::string cleaned = cleanPath(trimmed);
  if (cleaned == ".") return {};
  auto absolute = absoluteCleanPath(cleaned);
  return absolute ? *absolute : cleaned;
}

std::string fileCacheSignature(std::string_view path) {
  const std::string_view trimmed = trimView(path);
  if (trimmed.empty() || holdsNulByte(trimmed)) return {};
  const std::string cleaned = cleanPath(trimmed);
  if (cleaned == ".") return {};
  struct stat st {};
  if (::stat(cleaned.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return {};
  const std::int64_t nanos =
      static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + static_cast<std::int64_t>(st.st_mtim.tv_nsec);
  return fmt::format("{}:{}", static_cast<std::int64_t>(st.st_size), nanos);
}

bool libraryCachePathInsideRoot(std::string_view key, std::string_view rootKey) {
  key = trimView(key);
  rootKey = trimView(rootKey);
  while (!rootKey.empty() && rootKey.back() == '/') rootKey.remove_suffix(1);
  if (key.empty() || rootKey.empty()) return false;
  if (key == rootKey) return true;
  return key.size() > rootKey.size() && key.starts_with(rootKey) && key[rootKey.size()] == '/';
}

std::size_t pruneLibraryMetadataCache(LibraryMetadataCache& cache, std::string_view rootKey,
                                      const std::unordered_set<std::string>& keep) {
  std::size_t removed = 0;
  for (auto it = cache.entries.begin(); it != cache.entries.end();) {
    if (libraryCachePathInsideRoot(it->first, rootKey) && !keep.contains(it->first)) {
      it = cache.entries.erase(it);
      ++removed;
    } else {
      ++it;
    }
  }
  return removed;
}

FileResult<std::filesystem::path> libraryMetadataCachePath() {
  if (auto [redirected, ok] = smokeStateFilePath(kLibraryMetadataCacheFileName); ok) return redirected;
  auto config = userConfigDir();
  if (!config) return std::unexpected(plainFileError("neither $XDG_CONFIG_HOME nor $HOME are defined"));
  if (trimView(config->string()).empty()) return std::unexpected(plainFileError("empty user config dir"));
  return appStateDirIn(*config) / kLibraryMetadataCacheFileName;
}

bool restoreLibraryMetadataCacheFromBackup(const std::filesystem::path& cachePath) {
  const std::string folder = cachePath.parent_path().string();
  const std::string name = cachePath.filename().string();
  if (folder.empty() || name.empty() || holdsNulByte(folder) || holdsNulByte(name)) return false;
  UniqueFd dirFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK));
  if (dirFd.get() < 0) return false;
  struct stat current {};
  if (::fstatat(dirFd.get(), name.c_str(), &current, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) return false;
  std::unique_ptr<DIR, DirCloser> dir(::fdopendir(::dup(dirFd.get())));
  if (!dir) return false;
  // The newest backup: a write that failed twice may have left older ones.
  std::string newest;
  std::int64_t newestTime = 0;
  while (dirent* entry = ::readdir(dir.get())) {
    const std::string_view entryName(entry->d_name);
    if (!entryName.starts_with(kLibraryMetadataCacheBackupPrefix)) continue;
    struct stat st {};
    if (::fstatat(dirFd.get(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    const std::int64_t time =
        static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + static_cast<std::int64_t>(st.st_mtim.tv_nsec);
    if (newest.empty() || time > newestTime || (time == newestTime && entryName > newest)) {
      newest = std::string(entryName);
      newestTime = time;
    }
  }
  if (newest.empty()) return false;
  auto moved = renamePathNoReplaceDarwin(folder + "/" + newest, cachePath.string());
  if (!moved) return false;
  appendDebugAnalysisLog({"library metadata cache restored from its backup"});
  return true;
}

namespace {

// What tells one version of the cache file from another.
struct CacheFileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  struct timespec modified {};
  struct timespec changed {};

  static CacheFileIdentity of(const struct stat& st) {
    return CacheFileIdentity{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
  }
  bool operator==(const CacheFileIdentity& o) const {
    return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
           modified.tv_nsec == o.modified.tv_nsec && changed.tv_sec == o.changed.tv_sec &&
           changed.tv_nsec == o.changed.tv_nsec;
  }
};

// The decoded file of the last listing and the identity of that file.
struct CacheMirror {
  bool valid = false;
  std::string path;
  CacheFileIdentity identity;
  LibraryMetadataCache cache;
};

CacheMirror& cacheMirror() {
  static CacheMirror mirror;
  return mirror;
}

// The path of the cache, with a missing file first restored from a backup.
FileResult<std::filesystem::path> pathForLoad() {
  auto path = libraryMetadataCachePath();
  if (!path) return path;
  struct stat st {};
  if (::lstat(path->c_str(), &st) != 0 && errno == ENOENT) restoreLibraryMetadataCacheFromBackup(*path);
  return path;
}

struct ReadCache {
  LibraryMetadataCache cache;
  std::optional<CacheFileIdentity> identity;  // of the bytes that were read
};

// The plain load's rules: whatever cannot be used gives an empty cache.
ReadCache readCacheFile(const std::string& path) {
  ReadCache out;
  if (holdsNulByte(path)) return out;
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return out;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return out;
  auto bytes = readBoundedRegularFile(fd.get(), path, kMaxLibraryMetadataCacheBytes);
  if (!bytes) return out;
  out.identity = CacheFileIdentity::of(st);
  if (bytes->empty()) return out;
  if (auto cache = decodeLibraryMetadataCache(*bytes)) out.cache = std::move(*cache);
  return out;
}

// The plain save; answers the identity of the file it published.
FileResult<CacheFileIdentity> writeCacheFile(const std::filesystem::path& path, const LibraryMetadataCache& cache) {
  if (auto made = makePrivateDirs(path.parent_path()); !made) return std::unexpected(made.error());
  const std::string bytes = encodeLibraryMetadataCache(cache);
  const std::string target = path.string();
  if (holdsNulByte(target)) return std::unexpected(invalidPathError());
  // Temporaries of an earlier version were named "<cache>.tmp".
  const std::string legacyTemporary = path.filename().string() + ".tmp";
  auto written = replaceFile(path, bytes, {.mode = 0600, .legacyTemporaryPrefix = legacyTemporary});
  if (!written) return std::unexpected(written.error().error);
  // The published file must still be the one just written for its identity
  // to be taken.
  struct stat published {};
  if (::stat(target.c_str(), &published) != 0 || published.st_dev != written->st_dev ||
      published.st_ino != written->st_ino) {
    return CacheFileIdentity{};
  }
  return CacheFileIdentity::of(published);
}

}  // namespace

LibraryMetadataCache loadLibraryMetadataCache() {
  auto path = pathForLoad();
  if (!path) return {};
  return readCacheFile(path->string()).cache;
}

FileResult<> saveLibraryMetadataCache(const LibraryMetadataCache& cache) {
  auto path = libraryMetadataCachePath();
  if (!path) return std::unexpected(path.error());
  auto written = writeCacheFile(*path, cache);
  if (!written) return std::unexpected(written.error());
  return {};
}

FileResult<> updateLibraryMetadataCache(const std::function<bool(LibraryMetadataCache&)>& change) {
  CacheMirror& mirror = cacheMirror();
  auto path = pathForLoad();
  if (!path) {
    mirror.valid = false;
    LibraryMetadataCache empty;
    if (change(empty)) return std::unexpected(path.error());
    return {};
  }
  const std::string file = path->string();
  struct stat st {};
  const bool current = mirror.valid && mirror.path == file && ::stat(file.c_str(), &st) == 0 &&
                       CacheFileIdentity::of(st) == mirror.identity;
  if (!current) {
    mirror.valid = false;
    mirror.cache = {};
    ReadCache read = readCacheFile(file);
    mirror.cache = std::move(read.cache);
    mirror.path = file;
    if (read.identity) {
      mirror.identity = *read.identity;
      mirror.valid = true;
    }
  }
  if (!change(mirror.cache)) return {};
  mirror.valid = false;
  auto written = writeCacheFile(*path, mirror.cache);
  if (!written) return std::unexpected(written.error());
  // A file whose identity could not be confirmed is read again next time.
  if (written->inode != 0) {
    mirror.identity = *written;
    mirror.valid = true;
  }
  return {};
}

}  // namespace kavrin
