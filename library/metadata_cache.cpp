/*
 * Turns paths into cache keys and files into signatures, finds the keys a root no longer needs,
 * and locates the cache file or brings it back from a backup. Keys are compared byte by byte, so a
 * key and its root must both have gone through normalizeLibraryCachePath. The mutex is the only
 * state kept here; it is handed out, and none of these functions lock it.
 */
#include "library/metadata_cache.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/clean_path.h"
#include "base/debug_log.h"
#include "base/replace_file.h"
#include "base/state_folders.h"
#include "base/unique_fd.h"
#include "base/user_dirs.h"
#include "library/file_identity.h"
#include "base/file_io.h"
#include "library/no_replace_moves.h"
#include "text/unicode_text.h"

namespace kavrin {

// A local static is built on first use, and the language makes that first call thread-safe.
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
  // Without an absolute form the cleaned relative path becomes the key, and no absolute root
  // contains it.
  return absolute ? *absolute : cleaned;
}

std::string fileCacheSignature(std::string_view path) {
  const std::string_view trimmed = trimView(path);
  if (trimmed.empty() || holdsNulByte(trimmed)) return {};
  const std::string cleaned = cleanPath(trimmed);
  if (cleaned == ".") return {};
  struct stat st{};
  if (::stat(cleaned.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return {};
  return fileCacheSignature(st);
}

std::string fileCacheSignature(const struct stat& status) {
  // Widened before the multiplication, so that a 32-bit time_t cannot overflow. A size of 5 and a
  // time of 2 s and 7 ns give "5:2000000007".
  const std::int64_t nanos = static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 +
                             static_cast<std::int64_t>(status.st_mtim.tv_nsec);
  return fmt::format("{}:{}", static_cast<std::int64_t>(status.st_size), nanos);
}

bool libraryCachePathInsideRoot(std::string_view key, std::string_view rootKey) {
  key = trimView(key);
  rootKey = trimView(rootKey);
  while (!rootKey.empty() && rootKey.back() == '/') rootKey.remove_suffix(1);
  if (key.empty() || rootKey.empty()) return false;
  if (key == rootKey) return true;
  // With the root "/m/a", "/m/a/x" is inside but "/m/ab" is not, as its next byte is no slash. The
  // size test comes first to keep the index in range.
  return key.size() > rootKey.size() && key.starts_with(rootKey) && key[rootKey.size()] == '/';
}

// Returns copies of the keys, so the caller can erase them from the cache while walking the list.
std::vector<std::string> staleLibraryCacheKeys(const LibraryMetadataCache& cache, std::string_view rootKey,
                                               const std::unordered_set<std::string>& keep) {
  std::vector<std::string> stale;
  for (const auto& [key, entry] : cache.entries) {
    if (libraryCachePathInsideRoot(key, rootKey) && !keep.contains(key)) stale.push_back(key);
  }
  return stale;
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
  struct stat current{};
  // Goes on only when the name is certainly absent. A dangling link counts as present, and any
  // other error stops the restore.
  if (::fstatat(dirFd.get(), name.c_str(), &current, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) return false;
  // closedir also closes the descriptor it was given, so the stream gets a duplicate and dirFd
  // stays usable for fstatat.
  std::unique_ptr<DIR, DirCloser> dir(::fdopendir(::dup(dirFd.get())));
  if (!dir) return false;
  // The newest backup: a write that failed twice may have left older ones.
  std::string newest;
  std::int64_t newestTime = 0;
  while (dirent* entry = ::readdir(dir.get())) {
    const std::string_view entryName(entry->d_name);
    if (!entryName.starts_with(kLibraryMetadataCacheBackupPrefix)) continue;
    struct stat st{};
    if (::fstatat(dirFd.get(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    const std::int64_t time =
        static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + static_cast<std::int64_t>(st.st_mtim.tv_nsec);
    // The empty test admits the first candidate even if its time is 0 or negative. Equal times go
    // to the greater name, so the choice does not depend on the folder's reading order.
    if (newest.empty() || time > newestTime || (time == newestTime && entryName > newest)) {
      newest = std::string(entryName);
      newestTime = time;
    }
  }
  if (newest.empty()) return false;
  // Another process may have written a cache since the check above; the move then fails and the
  // backup stays where it is.
  auto moved = renamePathNoReplaceDarwin(folder + "/" + newest, cachePath.string());
  if (!moved) return false;
  appendDebugAnalysisLog({"library metadata cache restored from its backup"});
  return true;
}

}  // namespace kavrin
