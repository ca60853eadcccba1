/*
 * Puts thumbnails into a media folder's "_thumbs" folder without following links there or
 * replacing files. Image bytes take the whole path: the folder is checked or created, the bytes go
 * to a temporary file inside it, and that file is published under its final name. Publishing
 * compares snapshots of the file's identity before opening, after opening and after linking,
 * because a path can lead to another file between two calls. Failures come back as errors, and a
 * new name is withdrawn only while it still leads to the expected file.
 */
#include "download/managed_thumbnails.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/clean_path.h"
#include "base/file_io.h"
#include "base/unique_fd.h"
#include "library/sidecar_thumbnails.h"
#include "text/unicode_text.h"

namespace kavrin {

namespace {

constexpr std::int64_t kLimit = kMaxThumbnailBytes;  // 32 MiB; exactly that passes

Error unsafeFolder() { return plainFileError(std::string(kUnsafeThumbnailFolderText)); }
Error tooLarge() { return plainFileError(std::string(kThumbnailTooLargeText)); }

// Copies the open source into the open new file: at most one byte more
// than the limit is read, so a file that grew is noticed without reading it all.
FileResult<> copyLimited(int from, int to, const std::string& source, const std::string& destination) {
  CopyOptions options;
  options.limit = kLimit;
  auto copied = copyFileBytes(from, to, options);
  if (copied) return {};
  // Read errors belong to the source and write errors to the destination. Any other step is
  // reported as the size limit, for example when the source has grown to 33554433 bytes since it
  // was checked.
  switch (copied.error().step) {
    case CopyStep::read:
      return std::unexpected(systemFileError("read", source, copied.error().err));
    case CopyStep::write:
      return std::unexpected(systemFileError("write", destination, copied.error().err));
    default:
      return std::unexpected(tooLarge());
  }
}

}  // namespace

FileResult<std::string> ensureManagedThumbnailDirectory(std::string_view mediaFolder) {
  // Links in the media folder's own path are resolved first, so the checks below concern "_thumbs"
  // alone.
  auto media = canonicalExistingFilesystemPath(mediaFolder, true, false);
  if (!media) return std::unexpected(media.error());
  const std::string candidate = cleanPath(*media + "/_thumbs");
  struct stat st{};
  // lstat looks at the entry itself; stat would follow a link and report the folder behind it.
  if (::lstat(candidate.c_str(), &st) != 0) {
    if (errno != ENOENT) return std::unexpected(unsafeFolder());
    if (::mkdir(candidate.c_str(), 0755) == 0) {
      // The mode does not depend on the umask.
      UniqueFd fd(::open(candidate.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      // Under umask 077 mkdir leaves 0700, and this restores 0755. Going through a descriptor
      // opened without following links keeps the change off a link's target.
      if (fd.get() >= 0) ::fchmod(fd.get(), 0755);
    } else if (errno != EEXIST) {
      return std::unexpected(systemFileError("mkdir", candidate, errno));
    }
    // Looks again even after EEXIST: another job may have made the folder, but the entry could
    // equally be a file or a link.
    if (::lstat(candidate.c_str(), &st) != 0) return std::unexpected(unsafeFolder());
  }
  if (!S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode)) return std::unexpected(unsafeFolder());
  auto canonical = canonicalExistingFilesystemPath(candidate, true, true);
  // The resolved path must be the candidate itself, directly under the media folder. A link that
  // slipped in after the lstat would resolve elsewhere and fail here.
  if (!canonical || !sameCleanPath(parentPath(*canonical), *media) || !sameCleanPath(*canonical, candidate)) {
    return std::unexpected(unsafeFolder());
  }
  (void)hideManagedThumbnailDirectory(*canonical);
  return *canonical;
}

void removeThumbnailFileIfSame(const std::string& path, const std::optional<fileSnapshot>& identity) {
  if (!identity) return;
  // A path that is gone or no longer a regular file gives no snapshot and is left alone.
  auto now = snapshotRegularFile(path);
  if (!now || !now->sameIdentity(*identity)) return;
  ::unlink(path.c_str());
}

FileResult<> publishThumbnailFileNoClobber(const std::string& source, const std::string& destination) {
  auto checked = snapshotRegularFile(source);
  if (!checked) return std::unexpected(checked.error());
  if (checked->size > kLimit) return std::unexpected(tooLarge());

  // O_NOFOLLOW rejects a link put in place since the snapshot, and O_NONBLOCK keeps the open from
  // hanging on a FIFO.
  UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (in.get() < 0) return std::unexpected(systemFileError("open", source, errno));
  struct stat opened{};
  if (::fstat(in.get(), &opened) != 0) return std::unexpected(systemFileError("fstat", source, errno));
  const fileSnapshot openedSnapshot = fileSnapshot::fromStat(opened);
  // From here on the open file is the reference: it must be the one examined by name above.
  if (!S_ISREG(opened.st_mode) || !openedSnapshot.sameIdentity(*checked)) {
    return std::unexpected(plainFileError(std::string(kThumbnailSwappedWhileCheckedText)));
  }
  // The size is read again from the descriptor, as the file may have grown since the first check.
  if (openedSnapshot.size > kLimit) return std::unexpected(tooLarge());

  int linked;
  do {
    // linkat creates the name in one step and fails with EEXIST if it is taken, so no separate
    // existence test is needed. Flag 0 means a link as source is not followed.
    linked = ::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, destination.c_str(), 0);
  } while (linked != 0 && errno == EINTR);
  if (linked == 0) {
    // The link was made by path, not from the descriptor, so the new name has to be compared with
    // the file that was opened.
    auto published = snapshotRegularFile(destination);
    if (!published) return std::unexpected(published.error());
    if (!published->sameIdentity(openedSnapshot)) {
      // The name we linked led to another file by then: take our new name
      // away again (the file itself keeps its own name).
      removeThumbnailFileIfSame(destination, *published);
      return std::unexpected(plainFileError(std::string(kThumbnailSwappedWhilePublishedText)));
    }
    // A hard link shares the file with its source, so growth up to this moment shows under the new
    // name too.
    if (published->size > kLimit) {
      removeThumbnailFileIfSame(destination, *published);
      return std::unexpected(tooLarge());
    }
    return {};
  }
  // Saved at once, because later calls may overwrite errno. A taken name ends here; other link
  // errors lead to the copy, where O_EXCL refuses an existing name as well.
  const int linkErr = errno;
  if (linkErr == EEXIST) return std::unexpected(systemFileError("link", destination, linkErr));

  // No hard link here (another volume, a file system without links): an
  // exclusive copy.
  UniqueFd out(::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (out.get() < 0) return std::unexpected(systemFileError("open", destination, errno));
  struct stat created{};
  if (::fstat(out.get(), &created) != 0) return std::unexpected(systemFileError("fstat", destination, errno));
  // Taken right after creation, so the clean-up below can recognise this very file.
  const fileSnapshot createdSnapshot = fileSnapshot::fromStat(created);
  // Holds the first error: later steps run only while it is still a success.
  FileResult<> outcome = {};
  if (::fchmod(out.get(), 0644) != 0) outcome = std::unexpected(systemFileError("chmod", destination, errno));
  if (outcome) outcome = copyLimited(in.get(), out.get(), source, destination);
  if (outcome && ::fsync(out.get()) != 0) outcome = std::unexpected(systemFileError("fsync", destination, errno));
  // The close happens in any case, but its error counts only if nothing failed earlier. It can
  // report a write that failed late.
  if (const int closeErr = out.close(); closeErr != 0 && outcome) {
    outcome = std::unexpected(systemFileError("close", destination, closeErr));
  }
  // Removes a partial copy, so the destination name stays free for another attempt.
  if (!outcome) removeThumbnailFileIfSame(destination, createdSnapshot);
  return outcome;
}

FileResult<> writeThumbnailBytesNoClobber(std::string_view mediaFolder, std::string_view mediaName,
                                          std::string_view extension, std::string_view bytes) {
  const std::string_view base = trimView(mediaName);
  // A name part only: nothing that could reach outside the managed folder.
  const bool plainName =
      !base.empty() && base != "." && base != ".." && mediaName.find('/') == std::string_view::npos &&
      extension.find('/') == std::string_view::npos && mediaName.find('\0') == std::string_view::npos;
  if (bytes.empty() || !plainName) return std::unexpected(plainFileError(std::string(kInvalidThumbnailDataText)));
  auto folder = ensureManagedThumbnailDirectory(mediaFolder);
  if (!folder) return std::unexpected(folder.error());

  // The temporary lies in the target folder, hence on the same volume, where a hard link can
  // normally work. The 4 passed below is the length of ".tmp", which tells mkostemps where the six
  // X's end.
  std::string tempName = *folder + "/.kavrin-thumb-XXXXXX.tmp";
  const int fd = ::mkostemps(tempName.data(), 4, O_CLOEXEC);
  if (fd < 0) return std::unexpected(systemFileError("create", *folder, errno));
  UniqueFd temp(fd);
  // The temporary name goes whatever happens; a published hard link keeps
  // the file under its new name.
  struct TempRemover {
    // Refers to tempName, which must therefore be declared before the remover so that it outlives
    // it.
    const std::string& path;
    ~TempRemover() { ::unlink(path.c_str()); }
  } remover{tempName};

  if (const int err = writeAllToFd(temp.get(), bytes); err != 0) {
    return std::unexpected(systemFileError("write", tempName, err));
  }
  // The data is flushed before the final name exists, so a crash should not leave a name with
  // missing content.
  if (::fsync(temp.get()) != 0) return std::unexpected(systemFileError("fsync", tempName, errno));
  if (const int closeErr = temp.close(); closeErr != 0) {
    return std::unexpected(systemFileError("close", tempName, closeErr));
  }
  // The remover runs after this call has returned, so the temporary name still exists while it is
  // being linked.
  return publishThumbnailFileNoClobber(tempName, *folder + "/" + managedThumbnailName(mediaName, extension));
}

}  // namespace kavrin
