#include "platform/files/exclusive_rename.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/unique_fd.h"

namespace kavrin {

static_assert(kRenameNoReplace == RENAME_NOREPLACE);

namespace {

std::atomic<const VolumeCallFaults*> gFaults{nullptr};

}  // namespace

ScopedVolumeCallFaults::ScopedVolumeCallFaults(VolumeCallFaults faults) : faults_(faults) { gFaults.store(&faults_); }

ScopedVolumeCallFaults::~ScopedVolumeCallFaults() { gFaults.store(nullptr); }

int systemExclusiveRenameAt(int sourceDirFd, const std::string& source, int targetDirFd,
                            const std::string& target, unsigned flags) {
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

bool exclusiveRenameUnsupported(int err) {
  return err == EINVAL || err == EOPNOTSUPP || err == ENOSYS;
}

bool hardLinkUnsupported(int err) { return err == EPERM || err == EOPNOTSUPP || err == ENOSYS; }

namespace {

bool sameEntry(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The claim is still ours while the name holds the entry we made, untouched:
// an empty regular file, or a folder (a rename over a folder that someone
// filled fails by itself, so its content is never lost).
bool claimIntact(int dirFd, const std::string& name, const struct stat& claim) {
  struct stat now {};
  if (::fstatat(dirFd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || !sameEntry(now, claim)) return false;
  if (S_ISDIR(claim.st_mode)) return S_ISDIR(now.st_mode);
  return S_ISREG(now.st_mode) && now.st_size == 0;
}

void dropClaim(int dirFd, const std::string& name, const struct stat& claim) {
  if (!claimIntact(dirFd, name, claim)) return;
  (void)::unlinkat(dirFd, name.c_str(), S_ISDIR(claim.st_mode) ? AT_REMOVEDIR : 0);
}

}  // namespace

FileResult<> renameOverExclusiveClaim(int dirFd, const std::string& source, const std::string& target,
                                      std::string_view sourceShown, std::string_view targetShown,
                                      const ExclusiveRenamePrimitive& rename) {
  struct stat before {};
  if (::fstatat(dirFd, source.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0) {
    return std::unexpected(systemFileError("lstat", sourceShown, errno));
  }
  const bool folder = S_ISDIR(before.st_mode);

  // The claim: created exclusively, so a taken name is never touched.
  struct stat claim {};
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
  struct stat now {};
  const int statErr = ::fstatat(dirFd, source.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
  if (statErr != 0 || !sameEntry(now, before)) {
    dropClaim(dirFd, target, claim);
    if (statErr != 0) return std::unexpected(systemFileError("lstat", sourceShown, statErr));
    return std::unexpected(plainFileError(folder ? "Ordner wurde seit der Prüfung ersetzt"
                                                 : "Datei wurde seit der Prüfung ersetzt"));
  }
  if (!claimIntact(dirFd, target, claim)) {
    return std::unexpected(linkFileError("rename", sourceShown, targetShown, EEXIST));
  }
  if (const int err = rename(source, target, 0); err != 0) {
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

  struct stat arrived {};
  if (::fstatat(dirFd, target.c_str(), &arrived, AT_SYMLINK_NOFOLLOW) != 0 || !sameEntry(arrived, before)) {
    return std::unexpected(plainFileError(folder ? "Zielordner entspricht nicht dem geprüften Quellordner"
                                                 : "Zieldatei entspricht nicht der geprüften Quelldatei"));
  }
  return {};
}

bool isVolumeRefusal(const Error& e) { return e.has(std::errc::operation_not_supported); }

}  // namespace kavrin
