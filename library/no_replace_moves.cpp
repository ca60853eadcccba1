#include "library/no_replace_moves.h"

#include <cerrno>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "shell/clean_path.h"
#include "shell/unique_fd.h"

namespace kavrin {
namespace {

constexpr int kCaseOnlyAttempts = 8;
constexpr int kTemporaryNameTries = 100;

std::string parentOf(const std::string& path) {
  std::string cleaned = cleanPath(path);
  std::size_t slash = cleaned.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return cleaned.substr(0, slash);
}

std::uint32_t randomNumber() {
  thread_local std::mt19937 engine{std::random_device{}()};
  return static_cast<std::uint32_t>(engine());
}

struct Temporary {
  std::string path;
  int fd = -1;
};

// A new empty file "<prefix><random decimal>" in the folder, created
// exclusively with mode 0600.
FileResult<Temporary> createExclusiveTemporary(const std::string& folder, std::string_view prefix) {
  for (int i = 0; i < kTemporaryNameTries; ++i) {
    std::string path = fmt::format("{}/{}{}", folder, prefix, randomNumber());
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) return Temporary{path, fd};
    if (errno != EEXIST) return std::unexpected(systemFileError("open", path, errno));
  }
  return std::unexpected(systemFileError("open", fmt::format("{}/{}*", folder, prefix), EEXIST));
}

FileResult<> revalidateFolderAndFile(const std::string& file, const std::optional<fileSnapshot>& snapshot,
                                     const CheckedFolder& folder) {
  if (auto ok = revalidateLibraryRenameDirectory(folder.path, folder.identity); !ok) return ok;
  return revalidateLibraryRenameFile(file, snapshot);
}

bool sameParentFolder(const std::string& source, const std::string& target, const CheckedFolder& folder) {
  return sameCanonicalFilesystemPath(parentOf(source), folder.path) &&
         sameCanonicalFilesystemPath(parentOf(target), folder.path);
}

FileError notInCheckedFolder() {
  return plainFileError("Quell- und Zielpfad liegen nicht im geprüften Ordner");
}

std::string wrapText(std::string_view prefix, const FileError& cause) {
  return fmt::format("{}: {}", prefix, cause.text);
}

}  // namespace

int VolumeOps::lstat(const std::string& path, struct stat& st) const {
  if (lstatEntry) return lstatEntry(path, st);
  return ::lstat(path.c_str(), &st) == 0 ? 0 : errno;
}

const VolumeOps& systemVolumeOps() {
  static const VolumeOps ops;
  return ops;
}

FileResult<> renamePathNoReplaceDarwin(const std::string& source, const std::string& target,
                                       const ExclusiveRenamePrimitive& rename) {
  int err = rename(source, target, kRenameNoReplace);
  if (err == 0) return {};
  if (!exclusiveRenameUnsupported(err)) return std::unexpected(linkFileError("rename", source, target, err));
  auto fallback = renamePathNoReplaceUnsupportedFallback(source, target);
  if (fallback || !fallback.error().op.empty()) return fallback;
  return std::unexpected(linkFileError("rename", source, target, fallback.error()));
}

FileResult<> renamePathNoReplaceUnsupportedFallback(const std::string& source, const std::string& target) {
  struct stat st {};
  if (::lstat(source.c_str(), &st) != 0) return std::unexpected(systemFileError("lstat", source, errno));
  if (S_ISDIR(st.st_mode)) {
    FileError e = plainFileError("sicheres Umbenennen von Ordnern wird von diesem Dateisystem nicht unterstützt");
    e.code = std::error_code(EOPNOTSUPP, std::generic_category());
    return std::unexpected(e);
  }
  return linkThenRemoveNoReplace(source, target);
}

