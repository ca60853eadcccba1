#include "platform/files/exclusive_rename.h"

#include <atomic>
#include <dirent.h>
#include <memory>
#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/random_number.h"
#include "base/unique_fd.h"

namespace kavrin {

static_assert(kRenameNoReplace == RENAME_NOREPLACE);

namespace {

std::atomic<const VolumeCallFaults*> gFaults{nullptr};

}  // namespace

ScopedVolumeCallFaults::ScopedVolumeCallFaults(VolumeCallFaults faults)
    : faults_(faults), previous_(gFaults.exchange(&faults_)) {}

ScopedVolumeCallFaults::~ScopedVolumeCallFaults() { gFaults.store(previous_); }

int systemExclusiveRenameAt(int sourceDirFd, const std::string& source, int targetDirFd, const std::string& target,
                            unsigned flags) {
  if (const VolumeCallFaults* faults = gFaults.load()) {
    const int fault = (flags & kRenameNoReplace) != 0 ? faults->exclusiveRename : faults->plainRename;
    if (fault != 0) return fault;
  }
  for (;;) {
    if (::renameat2(sourceDirFd, source.c_str(), targetDirFd, target.c_str(), flags) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

int systemExclusiveRename(const std::string& source, const std::string& target, unsigned flags) {
  return systemExclusiveRenameAt(AT_FDCWD, source, AT_FDCWD, target, flags);
}

int systemLinkAt(int sourceDirFd, const std::string& source, int targetDirFd, const std::string& target) {
  if (const VolumeCallFaults* faults = gFaults.load(); faults != nullptr && faults->link != 0) return faults->link;
  for (;;) {
    if (::linkat(sourceDirFd, source.c_str(), targetDirFd, target.c_str(), 0) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

bool exclusiveRenameUnsupported(int err) { return err == EINVAL || err == EOPNOTSUPP || err == ENOSYS; }

bool hardLinkUnsupported(int err) { return err == EPERM || err == EOPNOTSUPP || err == ENOSYS; }

namespace {

bool sameEntry(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The claim is still ours while the name holds the entry we made, untouched:
// an empty regular file, or a folder (a rename over a folder that someone
// filled fails by itself, so its content is never lost).
bool claimIntact(int dirFd, const std::string& name, const struct stat& claim) {
  struct stat now{};
  if (::fstatat(dirFd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || !sameEntry(now, claim)) return false;
  if (S_ISDIR(claim.st_mode)) return S_ISDIR(now.st_mode);
  return S_ISREG(now.st_mode) && now.st_size == 0;
}

void dropClaim(int dirFd, const std::string& name, const struct stat& claim) {
  if (!claimIntact(dirFd, name, claim)) return;
  (void)::unlinkat(dirFd, name.c_str(), S_ISDIR(claim.st_mode) ? AT_REMOVEDIR : 0);
}

FileResult<> moveOverClaim(int dirFd, const std::string& source, const std::string& target,
                           std::string_view sourceShown, std::string_view targetShown,
                           const ExclusiveRenamePrimitive& rename) {
  struct stat before{};
  if (::fstatat(dirFd, source.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0) {
    return std::unexpected(systemFileError("lstat", sourceShown, errno));
  }
  const bool folder = S_ISDIR(before.st_mode);

  // The claim: created exclusively, so a taken name is never touched.
  struct stat claim{};
  if (folder) {
    if (::mkdirat(dirFd, target.c_str(), 0700) != 0) {
      return std::unexpected(linkFileError("rename", sourceShown, targetShown, errno));
    }
    if (::fstatat(dirFd, target.c_str(), &claim, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(claim.st_mode)) {
      return std::unexpected(linkFileError("rename", sourceShown, targetShown, EEXIST));
    }
  } else {
    UniqueFd fd(::openat(dirFd, target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0) return std::unexpected(linkFileError("rename", sourceShown, targetShown, errno));
    if (::fstat(fd.get(), &claim) != 0) {
      const int err = errno;
      (void)::unlinkat(dirFd, target.c_str(), 0);
      return std::unexpected(linkFileError("rename", sourceShown, targetShown, err));
    }
  }

  // Right before the rename: the source is still the entry we started from,
  // and the claim still ours (else the name belongs to someone else now).
  struct stat now{};
  const int statErr = ::fstatat(dirFd, source.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
  if (statErr != 0 || !sameEntry(now, before)) {
    dropClaim(dirFd, target, claim);
    if (statErr != 0) return std::unexpected(systemFileError("lstat", sourceShown, statErr));
    return std::unexpected(
        plainFileError(folder ? "Ordner wurde seit der Prüfung ersetzt" : "Datei wurde seit der Prüfung ersetzt"));
  }
  if (!claimIntact(dirFd, target, claim)) {
    return std::unexpected(linkFileError("rename", sourceShown, targetShown, EEXIST));
  }
  int err = rename(source, target, 0);
  const bool refusedOverFolder =
      err != 0 && err != EEXIST && err != ENOTEMPTY && err != ENOENT && err != EXDEV && err != ESTALE;
  if (folder && refusedOverFolder && claimIntact(dirFd, target, claim)) {
    // Some volumes (FAT through FUSE) never rename a folder over another,
    // not even over an empty one: the claim goes and the folder takes the
    // free name at once. A folder's rename can at worst replace an empty
    // folder that appeared in that moment, never a file or anything with
    // content (the system refuses those), so nothing anyone wrote is lost.
    if (::unlinkat(dirFd, target.c_str(), AT_REMOVEDIR) == 0) {
      err = rename(source, target, 0);
      if (err == ENOTDIR || err == EISDIR) err = EEXIST;
    }
  }
  if (err != 0) {
    dropClaim(dirFd, target, claim);
    // A folder claim that someone filled meanwhile is theirs now.
    if (err == EEXIST || err == ENOTEMPTY) {
      return std::unexpected(linkFileError("rename", sourceShown, targetShown, EEXIST));
    }
    if (err == ENOENT || err == EXDEV) return std::unexpected(linkFileError("rename", sourceShown, targetShown, err));
    const Error refusal = Error::fromErrno("rename", err)
                              .wrap(folder ? kVolumeRefusesFolderMoveText : kVolumeRefusesFileMoveText,
                                    std::make_error_code(std::errc::operation_not_supported));
    return std::unexpected(linkFileError("rename", sourceShown, targetShown, refusal));
  }

  struct stat arrived{};
  if (::fstatat(dirFd, target.c_str(), &arrived, AT_SYMLINK_NOFOLLOW) != 0 || !sameEntry(arrived, before)) {
    // Another program put something else under the new name at once: where
    // the entry went is for the user to look at.
    return std::unexpected(wordedRefusal(plainFileError(fmt::format("rename {} {}", sourceShown, targetShown)),
                                         fmt::format("{}; ein anderes Programm hat {} gerade verändert. {}",
                                                     folder ? "Zielordner entspricht nicht dem geprüften Quellordner"
                                                            : "Zieldatei entspricht nicht der geprüften Quelldatei",
                                                     folder ? "ihn" : "sie", kCheckFolderThenRefresh)));
  }
  // FAT through FUSE gives a renamed entry the time of the rename: the
  // entry keeps the times it had, as any other rename leaves them.
  if (arrived.st_mtim.tv_sec != before.st_mtim.tv_sec || arrived.st_mtim.tv_nsec != before.st_mtim.tv_nsec) {
    const timespec times[2] = {before.st_atim, before.st_mtim};
    (void)::utimensat(dirFd, target.c_str(), times, AT_SYMLINK_NOFOLLOW);
  }
  return {};
}

// The folder part of a name ("" for a plain name), with its slash.
std::string folderPartOf(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

// Whether the folder's listing holds the name. The listing, not a lookup:
// a FUSE volume answers lookups from the kernel's cache of names for a
// while, even for a name that its folder no longer holds.
bool folderLists(int dirFd, const std::string& folder, std::string_view name) {
  const int fd = ::openat(dirFd, folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd));
  if (!dir) {
    ::close(fd);
    return false;
  }
  while (const dirent* entry = ::readdir(dir.get())) {
    if (name == entry->d_name) return true;
  }
  return false;
}

std::string probeName() { return fmt::format(".kavrin-folder-probe-{}", randomNumber()); }

// Whether the volume keeps what a folder holds when it moves a folder the
// way moveOverClaim does: a probe folder holding one empty file goes the
// same way first, from beside the source to beside the target, and is
// removed again. FAT through FUSE renames a folder as a new, empty one,
// and what the folder held is lost; such a volume must never move one.
// Fails when the probe cannot be made or moved.
FileResult<bool> folderMoveKeepsContent(int dirFd, const std::string& source, const std::string& target,
                                        const ExclusiveRenamePrimitive& rename) {
  std::string from;
  for (int i = 0; i < 16 && from.empty(); ++i) {
    const std::string name = folderPartOf(source) + probeName();
    if (::mkdirat(dirFd, name.c_str(), 0700) == 0) {
      from = name;
    } else if (errno != EEXIST) {
      return std::unexpected(systemFileError("mkdir", name, errno));
    }
  }
  if (from.empty()) return std::unexpected(systemFileError("mkdir", folderPartOf(source) + probeName(), EEXIST));
  const std::string kept = from + "/kept";
  UniqueFd file(::openat(dirFd, kept.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (file.get() < 0) {
    const int err = errno;
    (void)::unlinkat(dirFd, from.c_str(), AT_REMOVEDIR);
    return std::unexpected(systemFileError("open", kept, err));
  }
  file.close();
  const std::string to = folderPartOf(target) + probeName();
  auto moved = moveOverClaim(dirFd, from, to, from, to, rename);
  const std::string& now = moved ? to : from;
  const bool keeps = moved && folderLists(dirFd, now, "kept");
  (void)::unlinkat(dirFd, (now + "/kept").c_str(), 0);
  (void)::unlinkat(dirFd, now.c_str(), AT_REMOVEDIR);
  if (!moved) return std::unexpected(moved.error());
  return keeps;
}

}  // namespace

FileResult<> renameOverExclusiveClaim(int dirFd, const std::string& source, const std::string& target,
                                      std::string_view sourceShown, std::string_view targetShown,
                                      const ExclusiveRenamePrimitive& rename) {
  struct stat st{};
  if (::fstatat(dirFd, source.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
    auto keeps = folderMoveKeepsContent(dirFd, source, target, rename);
    if (!keeps && !isVolumeRefusal(keeps.error())) {
      // The probe's name is this move's own: the failure names the move.
      const int cause = keeps.error().systemErrno();
      return std::unexpected(cause != 0 ? linkFileError("rename", sourceShown, targetShown, cause)
                                        : linkFileError("rename", sourceShown, targetShown, keeps.error()));
    }
    if (!keeps || !*keeps) {
      const auto unsupported = std::make_error_code(std::errc::operation_not_supported);
      const Error refusal = keeps ? Error(kVolumeRefusesFolderMoveText, unsupported)
                                  : keeps.error().wrap(kVolumeRefusesFolderMoveText, unsupported);
      return std::unexpected(linkFileError("rename", sourceShown, targetShown, refusal));
    }
  }
  return moveOverClaim(dirFd, source, target, sourceShown, targetShown, rename);
}

bool isVolumeRefusal(const Error& e) { return e.has(std::errc::operation_not_supported); }

}  // namespace kavrin
