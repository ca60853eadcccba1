/*
 * Moves, copies and removes entries of one folder without replacing an existing name, and only
 * while files still match snapshots taken earlier. Apart from the whole-path rename, a public call
 * reduces its paths to plain names inside the checked folder, opens that folder and works relative
 * to the open descriptor, checking the folder's path and the file again around each change. Moves
 * go through renameNoReplaceAt, which tries the exclusive rename first and then falls back to a
 * hard link or a claimed name. VolumeOps carries the rename and lstat calls, so a caller can
 * supply its own.
 */
#include "library/no_replace_moves.h"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/clean_path.h"
#include "base/file_io.h"
#include "base/random_number.h"
#include "base/unique_fd.h"
#include "library/rename_preview.h"

namespace kavrin {
namespace {

// Rounds of a case-only move; a new one starts only when another program took the parking name
// just freed.
constexpr int kCaseOnlyAttempts = 8;
// Random names tried within one call before it gives up with EEXIST.
constexpr int kTemporaryNameTries = 100;

// One name directly inside a folder, and the path that messages show for it.
// With the folder AT_FDCWD the name is the path itself.
struct Entry {
  std::string name;
  std::string path;
};

// For use with AT_FDCWD only: relative to a folder descriptor, the name must be a single element.
Entry wholePath(const std::string& path) { return Entry{path, path}; }

Error notInCheckedFolder() { return plainFileError("Quell- und Zielpfad liegen nicht im geprüften Ordner"); }

// Compares whole elements between slashes, so "a/../b" is caught while "a..b" and "..." pass.
bool hasDotDotElement(std::string_view path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    std::string_view part =
        path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (part == "..") return true;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return false;
}

// The plain name a path gives inside the checked folder. Cleaning alone is
// not enough: "F/link/../b" cleans to "F/b" but the system resolves the link
// first, so a path with a ".." element is refused outright.
FileResult<Entry> entryInFolder(const std::string& path, const CheckedFolder& folder) {
  // The system calls take C strings and would stop at the NUL, acting on a shorter path than the
  // one checked.
  if (holdsNulByte(path)) return std::unexpected(invalidPathError());
  if (hasDotDotElement(path)) return std::unexpected(notInCheckedFolder());
  std::string cleaned = cleanPath(path);
  std::size_t slash = cleaned.rfind('/');
  if (slash == std::string::npos) return std::unexpected(notInCheckedFolder());
  // For "/b" the slash is at 0 and the parent is the root; substr(0, 0) would give an empty path
  // instead.
  std::string parent = slash == 0 ? std::string("/") : cleaned.substr(0, slash);
  std::string name = cleaned.substr(slash + 1);
  // The name is empty when the path cleans to "/". The parent is compared as a canonical path, so
  // another spelling of the same folder is accepted.
  if (name.empty() || !sameCanonicalFilesystemPath(parent, folder.path)) {
    return std::unexpected(notInCheckedFolder());
  }
  return Entry{std::move(name), std::move(cleaned)};
}

// The open checked folder (see openCheckedFolder).
using FolderFd = std::shared_ptr<const UniqueFd>;

// Everything an operation inside the checked folder works with.
struct InFolder {
  // Shared ownership keeps the descriptor open as long as this struct or a copy of it lives.
  FolderFd dir;
  Entry source;
  Entry target;
  int fd() const { return dir->get(); }
};

// Both paths are judged before the folder is opened, so a refused path costs no descriptor.
FileResult<InFolder> resolveInFolder(const std::string& source, const std::string& target,
                                     const CheckedFolder& folder) {
  auto from = entryInFolder(source, folder);
  if (!from) return std::unexpected(from.error());
  auto to = entryInFolder(target, folder);
  if (!to) return std::unexpected(to.error());
  auto dir = openCheckedFolder(folder);
  if (!dir) return std::unexpected(dir.error());
  return InFolder{std::move(*dir), std::move(*from), std::move(*to)};
}

// The descriptor is a plain number without an owner: whoever receives this must close it and
// remove the file.
struct Temporary {
  Entry entry;
  int fd = -1;
};

// A new empty file "<prefix><random decimal>" in the folder, created
// exclusively with mode 0600.
FileResult<Temporary> createExclusiveTemporary(int dirFd, const std::string& folder, std::string_view prefix) {
  for (int i = 0; i < kTemporaryNameTries; ++i) {
    std::string name = fmt::format("{}{}", prefix, randomNumber());
    std::string path = fmt::format("{}/{}", folder, name);
    // O_EXCL makes an existing entry, even a dangling symlink, answer EEXIST, so success means
    // that this call created the file.
    int fd = ::openat(dirFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) return Temporary{Entry{std::move(name), std::move(path)}, fd};
    if (errno != EEXIST) return std::unexpected(systemFileError("open", path, errno));
  }
  return std::unexpected(systemFileError("open", fmt::format("{}/{}*", folder, prefix), EEXIST));
}

// The folder is checked by its path and the file through the descriptor. The first notices when
// the path now leads to another folder, which the open descriptor alone would not show.
FileResult<> revalidateFolderAndFile(int dirFd, const Entry& file, const std::optional<fileSnapshot>& snapshot,
                                     const CheckedFolder& folder) {
  if (auto ok = revalidateLibraryRenameDirectory(folder.path, folder.identity); !ok) return ok;
  return revalidateLibraryRenameFileAt(dirFd, file.name, file.path, snapshot);
}

// A check right after a move of ours found the folder or the file changed
// by another program: the move itself may have happened.
Error changedAfterMove(std::string_view cause, std::string_view path, const Error& failure) {
  return wordedRefusal(
      failure.wrap(fmt::format("{}: {}", path, failure.message())),
      fmt::format("{}; die Datei trägt womöglich schon den neuen Namen. {}", cause, kCheckFolderThenRefresh));
}

// The file stopped under the move's own hidden name: `told` ends with where
// it stays, the name follows.
Error stoppedUnder(std::string_view told, const Entry& parking, const Error& failure) {
  return wordedRefusal(failure.wrap(fmt::format("{}: {}", parking.path, failure.message())),
                       fmt::format("{} „{}“. Benenne sie im Dateimanager zurück und aktualisiere dann die "
                                   "Bibliothek.",
                                   told, fileNameOf(parking.path)));
}

// The steps after the link: the new name holds the checked file, the old
// one is still it, and the old name goes.
FileResult<> removeLinkedSourceAt(int dirFd, const Entry& source, const Entry& target, const fileSnapshot& before) {
  // Until the unlink below, each refusal leaves both names in place, so the file's content stays
  // reachable.
  auto linked = snapshotRegularFileAt(dirFd, target.name, target.path);
  if (!linked) return std::unexpected(linked.error());
  if (!sameRegularFileSnapshot(*linked, before)) {
    return std::unexpected(plainFileError("Hardlink-Ziel entspricht nicht der geprüften Quelldatei"));
  }
  // The old name is looked at once more because the unlink acts on the name: a file another
  // program put there meanwhile must not be removed.
  if (auto ok = revalidateLibraryRenameFileAt(dirFd, source.name, source.path, before); !ok) return ok;
  if (::unlinkat(dirFd, source.name.c_str(), 0) != 0) {
    return std::unexpected(systemFileError("remove", source.path, errno));
  }
  return {};
}

// Without the exclusive rename a file is hard-linked to the new name (a
// link never replaces) and its old name removed. Where the volume keeps no
// hard links (FAT, exFAT) and for a folder, the new name is claimed
// exclusively and the entry renamed over the claim, the file checked in
// full right before that rename.
FileResult<> unsupportedFallbackAt(int dirFd, const Entry& source, const Entry& target, const VolumeOps& ops) {
  // The type decides the way: a folder cannot be hard-linked and goes straight to the claim.
  struct stat st{};
  if (::fstatat(dirFd, source.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return std::unexpected(systemFileError("lstat", source.path, errno));
  }
  if (S_ISDIR(st.st_mode)) {
    // The rename over the claim runs through ops too, so a caller's own primitive is also used
    // here.
    return renameOverExclusiveClaim(dirFd, source.name, target.name, source.path, target.path,
                                    [&](const std::string& from, const std::string& to, unsigned flags) {
                                      return ops.rename(dirFd, from, to, flags);
                                    });
  }
  auto before = snapshotRegularFileAt(dirFd, source.name, source.path);
  if (!before) return std::unexpected(before.error());
  const int linkErr = systemLinkAt(dirFd, source.name, dirFd, target.name);
  if (linkErr == 0) return removeLinkedSourceAt(dirFd, source, target, *before);
  // Only a volume without hard links goes on to the claim. Any other error, such as EEXIST for a
  // taken name, ends the move with both paths named.
  if (!hardLinkUnsupported(linkErr)) return std::unexpected(linkFileError("link", source.path, target.path, linkErr));
  // The callback can return only an error number, so the full reason for a changed file is carried
  // out through this variable. ESTALE merely stops the rename, and the stored error is returned
  // whatever the claim made of that number.
  std::optional<Error> changed;
  auto moved = renameOverExclusiveClaim(
      dirFd, source.name, target.name, source.path, target.path,
      [&](const std::string& from, const std::string& to, unsigned flags) {
        // Checked inside the callback so that nothing else, not even the making of the claim, lies
        // between this check and the rename.
        if (auto same = revalidateLibraryRenameFileAt(dirFd, source.name, source.path, *before); !same) {
          changed = same.error();
          return ESTALE;
        }
        return ops.rename(dirFd, from, to, flags);
      });
  if (changed) return std::unexpected(*changed);
  return moved;
}

// Gives 0 to one system call when the volume supports it. Only an answer that the exclusive rename
// is unsupported leads to the fallback; a taken target name is reported at once and never reaches
// it.
FileResult<> renameNoReplaceAt(int dirFd, const Entry& source, const Entry& target, const VolumeOps& ops) {
  int err = ops.rename(dirFd, source.name, target.name, kRenameNoReplace);
  if (err == 0) return {};
  if (!exclusiveRenameUnsupported(err)) return std::unexpected(linkFileError("rename", source.path, target.path, err));
  auto fallback = unsupportedFallbackAt(dirFd, source, target, ops);
  // A failure that names its move, or one told for the user, stays as it is.
  if (fallback || !fallback.error().operation().empty() || fallback.error().has(ErrorKind::worded)) return fallback;
  return std::unexpected(linkFileError("rename", source.path, target.path, fallback.error()));
}

// The callback holds a reference to `rename`, so the result must not outlive it. The descriptor is
// ignored because the names are whole paths here.
VolumeOps pathRenameOps(const ExclusiveRenamePrimitive& rename) {
  VolumeOps ops;
  ops.renameEntry = [&rename](int, const std::string& from, const std::string& to, unsigned flags) {
    return rename(from, to, flags);
  };
  return ops;
}

// Unlinks a name only if the folder is still the checked one and the file under the name matches
// the snapshot. `fullComparison` picks which of the two file checks has to pass; a mismatch
// returns its error and removes nothing.
FileResult<> removeAtIfSame(int dirFd, const Entry& file, const std::optional<fileSnapshot>& snapshot,
                            const CheckedFolder& folder, bool fullComparison) {
  if (auto ok = revalidateLibraryRenameDirectory(folder.path, folder.identity); !ok) return ok;
  auto same = fullComparison ? revalidateLibraryRenameFileAt(dirFd, file.name, file.path, snapshot)
                             : revalidateRegularFileAt(dirFd, file.name, file.path, snapshot);
  if (!same) return same;
  if (::unlinkat(dirFd, file.name.c_str(), 0) != 0) {
    return std::unexpected(systemFileError("remove", file.path, errno));
  }
  return {};
}

// Gives a parked file its former name back. It moves only the file that matches the snapshot, and
// success means that this file was found under the old name again.
FileResult<> rollbackAt(const InFolder& at, const Entry& current, const Entry& former,
                        const std::optional<fileSnapshot>& snapshot, const CheckedFolder& folder,
                        const VolumeOps& ops) {
  if (auto ok = revalidateFolderAndFile(at.fd(), current, snapshot, folder); !ok) return ok;
  struct stat st{};
  // Only ENOENT lets the move go on. The move itself is still the non-replacing one, since another
  // program may take the name after this look.
  int err = ops.lstat(at.fd(), former.name, st);
  if (err == 0) return std::unexpected(errLibraryTargetExists());
  if (err != ENOENT) return std::unexpected(systemFileError("lstat", former.path, err));
  if (auto moved = renameNoReplaceAt(at.fd(), current, former, ops); !moved) return moved;
  return revalidateLibraryRenameFileAt(at.fd(), former.name, former.path, snapshot);
}

// Changes only the case of a name, in two moves: "Song.mp4" to ".kavrin-rename-123", then to
// "song.mp4". Where case is ignored the target name already finds the source itself, so a direct
// exclusive move could be refused as taken. After a failed second move the first is undone; if
// that fails too, the message names the parking file.
FileResult<> caseOnlyMoveAt(const InFolder& at, const std::optional<fileSnapshot>& sourceSnapshot,
                            const CheckedFolder& folder, const VolumeOps& ops) {
  for (int attempt = 0; attempt < kCaseOnlyAttempts; ++attempt) {
    // Checked again in each round, because time has passed and the source still lies under its old
    // name.
    if (auto ok = revalidateFolderAndFile(at.fd(), at.source, sourceSnapshot, folder); !ok) return ok;

    // Creating the file exclusively finds a name that is free in this folder; the file itself is
    // not needed.
    auto temp = createExclusiveTemporary(at.fd(), folder.path, ".kavrin-rename-");
    if (!temp) return std::unexpected(temp.error());
    // Refers into `temp`, which is made anew in each round and outlives the uses below.
    const Entry& parking = temp->entry;
    struct stat st{};
    if (::fstat(temp->fd, &st) != 0) {
      int err = errno;
      ::close(temp->fd);
      return std::unexpected(systemFileError("fstat", parking.path, err));
    }
    // Identifies the empty file, so that the removal below takes away this one and not another
    // that came to bear the name.
    const fileSnapshot tempSnapshot = fileSnapshot::fromStat(st);
    if (::close(temp->fd) != 0) {
      int err = errno;
      (void)removeAtIfSame(at.fd(), parking, tempSnapshot, folder, true);
      return std::unexpected(systemFileError("close", parking.path, err));
    }
    // Free the name again; only this operation knows it.
    if (auto ok = removeAtIfSame(at.fd(), parking, tempSnapshot, folder, true); !ok) return ok;

    // The parking name is this move's own: a failure names the rename asked for.
    auto parked = renameNoReplaceAt(at.fd(), at.source, parking, ops);
    if (!parked) {
      // The source has not moved, so a new round with a new random name can start.
      if (isAlreadyExists(parked.error())) continue;
      return std::unexpected(retoldForPaths(parked.error(), at.source.path, at.target.path));
    }
    // The file now under the parking name must be the checked one. No way back is tried on a
    // mismatch, since rollbackAt demands the same match.
    if (auto ok = revalidateLibraryRenameFileAt(at.fd(), parking.name, parking.path, sourceSnapshot); !ok) {
      return std::unexpected(
          stoppedUnder("Temporäre Datei entspricht nicht der geprüften Quelldatei; die Datei verbleibt womöglich unter",
                       parking, ok.error()));
    }
    if (auto renamed = renameNoReplaceAt(at.fd(), parking, at.target, ops); !renamed) {
      // If this succeeds the file has its old name again and only the failed rename is told.
      // Otherwise both errors are joined.
      auto rollback = rollbackAt(at, parking, at.source, sourceSnapshot, folder, ops);
      if (rollback) return std::unexpected(retoldForPaths(renamed.error(), at.source.path, at.target.path));
      return std::unexpected(stoppedUnder(
          "Groß-/Kleinschreibung konnte nicht geändert und nicht zurückgesetzt werden; geprüfte Datei verbleibt unter",
          parking, bothFailures(rollback.error(), renamed.error())));
    }
    // From here on the new name is in place, so a failure says that the file may already carry it.
    if (auto ok = revalidateLibraryRenameDirectory(folder.path, folder.identity); !ok) {
      return std::unexpected(changedAfterMove("Ordner hat sich nach der Änderung der Groß-/Kleinschreibung geändert",
                                              folder.path, ok.error()));
    }
    if (auto ok = revalidateLibraryRenameFileAt(at.fd(), at.target.name, at.target.path, sourceSnapshot); !ok) {
      return std::unexpected(changedAfterMove(
          "Zieldatei entspricht nach der Änderung der Groß-/Kleinschreibung nicht der geprüften Quelldatei",
          at.target.path, ok.error()));
    }
    return {};
  }
  // Reached only when the parking name was taken in all eight rounds.
  return std::unexpected(plainFileError("Es konnte kein sicherer temporärer Dateiname reserviert werden."));
}

}  // namespace

// Returns 0 or an error number, not -1 with errno; a callback set in its place has to do the same.
int VolumeOps::rename(int dirFd, const std::string& from, const std::string& to, unsigned flags) const {
  if (renameEntry) return renameEntry(dirFd, from, to, flags);
  return systemExclusiveRenameAt(dirFd, from, dirFd, to, flags);
}

// Looks at the entry itself and does not follow a symlink, so a dangling link also counts as a
// taken name.
int VolumeOps::lstat(int dirFd, const std::string& name, struct stat& st) const {
  if (lstatEntry) return lstatEntry(dirFd, name, st);
  return ::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

// One shared instance with neither callback set, so both calls go to the system.
const VolumeOps& systemVolumeOps() {
  static const VolumeOps ops;
  return ops;
}

// Works on whole paths, without a checked folder or an earlier snapshot. The other moves here are
// tied to both.
FileResult<> renamePathNoReplaceDarwin(const std::string& source, const std::string& target,
                                       const ExclusiveRenamePrimitive& rename) {
  if (holdsNulByte(source) || holdsNulByte(target)) return std::unexpected(invalidPathError());
  return renameNoReplaceAt(AT_FDCWD, wholePath(source), wholePath(target), pathRenameOps(rename));
}

FileResult<> moveLibraryPathNoReplace(const std::string& source, const std::string& target,
                                      const std::optional<fileSnapshot>& sourceSnapshot, const CheckedFolder& folder,
                                      const VolumeOps& ops) {
  // Nothing is to be moved, but success still has to mean that the checked file is there.
  if (sameExactPath(source, target)) return revalidateLibraryRenameFile(source, sourceSnapshot);
  auto at = resolveInFolder(source, target, folder);
  if (!at) return std::unexpected(at.error());
  if (auto ok = revalidateFolderAndFile(at->fd(), at->source, sourceSnapshot, folder); !ok) return ok;

  struct stat st{};
  // A taken target is not refused here in general. A case alias takes the way through the parking
  // name, another link to the same file is refused, and a different file is left to the exclusive
  // rename, which reports it as existing.
  if (ops.lstat(at->fd(), at->target.name, st) == 0) {
    if (isCaseOnlyDirectoryEntryAliasAt(at->fd(), at->source.name, at->target.name, sourceSnapshot)) {
      return caseOnlyMoveAt(*at, sourceSnapshot, folder, ops);
    }
    // Same device and inode without being a case alias means a second hard link. A plain POSIX
    // rename between two links of one file does nothing and reports success, so this is refused
    // beforehand.
    if (static_cast<std::uint64_t>(st.st_dev) == sourceSnapshot->device &&
        static_cast<std::uint64_t>(st.st_ino) == sourceSnapshot->inode) {
      return std::unexpected(errLibraryTargetExists());
    }
  }

  // The checks after this move cannot undo it; they only keep a changed folder or file from being
  // reported as success.
  if (auto moved = renameNoReplaceAt(at->fd(), at->source, at->target, ops); !moved) return moved;
  if (auto ok = revalidateLibraryRenameDirectory(folder.path, folder.identity); !ok) {
    return std::unexpected(changedAfterMove("Ordner hat sich nach dem Umbenennen geändert", folder.path, ok.error()));
  }
  if (auto ok = revalidateLibraryRenameFileAt(at->fd(), at->target.name, at->target.path, sourceSnapshot); !ok) {
    return std::unexpected(changedAfterMove("Zieldatei entspricht nach dem Umbenennen nicht der geprüften Quelldatei",
                                            at->target.path, ok.error()));
  }
  return {};
}

namespace {

// Closes and removes the copy's temporary on every return before it is
// published, using the latest snapshot taken of it.
class TemporaryGuard {
 public:
  // Takes over the descriptor, but keeps only references to `at` and `folder`, which must outlive
  // the guard.
  TemporaryGuard(const InFolder& at, Temporary temp, fileSnapshot snapshot, const CheckedFolder& folder)
      : at_(at), entry_(std::move(temp.entry)), fd_(temp.fd), snapshot_(snapshot), folder_(folder) {}
  ~TemporaryGuard() {
    closeFd();
    // Uses the lesser comparison: until setSnapshot is called, the snapshot dates from the empty
    // file, while the copy has since changed its size and times.
    if (!published_) (void)removeAtIfSame(at_.fd(), entry_, snapshot_, folder_, false);
  }
  TemporaryGuard(const TemporaryGuard&) = delete;
  TemporaryGuard& operator=(const TemporaryGuard&) = delete;

  int fd() const { return fd_; }
  const Entry& entry() const { return entry_; }
  const std::string& path() const { return entry_.path; }
  // The descriptor is given up before the call, so the destructor does not close the number a
  // second time, even when this close reports an error.
  int close() {
    int fd = std::exchange(fd_, -1);
    return ::close(fd) == 0 ? 0 : errno;
  }
  void setSnapshot(const fileSnapshot& s) { snapshot_ = s; }
  // After this the destructor leaves the file alone, as the temporary name has become the target.
  void published() { published_ = true; }

 private:
  void closeFd() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  }
  const InFolder& at_;
  Entry entry_;
  int fd_;
  fileSnapshot snapshot_;
  const CheckedFolder& folder_;
  bool published_ = false;
};

}  // namespace

// Copies into a hidden temporary and gives it the target name only when it is complete, so the
// target never shows a half-written file. The source must match its snapshot when opened, after
// the copying and right before publishing. A failure before publishing leaves the target unmade
// and the guard clears the temporary.
FileResult<fileSnapshot> copyRegularFileNoReplace(const std::string& source, const std::string& target,
                                                  const std::optional<fileSnapshot>& sourceSnapshot,
                                                  const CheckedFolder& folder, const VolumeOps& ops) {
  if (!sourceSnapshot) return std::unexpected(plainFileError("Dateiidentität fehlt"));
  auto at = resolveInFolder(source, target, folder);
  if (!at) return std::unexpected(at.error());
  if (auto ok = revalidateLibraryRenameDirectory(folder.path, folder.identity); !ok) {
    return std::unexpected(ok.error());
  }
  // O_NOFOLLOW refuses a symlink, and O_NONBLOCK keeps the open from waiting for a writer if a
  // pipe has taken the name.
  UniqueFd in(::openat(at->fd(), at->source.name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (in.get() < 0) return std::unexpected(systemFileError("open", at->source.path, errno));
  struct stat opened{};
  if (::fstat(in.get(), &opened) != 0) return std::unexpected(systemFileError("fstat", at->source.path, errno));
  const fileSnapshot openedSnapshot = fileSnapshot::fromStat(opened);
  // Judged on the open descriptor, so the file that was checked is the one the bytes are read
  // from.
  if (!S_ISREG(opened.st_mode) || !sameRegularFileSnapshot(openedSnapshot, sourceSnapshot)) {
    return std::unexpected(plainFileError("Quelldatei wurde seit der Prüfung ersetzt"));
  }

  auto temp = createExclusiveTemporary(at->fd(), folder.path, ".kavrin-copy-");
  if (!temp) return std::unexpected(temp.error());
  struct stat tempStat{};
  if (::fstat(temp->fd, &tempStat) != 0) {
    int err = errno;
    ::close(temp->fd);
    return std::unexpected(systemFileError("fstat", temp->entry.path, err));
  }
  // From here each return cleans up through the guard; `temp` has been moved from and must not be
  // used again.
  TemporaryGuard guard(*at, std::move(*temp), fileSnapshot::fromStat(tempStat), folder);

  // The temporary was created with 0600. A source with 0644 gives 0644 here, while set-id and
  // sticky bits are dropped.
  if (::fchmod(guard.fd(), opened.st_mode & 0777) != 0) {
    return std::unexpected(systemFileError("chmod", guard.path(), errno));
  }
  auto copied = copyFileBytes(in.get(), guard.fd(), {.chunk = 1 << 20});
  if (!copied) return std::unexpected(systemFileError("copy", guard.path(), copied.error().err));
  struct stat after{};
  if (::fstat(in.get(), &after) != 0) return std::unexpected(systemFileError("fstat", at->source.path, errno));
  // Catches a source written to during the copy, and a short one: 4096 bytes copied of 5000 is
  // refused.
  if (!sameRegularFileSnapshot(fileSnapshot::fromStat(after), openedSnapshot) || *copied != openedSnapshot.size) {
    return std::unexpected(plainFileError("Quelldatei wurde während des Kopierens verändert"));
  }
  // The content has to reach the drive before the new name points to it, or a power cut could
  // leave the name with missing data.
  if (::fsync(guard.fd()) != 0) return std::unexpected(systemFileError("sync", guard.path(), errno));
  // Closed by hand because some file systems report a failed write only here; the destructor would
  // drop that error.
  if (int err = guard.close(); err != 0) return std::unexpected(systemFileError("close", guard.path(), err));
  // Both access and modification time become the source's modification time. This follows the last
  // write, which would set the time anew, and its failure is ignored.
  const timespec times[2] = {opened.st_mtim, opened.st_mtim};
  (void)::utimensat(at->fd(), guard.entry().name.c_str(), times, AT_SYMLINK_NOFOLLOW);
  // Taken after the mode, content and times are final, since the check after the move compares
  // against it.
  auto tempSnapshot = snapshotRegularFileAt(at->fd(), guard.entry().name, guard.path());
  if (!tempSnapshot) return std::unexpected(tempSnapshot.error());
  guard.setSnapshot(*tempSnapshot);

  // The last look at the source before the copy becomes visible under the target name.
  if (auto ok = revalidateFolderAndFile(at->fd(), at->source, sourceSnapshot, folder); !ok) {
    return std::unexpected(ok.error());
  }
  if (auto moved = renameNoReplaceAt(at->fd(), guard.entry(), at->target, ops); !moved) {
    return std::unexpected(retoldForPaths(moved.error(), at->source.path, at->target.path));
  }
  // Must come before the check below: a mismatch there returns an error, but the file no longer
  // belongs to the guard.
  guard.published();
  if (auto ok = revalidateLibraryRenameFileAt(at->fd(), at->target.name, at->target.path, *tempSnapshot); !ok) {
    // The copy stays under the new name; the file it belongs to was not
    // renamed yet.
    return std::unexpected(wordedRefusal(
        ok.error(), fmt::format("Veröffentlichtes Vorschaubild entspricht nicht der geprüften temporären Datei; {}. {}",
                                kFileKeepsItsName, kCheckFolderThenRefresh)));
  }
  // Describes the copy under its new name: it was taken before the move and confirmed just above,
  // so a caller can use it to recognise the copy later.
  return *tempSnapshot;
}

// The path is passed as source and target because resolveInFolder wants two; only the source is
// used. Unlike the removal of a temporary below, this one asks for the full comparison.
FileResult<> removeLibraryRenameFileIfIdentity(const std::string& path, const std::optional<fileSnapshot>& snapshot,
                                               const CheckedFolder& folder) {
  auto at = resolveInFolder(path, path, folder);
  if (!at) return std::unexpected(at.error());
  return removeAtIfSame(at->fd(), at->source, snapshot, folder, true);
}

// For files whose content or times may have changed since the snapshot was taken, hence the lesser
// comparison that TemporaryGuard uses too.
FileResult<> removeLibraryRenameTemporaryIfIdentity(const std::string& path,
                                                    const std::optional<fileSnapshot>& snapshot,
                                                    const CheckedFolder& folder) {
  auto at = resolveInFolder(path, path, folder);
  if (!at) return std::unexpected(at.error());
  return removeAtIfSame(at->fd(), at->source, snapshot, folder, false);
}

}  // namespace kavrin