FileResult<> linkThenRemoveNoReplace(const std::string& source, const std::string& target) {
  auto before = snapshotRegularFile(source);
  if (!before) return std::unexpected(before.error());
  while (::link(source.c_str(), target.c_str()) != 0) {
    if (errno == EINTR) continue;
    return std::unexpected(linkFileError("link", source, target, errno));
  }
  auto linked = snapshotRegularFile(target);
  if (!linked) return std::unexpected(linked.error());
  if (!sameRegularFileSnapshot(*linked, *before)) {
    return std::unexpected(plainFileError("Hardlink-Ziel entspricht nicht der geprüften Quelldatei"));
  }
  if (auto ok = revalidateLibraryRenameFile(source, *before); !ok) return ok;
  if (::unlink(source.c_str()) != 0) return std::unexpected(systemFileError("remove", source, errno));
  return {};
}

FileResult<> moveLibraryPathNoReplace(const std::string& source, const std::string& target,
                                      const std::optional<fileSnapshot>& sourceSnapshot,
                                      const CheckedFolder& folder, const VolumeOps& ops) {
  if (sameExactPath(source, target)) return revalidateLibraryRenameFile(source, sourceSnapshot);
  if (!sameParentFolder(source, target, folder)) return std::unexpected(notInCheckedFolder());
  if (auto ok = revalidateFolderAndFile(source, sourceSnapshot, folder); !ok) return ok;

  struct stat st {};
  if (ops.lstat(target, st) == 0 && static_cast<std::uint64_t>(st.st_dev) == sourceSnapshot->device &&
      static_cast<std::uint64_t>(st.st_ino) == sourceSnapshot->inode) {
    if (isCaseOnlyDirectoryEntryAlias(source, target, sourceSnapshot)) {
      return moveLibraryPathCaseOnly(source, target, sourceSnapshot, folder, ops);
    }
    return std::unexpected(errLibraryTargetExists());
  }

  if (auto moved = renamePathNoReplaceDarwin(source, target, ops.rename); !moved) return moved;
  if (auto ok = revalidateLibraryRenameDirectory(folder.path, folder.identity); !ok) {
    return std::unexpected(wrapFileError(wrapText("Ordner hat sich nach dem Umbenennen geändert", ok.error()), ok.error()));
  }
  if (auto ok = revalidateLibraryRenameFile(target, sourceSnapshot); !ok) {
    return std::unexpected(wrapFileError(
        wrapText("Zieldatei entspricht nach dem Umbenennen nicht der geprüften Quelldatei", ok.error()),
        ok.error()));
  }
  return {};
}

FileResult<> moveLibraryPathCaseOnly(const std::string& source, const std::string& target,
                                     const std::optional<fileSnapshot>& sourceSnapshot,
                                     const CheckedFolder& folder, const VolumeOps& ops) {
  for (int attempt = 0; attempt < kCaseOnlyAttempts; ++attempt) {
    if (auto ok = revalidateFolderAndFile(source, sourceSnapshot, folder); !ok) return ok;

    auto temp = createExclusiveTemporary(folder.path, ".kavrin-rename-");
    if (!temp) return std::unexpected(temp.error());
    struct stat st {};
    if (::fstat(temp->fd, &st) != 0) {
      int err = errno;
      ::close(temp->fd);
      return std::unexpected(systemFileError("fstat", temp->path, err));
    }
    const fileSnapshot tempSnapshot = fileSnapshot::fromStat(st);
    if (::close(temp->fd) != 0) {
      int err = errno;
      (void)removeLibraryRenameFileIfIdentity(temp->path, tempSnapshot, folder);
      return std::unexpected(systemFileError("close", temp->path, err));
    }
    // Free the name again; only this operation knows it.
    if (auto ok = removeLibraryRenameFileIfIdentity(temp->path, tempSnapshot, folder); !ok) return ok;

    auto parked = renamePathNoReplaceDarwin(source, temp->path, ops.rename);
    if (!parked) {
      if (isAlreadyExists(parked.error())) continue;
      return parked;
    }
    if (auto ok = revalidateLibraryRenameFile(temp->path, sourceSnapshot); !ok) {
      return std::unexpected(wrapFileError(
          wrapText("Temporäre Datei entspricht nicht der geprüften Quelldatei", ok.error()), ok.error()));
    }
    if (auto renamed = renamePathNoReplaceDarwin(temp->path, target, ops.rename); !renamed) {
      auto rollback = rollbackLibraryRenameMove(temp->path, source, sourceSnapshot, folder, ops);
      if (rollback) return renamed;
      return std::unexpected(wrapFileError(
          fmt::format("Groß-/Kleinschreibung konnte nicht geändert und nicht zurückgesetzt werden; "
                      "geprüfte Datei verbleibt unter {}: {}; {}",
                      temp->path, rollback.error().text, renamed.error().text),
          renamed.error()));
    }
    if (auto ok = revalidateLibraryRenameDirectory(folder.path, folder.identity); !ok) {
      return std::unexpected(wrapFileError(
          wrapText("Ordner hat sich nach der Änderung der Groß-/Kleinschreibung geändert", ok.error()),
          ok.error()));
    }
    if (auto ok = revalidateLibraryRenameFile(target, sourceSnapshot); !ok) {
      return std::unexpected(wrapFileError(
          wrapText("Zieldatei entspricht nach der Änderung der Groß-/Kleinschreibung nicht der geprüften "
                   "Quelldatei",
                   ok.error()),
          ok.error()));
    }
    return {};
  }
  return std::unexpected(plainFileError("Es konnte kein sicherer temporärer Dateiname reserviert werden."));
}

