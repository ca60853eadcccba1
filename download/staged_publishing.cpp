#include "download/staged_publishing.h"

#include <array>
#include <chrono>
#include <cerrno>
#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/clean_path.h"
#include "base/file_io.h"
#include "base/unique_fd.h"
#include "download/abandoned_downloads.h"
#include "download/final_media.h"
#include "download/job_files.h"
#include "download/managed_thumbnails.h"
#include "library/sidecar_thumbnails.h"
#include "platform/files/exclusive_rename.h"
#include "text/ascii_text.h"
#include "text/name_cleaners.h"

namespace kavrin {

namespace {

// The name a staged file is published under. A name the tool wrote from the
// source's own title may hold direction controls, which would draw the name
// unlike what it is; they are left out (a name of nothing else keeps a stem).
std::string publishableName(std::string_view stagedName) {
  std::string name = withoutBidiControls(stagedName);
  const std::size_t dot = name.rfind('.');
  if (name.size() != stagedName.size() && (name.empty() || dot == 0)) name.insert(0, "Unbenannt");
  return name;
}

// Far more than any folder holds; a loop that gets here has met a folder
// that answers every name as taken.
constexpr int kMaxPublishCandidates = 100000;
constexpr std::size_t kCopyChunk = 1 << 20;

Error canceledError(const CancelToken& ctx) {
  std::string text = ctx.errorText();
  if (text.empty()) text = "operation canceled";
  return Error(std::move(text), ctx.reason() == CancelReason::DeadlineExceeded ? make_error_code(ErrorKind::timedOut)
                                                                               : make_error_code(ErrorKind::canceled));
}

std::string joinName(std::string_view folder, std::string_view name) {
  std::string out(folder);
  if (out.empty() || out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

std::string randomHex(std::size_t bytes) {
  std::array<unsigned char, 16> buf{};
  if (bytes > buf.size()) bytes = buf.size();
  if (RAND_bytes(buf.data(), static_cast<int>(bytes)) != 1) {
    // No random bytes: the exclusive create still refuses a taken name.
    for (std::size_t i = 0; i < bytes; ++i) buf[i] = static_cast<unsigned char>(::getpid() >> (i % 4));
  }
  std::string out;
  for (std::size_t i = 0; i < bytes; ++i) out += fmt::format("{:02x}", buf[i]);
  return out;
}

// The folder of a path, resolved and checked, with its open handle.
std::expected<CheckedFolder, Error> checkedFolderOf(std::string_view folder) {
  auto canonical = canonicalExistingFilesystemPath(folder, true, false);
  if (!canonical) return std::unexpected(canonical.error());
  auto checked = snapshotLibraryRenameDirectory(*canonical);
  if (!checked) return std::unexpected(checked.error());
  return *checked;
}

std::expected<void, Error> revalidateFolder(const CheckedFolder& folder) {
  if (auto ok = revalidateLibraryRenameDirectory(folder.path, folder.identity); !ok) {
    return std::unexpected(ok.error());
  }
  return {};
}

// What has a taken name: an entry of any kind (a file, a folder, a link, a
// pipe) is the user's and counts as there; nothing of it is opened.
std::expected<PublishedMedia, Error> alreadyThere(const CheckedFolder& target, const std::string& name) {
  const std::string path = joinName(target.path, name);
  struct stat st{};
  if (::fstatat(target.handle->get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return std::unexpected(Error::fromErrno("lstat " + path, errno));
  }
  return PublishedMedia{path, true};
}

// What a rename across volumes leads to.
using CrossVolumeStep = std::function<std::expected<PublishedMedia, Error>()>;

// The name loop: renames the source to the first free candidate (with
// numbering) or answers the file already there (without). Each round checks
// the token and re-checks both identities first.
std::expected<PublishedMedia, Error> publishUnderFreeName(const CancelToken& ctx, const CheckedFolder& target,
                                                          int fromDir, const std::string& fromName,
                                                          std::string_view shown, const fileSnapshot& source,
                                                          const std::string& baseName, bool numbering,
                                                          const StagedPublishOps& ops,
                                                          const CrossVolumeStep& acrossVolumes) {
  for (int n = 0; n < kMaxPublishCandidates; ++n) {
    if (ctx.done()) return std::unexpected(canceledError(ctx));
    if (auto ok = revalidateFolder(target); !ok) return std::unexpected(ok.error());
    if (auto ok = revalidateRegularFileAt(fromDir, fromName, shown, source); !ok) {
      return std::unexpected(ok.error());
    }
    const std::string candidate = std::string(fileNameOf(stagedPublishCandidate(target.path, baseName, n)));
    const int err = ops.rename(fromDir, fromName, target.handle->get(), candidate);
    if (err == 0) return PublishedMedia{joinName(target.path, candidate), false};
    if (err == EEXIST || err == ENOTEMPTY) {
      if (numbering) continue;
      return alreadyThere(target, candidate);
    }
    if (err == EXDEV && acrossVolumes) {
      if (numbering) return acrossVolumes();
      const std::string first(fileNameOf(stagedPublishCandidate(target.path, baseName, 0)));
      struct stat st{};
      if (::fstatat(target.handle->get(), first.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        return alreadyThere(target, first);
      }
      if (errno != ENOENT) return std::unexpected(Error::fromErrno("lstat " + joinName(target.path, first), errno));
      return acrossVolumes();
    }
    return std::unexpected(Error::fromErrno(fmt::format("rename {} {}", shown, joinName(target.path, candidate)), err));
  }
  return std::unexpected(Error(fmt::format("kein freier Dateiname für {} in {}", baseName, target.path)));
}

bool sameOpenedFile(const struct stat& st, const fileSnapshot& snap) {
  const fileSnapshot now = fileSnapshot::fromStat(st);
  return now.sameIdentity(snap) && now.size == snap.size && now.modifiedSeconds == snap.modifiedSeconds &&
         now.modifiedNanoseconds == snap.modifiedNanoseconds;
}

}  // namespace

int StagedPublishOps::rename(int fromDir, const std::string& from, int toDir, const std::string& to) const {
  if (renameNoReplace) return renameNoReplace(fromDir, from, toDir, to);
  const int err = systemExclusiveRenameAt(fromDir, from, toDir, to, kRenameNoReplace);
  if (!exclusiveRenameUnsupported(err)) return err;
  // No exclusive rename here: a hard link refuses a taken name as well.
  if (::linkat(fromDir, from.c_str(), toDir, to.c_str(), 0) == 0) {
    (void)::unlinkat(fromDir, from.c_str(), 0);
    return 0;
  }
  const int linkError = errno;
  if (linkError != EPERM && linkError != EOPNOTSUPP && linkError != ENOSYS) return linkError;
  // Nor hard links (FAT through FUSE, the usual USB stick): the name is
  // claimed by creating it exclusively, and the file is renamed over that
  // claim while it is still our own empty file.
  UniqueFd claim(::openat(toDir, to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (claim.get() < 0) return errno;
  struct stat claimed{};
  if (::fstat(claim.get(), &claimed) != 0) return errno;
  claim.close();
  struct stat now{};
  if (::fstatat(toDir, to.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (now.st_dev != claimed.st_dev || now.st_ino != claimed.st_ino || !S_ISREG(now.st_mode) || now.st_size != 0) {
    return EEXIST;  // someone else's file has the name now: it stays
  }
  if (::renameat(fromDir, from.c_str(), toDir, to.c_str()) == 0) return 0;
  const int renameError = errno;
  // The claim goes again, while it is still ours.
  if (::fstatat(toDir, to.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == claimed.st_dev &&
      now.st_ino == claimed.st_ino && now.st_size == 0) {
    (void)::unlinkat(toDir, to.c_str(), 0);
  }
  return renameError;
}

std::expected<std::string, Error> orfFinalMediaPath(std::string_view stagingFolder, std::string_view output) {
  auto [paths, handled] = concatOutputPaths(output, stagingFolder, JobTimeLimit{}, true);
  if (!handled) paths = finalMediaPathsFromManifest(stagingFolder, stagingFolder);
  if (paths.size() != 1) return std::unexpected(Error(std::string(kORFFinalMediaAmbiguousText)));
  return paths.front();
}

std::string stagedPublishCandidate(std::string_view folder, std::string_view baseName, int n) {
  const std::string first = joinName(folder, baseName);
  if (n == 0) return first;
  const auto dot = baseName.rfind('.');
  const std::string_view ext = dot == std::string_view::npos ? std::string_view() : baseName.substr(dot);
  const std::string_view stem = baseName.substr(0, baseName.size() - ext.size());
  return joinName(folder, fmt::format("{} ({}){}", stem, n, ext));
}

std::expected<PublishedMedia, Error> publishStagedMedia(const CancelToken& ctx, std::string_view stagedPathText,
                                                        std::string_view targetFolder, bool numbering,
                                                        const StagedPublishOps& ops) {
  auto staging = checkedFolderOf(parentPath(cleanPath(stagedPathText)));
  if (!staging) return std::unexpected(staging.error());
  return publishStagedMedia(ctx, *staging, stagedPathText, targetFolder, numbering, ops);
}

std::expected<PublishedMedia, Error> publishStagedMedia(const CancelToken& ctx, const CheckedFolder& stagingFolder,
                                                        std::string_view stagedPathText, std::string_view targetFolder,
                                                        bool numbering, const StagedPublishOps& ops) {
  const std::string stagedPath = cleanPath(stagedPathText);
  // The file's folder must be the staging folder itself (the same folder,
  // however its path is written); the file is then taken by its name in the
  // open folder, so a later swap of the path changes nothing.
  struct stat named{};
  struct stat opened{};
  if (!stagingFolder.handle || stagingFolder.handle->get() < 0 || ::stat(parentPath(stagedPath).c_str(), &named) != 0 ||
      ::fstat(stagingFolder.handle->get(), &opened) != 0 || named.st_dev != opened.st_dev ||
      named.st_ino != opened.st_ino) {
    return std::unexpected(Error(std::string(kStagedFileOutsideText)));
  }
  const CheckedFolder* staging = &stagingFolder;
  auto target = checkedFolderOf(targetFolder);
  if (!target) return std::unexpected(target.error());
  const std::string name(fileNameOf(stagedPath));
  const std::string published = publishableName(ops.publishedName.empty() ? name : ops.publishedName);
  auto source = snapshotRegularFileAt(staging->handle->get(), name, stagedPath);
  if (!source) return std::unexpected(source.error());

  const CrossVolumeStep acrossVolumes = [&]() -> std::expected<PublishedMedia, Error> {
    return copyStagedMediaToTargetVolume(
        ctx, staging->handle->get(), name, *source, *target,
        [&](const std::string& tempName, const fileSnapshot& temp) {
          return publishUnderFreeName(ctx, *target, target->handle->get(), tempName, joinName(target->path, tempName),
                                      temp, published, numbering, ops, {});
        },
        ops.copyBytesPerSecond);
  };
  return publishUnderFreeName(ctx, *target, staging->handle->get(), name, stagedPath, *source, published, numbering,
                              ops, acrossVolumes);
}

std::expected<PublishedMedia, Error> copyStagedMediaToTargetVolume(
    const CancelToken& ctx, int sourceDirFd, const std::string& sourceName, const fileSnapshot& source,
    const CheckedFolder& target, const StagedPublishStep& publish, std::uint64_t bytesPerSecond) {
  UniqueFd in(::openat(sourceDirFd, sourceName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
  if (in.get() < 0) return std::unexpected(Error::fromErrno("open " + sourceName, errno));
  struct stat opened{};
  if (::fstat(in.get(), &opened) != 0) return std::unexpected(Error::fromErrno("fstat " + sourceName, errno));
  if (!S_ISREG(opened.st_mode) || !sameOpenedFile(opened, source)) {
    return std::unexpected(Error(std::string(kStagedCopyChangedText)));
  }

  const int targetFd = target.handle->get();
  std::string tempName;
  int out = -1;
  PartialCopyRecord record;  // outlives the guard below: dropped once the copy is gone or published
  for (int attempt = 0; attempt < 16 && out < 0; ++attempt) {
    tempName = std::string(kStagedCopyTempPrefix) + randomHex(8);
    record = PartialCopyRecord(sourceDirFd, joinName(target.path, tempName));
    out = ::openat(targetFd, tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0 && errno != EEXIST) break;
  }
  if (out < 0) return std::unexpected(Error::fromErrno("create " + joinName(target.path, tempName), errno));
  std::optional<fileSnapshot> temp;
  if (struct stat st{}; ::fstat(out, &st) == 0) temp = fileSnapshot::fromStat(st);

  // On every way out: the temporary file is closed and goes, but only while
  // the folder and the name are still ours (a published or replaced name is
  // left alone).
  struct TempGuard {
    const CheckedFolder& target;
    const std::string& name;
    const std::optional<fileSnapshot>& identity;
    int& fd;
    ~TempGuard() {
      if (fd >= 0) ::close(fd);
      fd = -1;
      if (!identity || !revalidateLibraryRenameDirectory(target.path, target.identity)) return;
      struct stat st{};
      if (::fstatat(target.handle->get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
      if (!fileSnapshot::fromStat(st).sameIdentity(*identity)) return;
      (void)::unlinkat(target.handle->get(), name.c_str(), 0);
    }
  } guard{target, tempName, temp, out};
  if (!temp) return std::unexpected(Error::fromErrno("fstat " + joinName(target.path, tempName), errno));

  const auto began = std::chrono::steady_clock::now();
  CopyOptions options;
  options.chunk = kCopyChunk;
  options.beforeChunk = [&](std::int64_t copied) {
    if (bytesPerSecond > 0) {
      const auto due = began + std::chrono::microseconds(static_cast<std::int64_t>(
                                   static_cast<double>(copied) * 1e6 / static_cast<double>(bytesPerSecond)));
      const auto now = std::chrono::steady_clock::now();
      if (due > now) (void)ctx.waitFor(due - now);
    }
    return !ctx.done();
  };
  auto copy = copyFileBytes(in.get(), out, options);
  if (!copy) {
    switch (copy.error().step) {
      case CopyStep::read:
        return std::unexpected(Error::fromErrno("read " + sourceName, copy.error().err));
      case CopyStep::write:
        return std::unexpected(Error::fromErrno("write " + joinName(target.path, tempName), copy.error().err));
      default:
        return std::unexpected(canceledError(ctx));
    }
  }
  const std::int64_t copied = *copy;
  if (copied < source.size) return std::unexpected(Error("unexpected EOF"));
  if (auto ok = revalidateLibraryRenameFileAt(sourceDirFd, sourceName, sourceName, source); !ok) {
    return std::unexpected(ok.error());
  }
  if (::fchmod(out, source.mode & 0777) != 0 && errno != ENOSYS && errno != ENOTSUP && errno != EPERM) {
    // A file system without permission bits (FAT, through FUSE or not)
    // refuses to take them; the copy keeps the mode it gives every file.
    return std::unexpected(Error::fromErrno("chmod " + joinName(target.path, tempName), errno));
  }
  if (::fsync(out) != 0) return std::unexpected(Error::fromErrno("sync " + joinName(target.path, tempName), errno));
  const int closing = out;
  out = -1;
  if (::close(closing) != 0) {
    return std::unexpected(Error::fromErrno("close " + joinName(target.path, tempName), errno));
  }
  const struct timespec mtime{static_cast<time_t>(source.modifiedSeconds),
                              static_cast<long>(source.modifiedNanoseconds)};
  const struct timespec times[2] = {mtime, mtime};
  (void)::utimensat(targetFd, tempName.c_str(), times, AT_SYMLINK_NOFOLLOW);
  return publish(tempName, *temp);
}

int publishStagedThumbnail(std::string_view sourceMedia, std::string_view publishedMedia) {
  const std::string thumbnail = findSidecarThumbnail(sourceMedia);
  if (thumbnail.empty() || !findOwnSidecarThumbnail(publishedMedia).empty()) return 0;
  auto snapshot = snapshotRegularFile(thumbnail);
  if (!snapshot || snapshot->size > kMaxThumbnailBytes) return 0;
  UniqueFd fd(::open(thumbnail.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) return 0;
  struct stat opened{};
  if (::fstat(fd.get(), &opened) != 0 || !sameOpenedFile(opened, *snapshot)) return 0;
  auto read = readSmallFile(fd.get(), thumbnail, kMaxThumbnailBytes);
  if (!read || static_cast<std::int64_t>(read->size()) != snapshot->size) return 0;
  const std::string& bytes = *read;
  if (!revalidateLibraryRenameFile(thumbnail, *snapshot)) return 0;
  const std::string published = cleanPath(publishedMedia);
  const std::string extension = asciiLower(fileExtension(fileNameOf(thumbnail)));
  auto written = writeThumbnailBytesNoClobber(parentPath(published), fileNameOf(published), extension, bytes);
  return written ? 1 : 0;
}

}  // namespace kavrin
