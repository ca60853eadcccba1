/*
 * Loads the metadata cache and writes it back so that a write lands only on the file the load
 * read. The load returns the decoded cache with a state (path, existence, snapshot); the caller
 * hands that state to the write, which turns it into the precondition of replaceFile. Nothing else
 * links the two calls, so a write needs the state of a load that came before it. Reserving an
 * unused name is a separate helper that works on an already checked folder.
 */
#include "library/metadata_cache_checked.h"

#include <cerrno>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/clean_path.h"
#include "base/random_number.h"
#include "base/replace_file.h"
#include "base/state_folders.h"
#include "base/unique_fd.h"
#include "base/file_io.h"
#include "library/metadata_cache_changes.h"
#include "library/no_replace_moves.h"

namespace kavrin {
namespace {

// Bounds the search for a free name: after 100 names that were all taken, createFromPattern gives
// up with EEXIST.
constexpr int kNameTries = 100;

// Needs at least one error, since front() is read unconditionally; the callers test empty() first.
// Messages "a" and "b" become "a; b", wrapped around the first error.
Error joinErrors(const std::vector<Error>& errors) {
  std::string text = errors.front().message();
  for (std::size_t i = 1; i < errors.size(); ++i) text += "; " + errors[i].message();
  return errors.front().wrap(std::move(text));
}

// The name serves calls relative to the open folder, the path serves error texts and the caller;
// the descriptor is owned here.
struct CreatedFile {
  std::string name;
  std::string path;
  std::unique_ptr<UniqueFd> fd;
};

// A new file named by the pattern, created exclusively (mode 0600) inside
// the open folder.
FileResult<CreatedFile> createFromPattern(int dirFd, const std::string& folderPath, std::string_view pattern) {
  // Only the first star is replaced: with the number 7, "x-*.tmp" gives "x-7.tmp". A pattern
  // without a star gets the number at its end.
  const std::size_t star = pattern.find('*');
  for (int i = 0; i < kNameTries; ++i) {
    std::string name = star == std::string_view::npos
                           ? fmt::format("{}{}", pattern, randomNumber())
                           : fmt::format("{}{}{}", pattern.substr(0, star), randomNumber(), pattern.substr(star + 1));
    std::string path = folderPath + "/" + name;
    // O_EXCL makes the test for a free name and the creation one step, and opening relative to
    // dirFd keeps the file in the checked folder even if its path is renamed meanwhile.
    int fd = ::openat(dirFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) return CreatedFile{std::move(name), std::move(path), std::make_unique<UniqueFd>(fd)};
    // Only a taken name is worth another number; other failures end the search at once.
    if (errno != EEXIST) return std::unexpected(systemFileError("open", path, errno));
  }
  return std::unexpected(systemFileError("open", folderPath + "/" + std::string(pattern), EEXIST));
}

}  // namespace

FileResult<CheckedLibraryMetadataCache> loadLibraryMetadataCacheChecked() {
  CheckedLibraryMetadataCache out;
  auto path = libraryMetadataCachePath();
  if (!path) return std::unexpected(path.error());
  const std::string file = path->string();
  out.state.path = file;
  // c_str() would end at an embedded NUL, and the system calls would then work on a shorter path
  // than the one recorded in the state.
  if (holdsNulByte(file)) return std::unexpected(invalidPathError());
  struct stat st{};
  if (::lstat(file.c_str(), &st) != 0) {
    // Kept in a local because the restore and the second lstat may overwrite errno.
    int err = errno;
    // After a restore st must be filled again, as the checks below judge the restored file by it.
    if (err == ENOENT && restoreLibraryMetadataCacheFromBackup(*path) && ::lstat(file.c_str(), &st) == 0) {
      err = 0;
    } else if (err == ENOENT) {
      // The state already carries the path, and exists stays false, which tells the later write
      // that no file may be replaced.
      return out;
    }
    if (err != 0) return std::unexpected(systemFileError("lstat", file, err));
  }
  if (!S_ISREG(st.st_mode)) return std::unexpected(plainFileError("Metadaten-Cache ist keine reguläre Datei"));
  auto [isLink, linkError] = smokePathHasReparsePoint(*path);
  if (linkError) return std::unexpected(systemFileError("lstat", file, linkError.value()));
  if (isLink) return std::unexpected(plainFileError("Metadaten-Cache ist ein Reparse-Point"));

  // O_NOFOLLOW refuses a link that took the name after the lstat, and O_NONBLOCK keeps the open
  // from waiting on a FIFO put there.
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return std::unexpected(systemFileError("open", file, errno));
  // From here failures are collected instead of returned, so that the descriptor is still closed
  // explicitly and its error is reported with the others.
  std::vector<Error> errors;
  std::optional<fileSnapshot> before;
  std::optional<fileSnapshot> after;
  std::string bytes;
  struct stat opened{};
  struct stat first{};
  if (::fstat(fd.get(), &opened) == 0) {
    // The second fstat overwrites opened, so the status from before the read is kept apart; the
    // changes file is matched against it.
    first = opened;
    before = fileSnapshot::fromStat(opened);
  } else {
    errors.push_back(systemFileError("fstat", file, errno));
  }
  if (auto read = readSmallFile(fd.get(), file, kMaxLibraryMetadataCacheBytes)) {
    bytes = std::move(*read);
  } else {
    errors.push_back(read.error());
  }
  if (::fstat(fd.get(), &opened) == 0) {
    after = fileSnapshot::fromStat(opened);
  } else {
    errors.push_back(systemFileError("fstat", file, errno));
  }
  if (int err = fd.close(); err != 0) errors.push_back(systemFileError("close", file, err));
  if (!errors.empty()) return std::unexpected(joinErrors(errors));

  struct stat again{};
  // Looks the name up again: the descriptor still shows the old file when another one was renamed
  // over the path, so the two fstat calls alone would miss that.
  if (::lstat(file.c_str(), &again) != 0) return std::unexpected(systemFileError("lstat", file, errno));
  if (!sameRegularFileSnapshot(before, after) || !sameRegularFileSnapshot(before, fileSnapshot::fromStat(again))) {
    return std::unexpected(plainFileError("Metadaten-Cache wurde während des Lesens verändert"));
  }
  // Tested after the snapshots, so a file truncated during the read is reported as changed rather
  // than as empty.
  if (bytes.empty()) return std::unexpected(plainFileError("Metadaten-Cache ist leer"));
  auto decoded = decodeLibraryMetadataCache(bytes);
  if (!decoded) {
    if (decoded.error().has(ErrorKind::corrupt)) {
      return std::unexpected(plainFileError("Metadaten-Cache ist beschädigt: " + decoded.error().message()));
    }
    return std::unexpected(plainFileError("Metadaten-Cache hat eine nicht unterstützte Struktur"));
  }
  out.cache = std::move(*decoded);
  // What was changed since the file was last written whole lies beside it.
  (void)applyLibraryCacheChanges(libraryMetadataCacheChangesPath(*path), first, out.cache);
  out.state.exists = true;
  out.state.snapshot = before;
  return out;
}

FileResult<std::string> reserveUnusedLibraryRenamePath(const CheckedFolder& folder, std::string_view pattern) {
  auto dir = openCheckedFolder(folder);
  if (!dir) return std::unexpected(dir.error());
  auto created = createFromPattern((*dir)->get(), folder.path, pattern);
  if (!created) return std::unexpected(created.error());
  std::vector<Error> errors;
  // Taken from the descriptor, so it describes the file created here, whatever the name refers to
  // by the time of the removal.
  std::optional<fileSnapshot> snapshot;
  struct stat st{};
  if (::fstat(created->fd->get(), &st) == 0) {
    snapshot = fileSnapshot::fromStat(st);
  } else {
    errors.push_back(systemFileError("fstat", created->path, errno));
  }
  if (int err = created->fd->close(); err != 0) errors.push_back(systemFileError("close", created->path, err));
  // The removal by identity needs a snapshot, which may be missing here, so the file is unlinked
  // by name inside the open folder and the collected errors are returned.
  if (!errors.empty()) {
    (void)::unlinkat((*dir)->get(), created->name.c_str(), 0);
    return std::unexpected(joinErrors(errors));
  }
  if (auto removed = removeLibraryRenameFileIfIdentity(created->path, snapshot, folder); !removed) {
    return std::unexpected(removed.error());
  }
  return created->path;
}

FileResult<> writeLibraryMetadataCacheChecked(const LibraryMetadataCache& cache,
                                              const libraryMetadataCacheFileState& state) {
  auto path = libraryMetadataCachePath();
  if (!path) return std::unexpected(path.error());
  // Compared before any link is resolved, because the load recorded the unresolved path.
  if (!sameExactPath(path->string(), state.path)) {
    return std::unexpected(plainFileError("Pfad des Metadaten-Caches hat sich geändert"));
  }
  // The precondition below dereferences the snapshot whenever exists is set.
  if (state.exists && !state.snapshot) return std::unexpected(plainFileError("Dateiidentität fehlt"));
  const std::string bytes = encodeLibraryMetadataCache(cache);
  // The folder has to exist before canonical() runs, which fails on a missing path.
  if (auto made = makePrivateDirs(path->parent_path()); !made) return std::unexpected(made.error());
  // The configuration folder is often reached through a link (a home on
  // another disk, a shared dotfiles folder): the write holds the folder it
  // resolves to, once, checked by its identity, so no link can swap it.
  std::error_code ec;
  const std::filesystem::path resolved = std::filesystem::canonical(path->parent_path(), ec);
  if (ec) return std::unexpected(systemFileError("realpath", path->parent_path().string(), ec.value()));
  auto folder = snapshotLibraryRenameDirectory(resolved.string());
  if (!folder) return std::unexpected(folder.error());
  const std::string target = folder->path + "/" + path->filename().string();
  // Refuses early, before a temporary is written; the precondition covers the time from here to
  // the replacement.
  if (state.exists && !revalidateLibraryRenameFile(target, state.snapshot)) {
    return std::unexpected(plainFileError("Metadaten-Cache wurde seit dem Lesen verändert"));
  }

  // One writer for the file: a synced temporary that replaces the cache
  // only while it is still the file that was read (or, where none was, never
  // over one that appeared), and whose temporaries a crash leaves behind go
  // with the next write.
  ReplacePrecondition expected;
  expected.checkFolder = true;
  expected.folderDevice = static_cast<dev_t>(folder->identity->device);
  expected.folderInode = static_cast<ino_t>(folder->identity->inode);
  if (state.exists) {
    expected.targetExists = true;
    expected.targetDevice = static_cast<dev_t>(state.snapshot->device);
    expected.targetInode = static_cast<ino_t>(state.snapshot->inode);
    expected.targetSize = static_cast<off_t>(state.snapshot->size);
    expected.targetModified.tv_sec = static_cast<time_t>(state.snapshot->modifiedSeconds);
    expected.targetModified.tv_nsec = static_cast<long>(state.snapshot->modifiedNanoseconds);
  }
  auto written = replaceFile(
      target, bytes, {.mode = 0600, .temporaryPrefix = kLibraryMetadataCacheTemporaryPrefix, .precondition = expected});
  if (written) {
    // The changes file named the file just replaced; it goes. Should it
    // stay, it names another file and is never read.
    if (auto dir = openCheckedFolder(*folder)) {
      // Only the file name is passed in, so the result is relative and unlinkat resolves it in the
      // open folder.
      const std::string changes = libraryMetadataCacheChangesPath(path->filename()).string();
      (void)::unlinkat((*dir)->get(), changes.c_str(), 0);
    }
    return {};
  }
  const Error& cause = written.error().error;
  // Gives a change caught at the publish step the same text as the early check above. Other errors
  // pass through unchanged, so a caller can still recognise a file that already exists.
  if (written.error().step == ReplaceStep::publish && cause.systemErrno() == ESTALE) {
    return std::unexpected(wrapFileError("Metadaten-Cache wurde seit dem Lesen verändert", cause));
  }
  return std::unexpected(cause);
}

}  // namespace kavrin