FileResult<> rollbackLibraryRenameMove(const std::string& current, const std::string& former,
                                       const std::optional<fileSnapshot>& snapshot,
                                       const CheckedFolder& folder, const VolumeOps& ops) {
  if (auto ok = revalidateFolderAndFile(current, snapshot, folder); !ok) return ok;
  struct stat st {};
  int err = ops.lstat(former, st);
  if (err == 0) return std::unexpected(errLibraryTargetExists());
  if (err != ENOENT) return std::unexpected(systemFileError("lstat", former, err));
  if (auto moved = renamePathNoReplaceDarwin(current, former, ops.rename); !moved) return moved;
  return revalidateLibraryRenameFile(former, snapshot);
}

namespace {

// Closes and removes the copy's temporary on every return before it is
// published, using the latest snapshot taken of it.
class TemporaryGuard {
 public:
  TemporaryGuard(std::string path, int fd, fileSnapshot snapshot, const CheckedFolder& folder)
      : path_(std::move(path)), fd_(fd), snapshot_(snapshot), folder_(folder) {}
  ~TemporaryGuard() {
    closeFd();
    if (!published_) (void)removeLibraryRenameTemporaryIfIdentity(path_, snapshot_, folder_);
  }
  TemporaryGuard(const TemporaryGuard&) = delete;
  TemporaryGuard& operator=(const TemporaryGuard&) = delete;

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  int close() {
    int fd = std::exchange(fd_, -1);
    return ::close(fd) == 0 ? 0 : errno;
  }
  void setSnapshot(const fileSnapshot& s) { snapshot_ = s; }
  void published() { published_ = true; }

 private:
  void closeFd() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  }
  std::string path_;
  int fd_;
  fileSnapshot snapshot_;
  const CheckedFolder& folder_;
  bool published_ = false;
};


// Copies everything; the number of bytes copied, or an errno value.
std::expected<std::int64_t, int> copyBytes(int from, int to) {
  std::vector<char> buffer(1 << 20);
  std::int64_t total = 0;
  for (;;) {
    ssize_t n = ::read(from, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    if (n == 0) return total;
    std::size_t done = 0;
    while (done < static_cast<std::size_t>(n)) {
      ssize_t w = ::write(to, buffer.data() + done, static_cast<std::size_t>(n) - done);
      if (w < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(errno);
      }
      done += static_cast<std::size_t>(w);
    }
    total += n;
  }
}

}  // namespace

