#include "download/download_job_dirs.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/clean_path.h"
#include "base/state_folders.h"
#include "base/user_dirs.h"
#include "text/unicode_text.h"

namespace kavrin {
namespace {

constexpr std::string_view kPrefix = "KAVRIN-download-";

std::optional<std::string> absoluteClean(std::string_view path) {
  if (path.empty()) return std::nullopt;
  if (path.front() == '/') return cleanPath(path);
  char buf[PATH_MAX];
  if (::getcwd(buf, sizeof buf) == nullptr) return std::nullopt;
  return cleanPath(std::string(buf) + "/" + std::string(path));
}

// The cleaned absolute path when it is an owned staging folder.
std::optional<std::string> ownedPath(std::string_view raw) {
  std::string trimmed = trimSpace(raw);
  // The removal would see only the part before a NUL byte: another folder.
  if (trimmed.empty() || holdsNulByte(trimmed)) return std::nullopt;
  auto path = absoluteClean(trimmed);
  auto parent = absoluteClean(stagingParent().string());
  if (!path || !parent) return std::nullopt;
  auto slash = path->rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  std::string dir = slash == 0 ? std::string("/") : path->substr(0, slash);
  std::string_view name = std::string_view(*path).substr(slash + 1);
  if (dir != *parent || !name.starts_with(kPrefix)) return std::nullopt;
  return path;
}

// The locks this process holds on its staging folders, by path: a folder
// whose lock nobody holds belongs to a program that has ended.
struct HeldLocks {
  std::mutex mu;
  std::map<std::string, int> fds;
};

HeldLocks& heldLocks() {
  static HeldLocks* held = new HeldLocks();  // never destroyed: used at exit
  return *held;
}

// Opens the folder at `path` (no link) and takes its lock without waiting;
// -1 when it cannot be opened or someone holds the lock.
int lockFolder(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Whether the open folder is still the one at `path`.
bool stillAt(int fd, const std::string& path) {
  struct stat held{}, now{};
  return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &now) == 0 && held.st_dev == now.st_dev &&
         held.st_ino == now.st_ino;
}

}  // namespace

std::filesystem::path stagingParent() {
  auto [smokeDir, smoke] = smokeStateDirectoryPath("download-jobs");
  if (smoke) return smokeDir;
  return tempDir();
}

std::expected<std::string, Error> createDownloadJobTempDir(std::int64_t jobId) {
  std::string prefix(kPrefix);
  if (jobId > 0) prefix += fmt::format("{}-", jobId);
  auto smokeDir = privateStateDir("download-jobs");
  if (!smokeDir) return std::unexpected(smokeDir.error());
  const std::filesystem::path parent = stagingParent();
  std::random_device seed;
  std::mt19937_64 rng((static_cast<std::uint64_t>(seed()) << 32) ^ seed());
  std::string dir;
  int lock = -1;
  for (int attempt = 0;; ++attempt) {
    dir = (parent / (prefix + std::to_string(rng() % 10'000'000'000ULL))).string();
    if (::mkdir(dir.c_str(), 0700) == 0) {
      // Held for the folder's life. Another program's start-up may take a
      // new folder for abandoned before its lock is held and remove it:
      // then this one is made again under another name.
      lock = lockFolder(dir);
      if (lock >= 0 && stillAt(lock, dir)) break;
      if (lock >= 0) ::close(lock);
      if (attempt >= 10000) return std::unexpected(Error::fromErrno(fmt::format("flock {}", dir), EAGAIN));
      continue;
    }
    if (errno != EEXIST || attempt >= 10000) {
      return std::unexpected(Error::fromErrno(fmt::format("mkdirtemp {}", dir), errno));
    }
  }
  auto owned = ownedPath(dir);
  if (!owned) {
    ::rmdir(dir.c_str());
    ::close(lock);
    return std::unexpected(Error("temporärer KAVRIN-Ordner liegt außerhalb des System-Tempverzeichnisses"));
  }
  {
    auto& held = heldLocks();
    std::lock_guard guard(held.mu);
    if (auto old = held.fds.find(*owned); old != held.fds.end()) ::close(old->second);
    held.fds[*owned] = lock;
  }
  return *owned;
}

bool isOwnedDownloadJobTempDir(std::string_view path) { return ownedPath(path).has_value(); }

std::expected<void, Error> cleanupDownloadJobTempDir(std::string_view path) {
  auto owned = ownedPath(path);
  if (!owned) return std::unexpected(Error("ungültiger KAVRIN-Tempordner"));
  std::error_code ec;
  std::filesystem::remove_all(*owned, ec);
  if (ec) return std::unexpected(Error(fmt::format("remove {}: {}", *owned, ec.message()), ec));
  releaseDownloadJobTempDirLock(*owned);
  return {};
}

std::expected<HeldDownloadJobTempDir, Error> holdDownloadJobTempDir(std::string_view raw) {
  auto owned = ownedPath(raw);
  if (!owned) return std::unexpected(Error("ungültiger KAVRIN-Tempordner"));
  {
    // Held by this process already (an earlier application object of it
    // kept the folder): the lock it holds is the one to go on with.
    auto& held = heldLocks();
    std::lock_guard guard(held.mu);
    if (auto it = held.fds.find(*owned); it != held.fds.end()) {
      struct stat st{};
      if (!stillAt(it->second, *owned) || ::fstat(it->second, &st) != 0) {
        return std::unexpected(Error("ungültiger KAVRIN-Tempordner"));
      }
      HeldDownloadJobTempDir out;
      out.folder = UniqueFd(::fcntl(it->second, F_DUPFD_CLOEXEC, 3));
      out.device = st.st_dev;
      out.inode = st.st_ino;
      if (out.folder.get() < 0) return std::unexpected(Error::fromErrno(fmt::format("dup {}", *owned), errno));
      return out;
    }
  }
  const int lock = lockFolder(*owned);
  if (lock < 0) return std::unexpected(Error::fromErrno(fmt::format("flock {}", *owned), errno == 0 ? EAGAIN : errno));
  struct stat st{};
  if (!stillAt(lock, *owned) || ::fstat(lock, &st) != 0 || !S_ISDIR(st.st_mode)) {
    ::close(lock);
    return std::unexpected(Error("ungültiger KAVRIN-Tempordner"));
  }
  HeldDownloadJobTempDir out;
  out.folder = UniqueFd(::fcntl(lock, F_DUPFD_CLOEXEC, 3));
  out.device = st.st_dev;
  out.inode = st.st_ino;
  if (out.folder.get() < 0) {
    const int err = errno;
    ::close(lock);
    return std::unexpected(Error::fromErrno(fmt::format("dup {}", *owned), err));
  }
  auto& held = heldLocks();
  std::lock_guard guard(held.mu);
  if (auto old = held.fds.find(*owned); old != held.fds.end()) ::close(old->second);
  held.fds[*owned] = lock;
  return out;
}

void releaseDownloadJobTempDirLock(const std::string& path) {
  auto& held = heldLocks();
  std::lock_guard guard(held.mu);
  if (auto it = held.fds.find(path); it != held.fds.end()) {
    ::close(it->second);
    held.fds.erase(it);
  }
}

void removeAbandonedDownloadJobTempDirs(const std::function<void(const std::string& folder)>& beforeRemoval,
                                        const std::function<bool(const std::string& folder)>& keep) {
  const std::filesystem::path parent = stagingParent();
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(parent, ec)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(kPrefix)) continue;
    const std::string path = cleanPath(entry.path().string());
    {
      auto& held = heldLocks();
      std::lock_guard guard(held.mu);
      if (held.fds.contains(path)) continue;  // ours
    }
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) continue;
    if (S_ISLNK(st.st_mode)) {
      // A staging folder that someone swapped for a link: no run of ours
      // ever uses it (every use refuses a link), so nothing would remove it.
      // The link itself goes; whatever it points to stays untouched.
      (void)::unlink(path.c_str());
      continue;
    }
    if (!S_ISDIR(st.st_mode)) continue;
    // A folder the saved queue names holds a job's finished download.
    if (keep && keep(path)) continue;
    const int lock = lockFolder(path);
    if (lock < 0) continue;  // a live program holds it
    if (stillAt(lock, path) && isOwnedDownloadJobTempDir(path)) {
      if (beforeRemoval) beforeRemoval(path);
      std::error_code removeError;
      std::filesystem::remove_all(path, removeError);
    }
    ::close(lock);
  }
}

void appendDownloadOutputArgs(std::vector<std::string>& args, std::string_view targetDir, std::string_view stagingDir,
                              std::string_view outputTemplate) {
  args.emplace_back("--paths");
  args.push_back("home:" + cleanPath(targetDir));
  args.emplace_back("--paths");
  args.push_back("temp:" + cleanPath(stagingDir));
  args.emplace_back("-o");
  args.emplace_back(outputTemplate);
  args.emplace_back("--print-to-file");
  args.emplace_back("after_move:%(filepath)j");
  args.push_back(stagingDir.empty() ? std::string("final-media.jsonl")
                                    : cleanPath(std::string(stagingDir) + "/final-media.jsonl"));
}

}  // namespace kavrin
