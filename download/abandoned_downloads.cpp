/*
 * Leaves a small file in a job's staging folder holding the path of a partial copy made elsewhere,
 * and uses such files later to delete copies that were never finished. PartialCopyRecord writes
 * the file and unlinks it in drop(), so a record still on disk means its owner was never destroyed
 * normally. removeAbandonedDownloads hands two callbacks to the staging folder cleanup: one
 * deletes the copies a folder's records name, the other tells which folders to keep. Writer and
 * reader meet only through the shared name prefix.
 */
#include "download/abandoned_downloads.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/file_io.h"
#include "download/download_job_dirs.h"
#include "download/saved_queue.h"
#include "download/staged_publishing.h"

namespace kavrin {

namespace {

constexpr std::string_view kRecordPrefix = ".kavrin-partial-";
constexpr std::int64_t kLongestRecord = 8192;

std::string randomName() {
  std::random_device seed;
  std::mt19937_64 rng((static_cast<std::uint64_t>(seed()) << 32) ^ seed());
  return fmt::format("{}{:016x}", kRecordPrefix, rng());
}

// The copy a record names, when it is one of ours: an absolute path to a
// hidden partial copy.
void removeRecordedCopy(const std::filesystem::path& record) {
  auto recorded = readSmallFile(record.string(), kLongestRecord, O_NOFOLLOW);
  if (!recorded) return;
  const std::string& path = *recorded;
  // An embedded NUL would end the path early in c_str(), so the name checked below and the file
  // unlinked could differ.
  if (!path.starts_with('/') || path.find('\0') != std::string::npos) return;
  const std::filesystem::path copy(path);
  if (!copy.filename().string().starts_with(kStagedCopyTempPrefix)) return;
  struct stat copySt{};
  // lstat looks at the entry itself, so a symlink under such a name is not a regular file and
  // stays.
  if (::lstat(copy.c_str(), &copySt) != 0 || !S_ISREG(copySt.st_mode)) return;
  ::unlink(copy.c_str());
}

}  // namespace

PartialCopyRecord::PartialCopyRecord(int stagingDirFd, const std::string& copyPath) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string name = randomName();
    // O_EXCL never reuses an existing file; a name already taken leads to another random one, any
    // other error ends the attempts.
    const int fd = ::openat(stagingDirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      break;
    }
    // A short write counts as a failure, because a truncated path could name a different file.
    const bool written = ::write(fd, copyPath.data(), copyPath.size()) == static_cast<ssize_t>(copyPath.size());
    ::close(fd);
    if (!written) {
      ::unlinkat(stagingDirFd, name.c_str(), 0);
      break;
    }
    // The duplicate lets drop() unlink by name after the caller has closed its own descriptor.
    dirFd_ = ::fcntl(stagingDirFd, F_DUPFD_CLOEXEC, 3);
    name_ = name;
    break;
  }
  // Reached even when no record could be written, so the removal at exit is registered either way.
  exitRemoval_ = ExitRemoval(copyPath);
}

PartialCopyRecord::PartialCopyRecord(PartialCopyRecord&& other) noexcept
    : dirFd_(other.dirFd_), name_(std::move(other.name_)), exitRemoval_(std::move(other.exitRemoval_)) {
  // Without this the moved-from object's drop() would close the same descriptor a second time.
  other.dirFd_ = -1;
  other.name_.clear();
}

PartialCopyRecord& PartialCopyRecord::operator=(PartialCopyRecord&& other) noexcept {
  if (this != &other) {
    drop();
    dirFd_ = other.dirFd_;
    name_ = std::move(other.name_);
    exitRemoval_ = std::move(other.exitRemoval_);
    other.dirFd_ = -1;
    other.name_.clear();
  }
  return *this;
}

PartialCopyRecord::~PartialCopyRecord() { drop(); }

void PartialCopyRecord::drop() {
  exitRemoval_.release();
  if (dirFd_ >= 0) {
    if (!name_.empty()) ::unlinkat(dirFd_, name_.c_str(), 0);
    ::close(dirFd_);
  }
  dirFd_ = -1;
  name_.clear();
}

void removeAbandonedDownloads(const StateFolder& folders) {
  const std::optional<std::vector<std::string>> named = keptFoldersOfSavedQueue(folders);
  removeAbandonedDownloadJobTempDirs(
      [](const std::string& folder) {
        std::error_code ec;
        // With the error_code overloads a failure ends the walk instead of throwing.
        for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
          if (it->path().filename().string().starts_with(kRecordPrefix)) removeRecordedCopy(it->path());
        }
      },
      [&named](const std::string& folder) {
        return !named || std::find(named->begin(), named->end(), folder) != named->end();
      });
}

}  // namespace kavrin
