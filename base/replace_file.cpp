#include "base/replace_file.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <random>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/clean_path.h"
#include "base/unique_fd.h"

namespace kavrin {
namespace {

std::string randomHex() {
  thread_local std::mt19937_64 rng{std::random_device{}()};
  return fmt::format("{:016x}", rng());
}

ReplaceFailure failure(ReplaceStep step, std::string_view what, const std::string& path, int err) {
  return ReplaceFailure{step, Error::fromErrno(fmt::format("{} {}", what, path), err)};
}

bool startsWith(std::string_view text, std::string_view prefix) {
  return !prefix.empty() && text.substr(0, prefix.size()) == prefix;
}

// A name this writer gives its temporaries. Under ".<name>.tmp-" anything;
// under a prefix of the caller's, which other files may share, only the
// prefix and hex digits.
bool isOwnTemporaryName(std::string_view name, std::string_view prefix, bool strict) {
  if (!startsWith(name, prefix)) return false;
  if (!strict) return true;
  if (name.size() == prefix.size()) return false;
  for (char c : name.substr(prefix.size())) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

// Removes a left temporary when no writer holds it: a writer locks its
// temporary from its creation to its rename, so a lock we can take belongs
// to a writer that is gone. The name must still be the file we locked.
void removeIfAbandoned(int dirFd, const char* name) {
  UniqueFd fd(::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) return;
  struct stat held{};
  if (::fstat(fd.get(), &held) != 0 || !S_ISREG(held.st_mode)) return;
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return;
  struct stat named{};
  if (::fstatat(dirFd, name, &named, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (named.st_dev != held.st_dev || named.st_ino != held.st_ino) return;
  ::unlinkat(dirFd, name, 0);
}

void removeAbandonedTemporaries(int dirFd, std::string_view prefix, bool strict, std::string_view legacyPrefix) {
  const int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listFd < 0) return;
  std::unique_ptr<DIR, DirCloser> dir(::fdopendir(listFd));
  if (!dir) {
    ::close(listFd);
    return;
  }
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (isOwnTemporaryName(name, prefix, strict) || startsWith(name, legacyPrefix)) {
      removeIfAbandoned(dirFd, entry->d_name);
    }
  }
}

// Puts the temporary in place only while the precondition holds: over the
// very file that was read, or, where none was, without replacing one that
// appeared. Answers 0 or an errno value.
int publishChecked(int dirFd, const std::string& temporary, const std::string& name,
                   const ReplacePrecondition& expected) {
  if (!expected.targetExists) {
    int err = 0;
    do {
      err = ::renameat2(dirFd, temporary.c_str(), dirFd, name.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
    } while (err == EINTR);
    if (err != EINVAL && err != EOPNOTSUPP && err != ENOSYS) return err;
    // No exclusive rename on this volume: a link never replaces either.
    if (::linkat(dirFd, temporary.c_str(), dirFd, name.c_str(), 0) != 0) return errno;
    (void)::unlinkat(dirFd, temporary.c_str(), 0);
    return 0;
  }
  struct stat now{};
  if (::fstatat(dirFd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? ESTALE : errno;
  if (!S_ISREG(now.st_mode) || now.st_dev != expected.targetDevice || now.st_ino != expected.targetInode ||
      now.st_size != expected.targetSize || now.st_mtim.tv_sec != expected.targetModified.tv_sec ||
      now.st_mtim.tv_nsec != expected.targetModified.tv_nsec) {
    return ESTALE;
  }
  return ::renameat(dirFd, temporary.c_str(), dirFd, name.c_str()) == 0 ? 0 : errno;
}

}  // namespace

std::string replaceTemporaryPrefix(std::string_view targetName) { return fmt::format(".{}.tmp-", targetName); }

std::expected<struct stat, ReplaceFailure> replaceFile(const std::filesystem::path& target, std::string_view bytes,
                                                       const ReplaceOptions& options) {
  const std::string targetText = target.string();
  const std::string folder = parentPath(targetText);
  const std::string name(fileNameOf(targetText));
  if (holdsNulByte(targetText) || name.empty() || name == "." || name == "..") {
    return std::unexpected(failure(ReplaceStep::prepare, "replace", targetText, EINVAL));
  }
  UniqueFd dirFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dirFd.get() < 0) return std::unexpected(failure(ReplaceStep::prepare, "open", folder, errno));
  return replaceFileAt(dirFd.get(), folder, name, bytes, options);
}

std::expected<struct stat, ReplaceFailure> replaceFileAt(int folderFd, const std::string& folder,
                                                         const std::string& name, std::string_view bytes,
                                                         const ReplaceOptions& options) {
  const std::string targetText = folder + "/" + name;
  if (holdsNulByte(name) || name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
    return std::unexpected(failure(ReplaceStep::prepare, "replace", targetText, EINVAL));
  }
  struct FolderFd {
    int fd;
    int get() const { return fd; }
  } dirFd{folderFd};

  const std::string prefix =
      options.temporaryPrefix.empty() ? replaceTemporaryPrefix(name) : std::string(options.temporaryPrefix);
  if (options.precondition && options.precondition->checkFolder) {
    struct stat folderNow{};
    if (::fstat(dirFd.get(), &folderNow) != 0) {
      return std::unexpected(failure(ReplaceStep::prepare, "stat", folder, errno));
    }
    const ReplacePrecondition& expected = *options.precondition;
    if (folderNow.st_dev != expected.folderDevice || folderNow.st_ino != expected.folderInode) {
      return std::unexpected(failure(ReplaceStep::publish, "replace", folder, ESTALE));
    }
  }
  removeAbandonedTemporaries(dirFd.get(), prefix, !options.temporaryPrefix.empty(), options.legacyTemporaryPrefix);

  // Create and lock the temporary. A remover may have taken the new file for
  // abandoned in the moment between its creation and our lock: then the name
  // is gone (no links) and we start over with a new one.
  std::string temporary;
  UniqueFd fd;
  for (int attempt = 0; attempt < 16; ++attempt) {
    temporary = prefix + randomHex();
    UniqueFd created(
        ::openat(dirFd.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, options.mode));
    if (created.get() < 0) {
      if (errno == EEXIST) continue;
      return std::unexpected(failure(ReplaceStep::prepare, "create", folder + "/" + temporary, errno));
    }
    int locked;
    do {
      locked = ::flock(created.get(), LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    struct stat st{};
    if (locked != 0 || ::fstat(created.get(), &st) != 0) {
      const int err = errno;
      ::unlinkat(dirFd.get(), temporary.c_str(), 0);
      return std::unexpected(failure(ReplaceStep::prepare, "lock", folder + "/" + temporary, err));
    }
    if (st.st_nlink == 0) continue;
    fd = std::move(created);
    break;
  }
  if (fd.get() < 0) return std::unexpected(failure(ReplaceStep::prepare, "create", folder + "/" + prefix, EEXIST));

  const std::string temporaryPath = folder + "/" + temporary;
  auto fail = [&](ReplaceStep step, std::string_view what, int err) {
    ::unlinkat(dirFd.get(), temporary.c_str(), 0);
    return std::unexpected(failure(step, what, temporaryPath, err));
  };
  if (::fchmod(fd.get(), options.mode) != 0) return fail(ReplaceStep::prepare, "chmod", errno);
  if (int err = writeAllToFd(fd.get(), bytes); err != 0) return fail(ReplaceStep::write, "write", err);
  if (options.durable && ::fsync(fd.get()) != 0) return fail(ReplaceStep::write, "sync", errno);
  if (options.precondition) {
    if (int err = publishChecked(dirFd.get(), temporary, name, *options.precondition); err != 0) {
      return fail(ReplaceStep::publish, "rename", err);
    }
  } else if (::renameat(dirFd.get(), temporary.c_str(), dirFd.get(), name.c_str()) != 0) {
    return fail(ReplaceStep::publish, "rename", errno);
  }
  // The rename is durable once the folder is; a file system that cannot
  // sync a folder (EINVAL) has nothing more to offer.
  if (options.durable && ::fsync(dirFd.get()) != 0 && errno != EINVAL) {
    return std::unexpected(failure(ReplaceStep::publish, "sync", folder, errno));
  }
  struct stat written{};
  if (::fstat(fd.get(), &written) != 0)
    return std::unexpected(failure(ReplaceStep::publish, "stat", targetText, errno));
  // The bytes were synced before the rename (or need not be): a late close
  // error changes nothing that is in place.
  fd.close();
  return written;
}

}  // namespace kavrin