FileResult<fileSnapshot> copyRegularFileNoReplace(const std::string& source, const std::string& target,
                                                  const std::optional<fileSnapshot>& sourceSnapshot,
                                                  const CheckedFolder& folder, const VolumeOps& ops) {
  if (!sourceSnapshot) return std::unexpected(plainFileError("Dateiidentität fehlt"));
  if (!sameParentFolder(source, target, folder)) return std::unexpected(notInCheckedFolder());
  if (auto ok = revalidateLibraryRenameDirectory(folder.path, folder.identity); !ok) {
    return std::unexpected(ok.error());
  }
  UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (in.get() < 0) return std::unexpected(systemFileError("open", source, errno));
  struct stat opened {};
  if (::fstat(in.get(), &opened) != 0) return std::unexpected(systemFileError("fstat", source, errno));
  const fileSnapshot openedSnapshot = fileSnapshot::fromStat(opened);
  if (!S_ISREG(opened.st_mode) || !sameRegularFileSnapshot(openedSnapshot, sourceSnapshot)) {
    return std::unexpected(plainFileError("Quelldatei wurde seit der Prüfung ersetzt"));
  }

  auto temp = createExclusiveTemporary(folder.path, ".kavrin-copy-");
  if (!temp) return std::unexpected(temp.error());
  struct stat tempStat {};
  if (::fstat(temp->fd, &tempStat) != 0) {
    int err = errno;
    ::close(temp->fd);
    return std::unexpected(systemFileError("fstat", temp->path, err));
  }
  TemporaryGuard guard(temp->path, temp->fd, fileSnapshot::fromStat(tempStat), folder);

  if (::fchmod(guard.fd(), opened.st_mode & 0777) != 0) {
    return std::unexpected(systemFileError("chmod", guard.path(), errno));
  }
  auto copied = copyBytes(in.get(), guard.fd());
  if (!copied) return std::unexpected(systemFileError("copy", guard.path(), copied.error()));
  struct stat after {};
  if (::fstat(in.get(), &after) != 0) return std::unexpected(systemFileError("fstat", source, errno));
  if (!sameRegularFileSnapshot(fileSnapshot::fromStat(after), openedSnapshot) ||
      *copied != openedSnapshot.size) {
    return std::unexpected(plainFileError("Quelldatei wurde während des Kopierens verändert"));
  }
  if (::fsync(guard.fd()) != 0) return std::unexpected(systemFileError("sync", guard.path(), errno));
  if (int err = guard.close(); err != 0) return std::unexpected(systemFileError("close", guard.path(), err));
  const timespec times[2] = {opened.st_mtim, opened.st_mtim};
  (void)::utimensat(AT_FDCWD, guard.path().c_str(), times, AT_SYMLINK_NOFOLLOW);
  auto tempSnapshot = snapshotRegularFile(guard.path());
  if (!tempSnapshot) return std::unexpected(tempSnapshot.error());
  guard.setSnapshot(*tempSnapshot);

  if (auto ok = revalidateFolderAndFile(source, sourceSnapshot, folder); !ok) {
    return std::unexpected(ok.error());
  }
  if (auto moved = renamePathNoReplaceDarwin(guard.path(), target, ops.rename); !moved) {
    return std::unexpected(moved.error());
  }
  guard.published();
  if (auto ok = revalidateLibraryRenameFile(target, *tempSnapshot); !ok) {
    return std::unexpected(wrapFileError(
        wrapText("Veröffentlichtes Vorschaubild entspricht nicht der geprüften temporären Datei", ok.error()),
        ok.error()));
  }
  return *tempSnapshot;
}

FileResult<> removeLibraryRenameFileIfIdentity(const std::string& path,
                                               const std::optional<fileSnapshot>& snapshot,
                                               const CheckedFolder& folder) {
  if (auto ok = revalidateFolderAndFile(path, snapshot, folder); !ok) return ok;
  if (::unlink(path.c_str()) != 0) return std::unexpected(systemFileError("remove", path, errno));
  return {};
}

FileResult<> removeLibraryRenameTemporaryIfIdentity(const std::string& path,
                                                    const std::optional<fileSnapshot>& snapshot,
                                                    const CheckedFolder& folder) {
  if (auto ok = revalidateLibraryRenameDirectory(folder.path, folder.identity); !ok) return ok;
  if (auto ok = revalidateRegularFile(path, snapshot); !ok) return ok;
  if (::unlink(path.c_str()) != 0) return std::unexpected(systemFileError("remove", path, errno));
  return {};
}

}  // namespace kavrin
