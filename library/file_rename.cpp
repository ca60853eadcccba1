/*
 * Renames a media file of the library together with its preview picture and carries its metadata
 * cache entry over to the new path. Preparation turns a request into a plan of canonical paths,
 * new names and snapshots without changing the disk, and the preview shows the outcome of that
 * same step. The rename itself checks the files against the plan's snapshots again, renames or
 * copies the picture first and moves the media file second. If the second step fails, the picture
 * step is undone. The cache is touched only after both steps have succeeded, and planning and
 * renaming run under one hold of the library's mutation lock.
 */
#include "library/file_rename.h"

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>

#include <fmt/format.h>

#include "base/clean_path.h"
#include "library/cache_time.h"
#include "library/library_lock.h"
#include "library/metadata_cache.h"
#include "library/name_length.h"
#include "library/path_containment.h"
#include "library/sidecar_thumbnails.h"
#include "library/thumbnail_checks.h"
#include "media/file_classification.h"
#include "text/name_cleaners.h"
#include "text/unicode_text.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;

// The extension counts with its dot: "Song.mp3" loses four of its eight bytes and leaves "Song". A
// name without an extension comes back whole.
std::string withoutExtension(std::string_view name) {
  return std::string(name.substr(0, name.size() - fileExtension(name).size()));
}

Error wrappedRenameError(std::string_view text, const Error& cause) {
  return wrapFileError(fmt::format("{}: {}", text, cause.message()), cause);
}

// The picture's new name is taken (a picture left by a file of that name):
// the rename stops and says which picture could not go along; another name
// is the way on that touches no one's picture.
Error pictureNameTaken(const std::string& picture, const std::string& newPicture) {
  return nameTakenError(
      fmt::format("Das Vorschaubild „{}“ kann nicht mitgenommen werden: „{}“ ist schon vergeben; {}. Wähle einen "
                  "anderen Namen.",
                  fileNameOf(picture), fileNameOf(newPicture), kFileKeepsItsName));
}

// A failed step of the rename; a read-only drive is named as such, whichever
// file (the picture or the media) met it first, and a check that told its
// own cause and what to do is passed on as it is.
Error renameStepError(std::string_view text, const Error& cause) {
  // Tested before the worded case, so a read-only drive gets its own message even if the cause
  // already carries a text.
  if (isReadOnlyVolume(cause)) return readOnlyDriveError(kFileKeepsItsName);
  if (cause.has(ErrorKind::worded)) return cause;
  return wrappedRenameError(text, cause);
}

// Another program changed the picture or the media file while the rename
// ran; nothing of the rename is left (the picture went back), so the file
// keeps its name and a fresh listing shows what is there now.
Error changedDuringRename(std::string_view what, const Error& cause) {
  return wordedRefusal(cause, fmt::format("{} hat sich während des Umbenennens geändert; {}. {}", what,
                                          kFileKeepsItsName, kRefreshAndRetry));
}

// The rename stopped and its picture could not go back either: the picture
// now under the new name is the one to look at.
Error pictureNotRestored(std::string_view cause, const LibraryFileRenamePlan& plan, const Error& undoing,
                         const Error& failure) {
  return wordedRefusal(bothFailures(undoing, failure),
                       fmt::format("{}; zusätzlich konnte das Vorschaubild nicht zurückgesetzt werden. Prüfe das "
                                   "Vorschaubild „{}“ im Dateimanager und aktualisiere dann die Bibliothek.",
                                   cause, fileNameOf(plan.newThumbnail)));
}

// The current thumbnail as a cleaned path, or empty.
std::string currentThumbnail(const std::string& source) {
  std::string found = trimSpace(findSidecarThumbnail(source));
  if (found.empty()) return {};
  std::string cleaned = cleanPath(found);
  // A cleaned path of "." names a folder and no picture, so it counts as having none.
  return cleaned == "." ? std::string() : cleaned;
}

// Records what the picture step really did, so that the rollback can choose its reverse. It stays
// at none until the step has succeeded.
enum class ThumbnailAction { none, moved, copied };

// A moved picture goes back under its old name. The plan's snapshot still fits it there, since a
// rename keeps inode, size and modification time. A copy is a file of its own, so it is removed by
// the snapshot taken of the copy, while the original never left its place. With nothing done the
// rollback succeeds at once.
FileResult<> rollbackLibraryThumbnailRename(const LibraryFileRenamePlan& plan, ThumbnailAction action,
                                            const std::optional<fileSnapshot>& copySnapshot, const VolumeOps& ops) {
  switch (action) {
    case ThumbnailAction::moved:
      return moveLibraryPathNoReplace(plan.newThumbnail, plan.thumbnail, plan.thumbnailSnapshot, plan.thumbnailFolder,
                                      ops);
    case ThumbnailAction::copied:
      return removeLibraryRenameFileIfIdentity(plan.newThumbnail, copySnapshot, plan.thumbnailFolder);
    case ThumbnailAction::none:
      break;
  }
  return {};
}

// The new path is passed in and not read from the plan, because an unchanged file reports its
// source path. Both names are derived from it: "/m/Neu.mp3" gives "Neu.mp3" and "Neu".
LibraryFileRenameResult resultOf(const LibraryFileRenamePlan& plan, const std::string& newPath,
                                 const std::string& thumbnailPath, bool changed) {
  LibraryFileRenameResult out;
  out.changed = changed;
  out.oldPath = plan.source;
  out.newPath = newPath;
  out.name = fileNameOf(newPath);
  out.baseName = withoutExtension(out.name);
  out.thumbnailPath = thumbnailPath;
  return out;
}

// The picture's name after the rename: the renamed file's own picture
// (managedThumbnailName). Only a picture beside the media that carried the
// older stem-only name keeps that form, while no other media file of the
// folder has the new stem (it would show for that file too).
std::string renamedThumbnailName(const LibraryFileRenamePlan& plan) {
  const std::string imageExt(fileExtension(plan.thumbnail));
  const std::string own = managedThumbnailName(plan.newName, imageExt);
  const bool beside = sameCleanPath(plan.thumbnailFolder.path, plan.mediaFolder.path);
  // An exact comparison: for "Song.mp3" the picture "Song.jpg" has the stem form and may become
  // "Neu.jpg", while "song.jpg" gets the managed name. The picture keeps its own extension in
  // either case.
  const bool stemForm = fileNameOf(plan.thumbnail) == plan.currentBaseName + imageExt;
  if (!beside || !stemForm || sidecarStemShared(plan.target)) return own;
  return plan.newBaseName + imageExt;
}

}  // namespace

// Succeeds when the target name can be taken: it is the source's own path, nothing exists there,
// or it is the source's entry in other letter case. A file system that ignores case finds the
// source itself under the new spelling, and without the alias check "song.mp3" could never become
// "Song.mp3" there.
FileResult<> ensureLibraryRenameTargetAvailable(const std::string& source, const std::string& target,
                                                const std::optional<fileSnapshot>& sourceSnapshot) {
  if (sameExactPath(source, target)) return {};
  if (holdsNulByte(target)) return std::unexpected(invalidPathError());
  struct stat st{};
  // lstat looks at the entry itself, so a link whose target is gone still counts as taking the
  // name.
  if (::lstat(target.c_str(), &st) != 0) {
    // Only "no such entry" means free. After another error, such as a denied lookup, nobody can
    // tell, so the rename is refused.
    if (errno == ENOENT) return {};
    return std::unexpected(systemFileError("lstat", target, errno));
  }
  if (isCaseOnlyDirectoryEntryAlias(source, target, sourceSnapshot)) return {};
  return std::unexpected(errLibraryTargetExists());
}

// Tells whether both names reach one and the same entry right now. Unlike the check above, a
// missing target answers false: the alias check goes by names and can say yes for a spelling that
// does not exist, which on a case-sensitive file system would be a free name.
bool renameTargetIsSource(const std::string& source, const std::string& target,
                          const std::optional<fileSnapshot>& sourceSnapshot) {
  if (sameExactPath(source, target)) return true;
  struct stat st{};
  if (holdsNulByte(target) || ::lstat(target.c_str(), &st) != 0) return false;
  return isCaseOnlyDirectoryEntryAlias(source, target, sourceSnapshot);
}

// Decides whether the picture is copied or moved. True is the cautious answer, because a needless
// copy leaves a spare picture while a wrong move takes it from another media file. A missing
// snapshot, a folder that cannot be opened and a candidate or picture that cannot be resolved
// therefore answer true. Only the media folder itself is searched, without its subfolders.
bool hasRemainingMediaSharingThumbnail(const std::string& mediaFolder,
                                       const std::optional<fileSnapshot>& thumbnailSnapshot,
                                       std::string_view excludedPath) {
  if (!thumbnailSnapshot) return true;
  std::error_code ec;
  fs::directory_iterator it(mediaFolder, ec);
  if (ec) return true;
  const std::string excluded = cleanPath(excludedPath);
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return true;
    std::error_code typeEc;
    if (it->symlink_status(typeEc).type() == fs::file_type::directory) continue;
    if (!classifyLibraryFile(it->path().filename().string()).isMedia()) continue;
    // Links are refused here, so a link with a media name makes the answer true instead of being
    // followed.
    auto candidate = canonicalExistingFilesystemPath(it->path().string(), false, true);
    if (!candidate) return true;
    // The file being renamed does not count as another user of its own picture.
    if (cleanPath(*candidate) == excluded) continue;
    std::string thumbnail = trimSpace(findSidecarThumbnail(*candidate));
    if (thumbnail.empty()) continue;
    auto canonical = canonicalExistingFilesystemPath(thumbnail, false, false);
    if (!canonical) return true;
    auto snapshot = snapshotRegularFile(*canonical);
    // Pictures are matched by device and inode, not by path, so one reached through a link or a
    // second hard link is recognised as the same.
    if (!snapshot || snapshot->sameIdentity(*thumbnailSnapshot)) return true;
  }
  return false;
}

// Only reads the disk. Later checks rely on earlier ones: the containment test needs both
// canonical paths, and the target test needs the source snapshot. For an unchanged name the plan
// is returned early with its media folder and picture snapshot unset, so callers must look at
// changed first.
FileResult<LibraryFileRenamePlan> prepareLibraryFileRename(const LibraryFileRenameRequest& request) {
  LibraryFileRenamePlan plan;
  // The library root may itself be a link and is resolved. The media file may not be one, since
  // its canonical path would then name a different entry from the one requested.
  auto root = canonicalExistingFilesystemPath(request.libraryRoot, true, false);
  if (!root) return std::unexpected(wrappedRenameError("Bibliotheksordner ist ungültig", root.error()));
  plan.root = *root;
  auto source = canonicalExistingFilesystemPath(request.path, false, true);
  if (!source) return std::unexpected(wrappedRenameError("Bibliotheksdatei ist ungültig", source.error()));
  plan.source = *source;
  // Both paths have their links resolved by now, so a file reached through a linked folder is
  // judged by where it really lies.
  if (!isStrictPathWithinRoot(plan.source, plan.root)) {
    return std::unexpected(plainFileError("Die Datei liegt außerhalb des Bibliotheksordners."));
  }
  if (!classifyLibraryFile(plan.source).isMedia()) {
    return std::unexpected(plainFileError("Dieser Dateityp kann in der Bibliothek nicht umbenannt werden."));
  }
  // The baseline for the whole rename: the target check, the recheck before the move and the move
  // itself all use this snapshot.
  auto snapshot = snapshotRegularFile(plan.source);
  if (!snapshot)
    return std::unexpected(wrappedRenameError("Bibliotheksdatei kann nicht sicher umbenannt werden", snapshot.error()));
  plan.sourceSnapshot = *snapshot;

  plan.currentName = fileNameOf(plan.source);
  const std::string extension(fileExtension(plan.currentName));
  plan.currentBaseName = withoutExtension(plan.currentName);
  std::string requested = trimSpace(request.newBaseName);
  // A typed extension is dropped once, whatever its letter case: for "Song.mp3" the input
  // "Neu.MP3" becomes "Neu", and "Neu.mp3.mp3" becomes "Neu.mp3". The input ".mp3" leaves nothing
  // and is refused below.
  if (!extension.empty() && requested.size() >= extension.size() &&
      toLowerText(requested.substr(requested.size() - extension.size())) == toLowerText(extension)) {
    requested = trimSpace(std::string_view(requested).substr(0, requested.size() - extension.size()));
  }
  plan.requestedBaseName = requested;
  if (requested.empty()) return std::unexpected(plainFileError("Bitte gib einen Dateinamen ein."));
  // Cleaning can remove the last characters of a name that was not empty before, hence the second
  // check for an empty one.
  plan.newBaseName = sanitizeAutomaticFilenameSegment(requested, "", true);
  if (plan.newBaseName.empty()) return std::unexpected(plainFileError("Bitte gib einen Dateinamen ein."));
  // The extension keeps its present spelling; only the base name can change.
  plan.newName = plan.newBaseName + extension;
  plan.target = parentPath(plan.source) + "/" + plan.newName;
  // Compared byte for byte, so a change of letter case alone counts as a rename.
  plan.changed = plan.newName != plan.currentName;
  if (!plan.changed) {
    plan.thumbnail = plan.newThumbnail = currentThumbnail(plan.source);
    return plan;
  }
  if (!isStrictPathWithinRoot(plan.target, plan.root)) {
    return std::unexpected(plainFileError("Der neue Dateipfad liegt außerhalb des Bibliotheksordners."));
  }
  if (auto fits = ensureNameFitsFolder(parentPath(plan.source), plan.newName, kFileKeepsItsName); !fits) {
    return std::unexpected(fits.error());
  }
  // Said before anything is tried, in the preview too.
  if (onReadOnlyVolume(parentPath(plan.source))) return std::unexpected(readOnlyDriveError(kFileKeepsItsName));
  auto folder = snapshotLibraryRenameDirectory(parentPath(plan.source));
  if (!folder)
    return std::unexpected(wrappedRenameError("Medienordner kann nicht sicher verwendet werden", folder.error()));
  plan.mediaFolder = *folder;
  if (auto free = ensureLibraryRenameTargetAvailable(plan.source, plan.target, plan.sourceSnapshot); !free) {
    return std::unexpected(free.error());
  }

  // Without a picture the plan is complete here; its empty thumbnail path makes the rename skip
  // the picture step.
  std::string thumbnail = trimSpace(findSidecarThumbnail(plan.source));
  if (thumbnail.empty()) return plan;
  auto canonicalThumbnail = canonicalExistingFilesystemPath(thumbnail, false, true);
  if (!canonicalThumbnail) {
    return std::unexpected(wrappedRenameError("Vorschaubild ist nicht sicher umbenennbar", canonicalThumbnail.error()));
  }
  if (!isStrictPathWithinRoot(*canonicalThumbnail, plan.root)) {
    return std::unexpected(
        plainFileError("Das zugehörige Vorschaubild liegt außerhalb des verwalteten Medienordners."));
  }
  auto thumbnailFolder =
      supportedLibraryThumbnailDirectory(*canonicalThumbnail, plan.mediaFolder.path, plan.mediaFolder.identity);
  if (!thumbnailFolder) {
    return std::unexpected(wrappedRenameError(
        "Das zugehörige Vorschaubild liegt außerhalb des verwalteten Medienordners", thumbnailFolder.error()));
  }
  auto thumbnailSnapshot = snapshotRegularFile(*canonicalThumbnail);
  if (!thumbnailSnapshot) {
    return std::unexpected(wrappedRenameError("Vorschaubild ist nicht sicher umbenennbar", thumbnailSnapshot.error()));
  }
  plan.thumbnail = *canonicalThumbnail;
  plan.thumbnailFolder = *thumbnailFolder;
  plan.thumbnailSnapshot = *thumbnailSnapshot;
  // The picture's path and folder must already be in the plan, because renamedThumbnailName reads
  // both to choose the form of the name.
  plan.newThumbnail = plan.thumbnailFolder.path + "/" + renamedThumbnailName(plan);
  // The picture's new name can differ in length from the media file's, so it is measured
  // separately.
  if (auto fits = ensureNameFitsFolder(plan.thumbnailFolder.path, fileNameOf(plan.newThumbnail), kFileKeepsItsName);
      !fits) {
    return std::unexpected(fits.error());
  }
  plan.thumbnailShared = hasRemainingMediaSharingThumbnail(plan.mediaFolder.path, plan.thumbnailSnapshot, plan.source);
  // A shared picture would be copied, but here old and new name are one entry, as with "Song.jpg"
  // and "SONG.jpg" on a file system that ignores case. A copy would collide with its own source,
  // so the picture keeps its name and the picture step falls away.
  if (plan.thumbnailShared && renameTargetIsSource(plan.thumbnail, plan.newThumbnail, plan.thumbnailSnapshot)) {
    plan.newThumbnail = plan.thumbnail;
  } else if (auto free = ensureLibraryRenameTargetAvailable(plan.thumbnail, plan.newThumbnail, plan.thumbnailSnapshot);
             !free) {
    if (isAlreadyExists(free.error())) return std::unexpected(pictureNameTaken(plan.thumbnail, plan.newThumbnail));
    return std::unexpected(free.error());
  }
  return plan;
}

// Moves the cache entry from the old key to the new one and refreshes what the rename affects,
// keeping its other fields. The cache mutex is held around the entire update. Without an entry
// under the old key nothing is changed; without a usable new key the old entry is still dropped.
void migrateLibraryMetadataCacheForRename(const std::string& oldPath, const std::string& newPath,
                                          const std::string& newThumbnail) {
  std::lock_guard lock(libraryMetadataCacheMu());
  const std::string oldKey = normalizeLibraryCachePath(oldPath);
  const std::string newKey = normalizeLibraryCachePath(newPath);
  (void)updateLibraryMetadataCache([&](LibraryMetadataCache& cache) {
    auto found = cache.entries.find(oldKey);
    if (oldKey.empty() || found == cache.entries.end()) return false;
    // Copied before the erase, which invalidates the iterator. Erasing before inserting also gives
    // the right result when both keys are equal.
    libraryMetadataCacheEntry entry = found->second;
    cache.entries.erase(found);
    if (newKey.empty()) return true;
    struct stat st{};
    // If the file cannot be read, the entry keeps its earlier size and times, while the picture
    // fields below are still updated.
    if (!holdsNulByte(newPath) && ::stat(newPath.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
      entry.sizeBytes = st.st_size;
      entry.modifiedAt = formatLibraryTimeSeconds(st.st_mtim.tv_sec);
      // Widened to 64 bits before multiplying: 12 seconds and 5 nanoseconds give 12000000005,
      // which 32 bits could not hold.
      entry.modifiedAtNano = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    }
    entry.thumbnailPath = newThumbnail;
    entry.thumbnailSignature = fileCacheSignature(newThumbnail);
    // An entry already stored under the new key is overwritten, since that path now belongs to the
    // renamed file.
    cache.entries[newKey] = std::move(entry);
    return true;
  });
}

// Carries out the plan. The picture goes first, so a failure there leaves the media file untouched
// and a later failure has only the picture to put back. The lock is held until the function
// returns, which covers planning, both steps and the cache.
FileResult<LibraryFileRenameResult> renameLibraryFile(LibraryLock& library, const LibraryFileRenameRequest& request,
                                                      const VolumeOps& ops) {
  const auto lock = library.lockMutations();
  auto prepared = prepareLibraryFileRename(request);
  if (!prepared) return std::unexpected(prepared.error());
  const LibraryFileRenamePlan& plan = *prepared;
  if (!plan.changed) return resultOf(plan, plan.source, plan.thumbnail, false);

  ThumbnailAction action = ThumbnailAction::none;
  std::optional<fileSnapshot> copySnapshot;
  // Skipped without a picture or when its name stays the same; the action then remains none and
  // the rollback has nothing to do.
  if (!plan.thumbnail.empty() && !sameExactPath(plan.thumbnail, plan.newThumbnail)) {
    if (auto same = revalidateLibraryRenameFile(plan.thumbnail, plan.thumbnailSnapshot); !same) {
      return std::unexpected(changedDuringRename("Vorschaubild", same.error()));
    }
    // Starts out as success, so a copy that works needs no assignment and only a failure is
    // stored.
    FileResult<> step;
    if (plan.thumbnailShared) {
      auto copied = copyRegularFileNoReplace(plan.thumbnail, plan.newThumbnail, plan.thumbnailSnapshot,
                                             plan.thumbnailFolder, ops);
      if (copied) {
        // The rollback needs this snapshot to remove exactly the copy made here.
        copySnapshot = *copied;
        action = ThumbnailAction::copied;
      } else {
        step = std::unexpected(copied.error());
      }
    } else {
      step = moveLibraryPathNoReplace(plan.thumbnail, plan.newThumbnail, plan.thumbnailSnapshot, plan.thumbnailFolder,
                                      ops);
      if (step) action = ThumbnailAction::moved;
    }
    if (!step) {
      // The plan found the name free, yet another program may have taken it since. The step does
      // not replace an existing file, so this shows up as an error and not as a lost picture.
      if (isAlreadyExists(step.error())) return std::unexpected(pictureNameTaken(plan.thumbnail, plan.newThumbnail));
      return std::unexpected(renameStepError("Vorschaubild konnte nicht umbenannt werden", step.error()));
    }
  }

  // The picture step took time, so the media file is compared in full once more. An edit that kept
  // the inode but altered size or modification time stops the rename too.
  if (auto same = revalidateLibraryRenameFile(plan.source, plan.sourceSnapshot); !same) {
    if (auto undone = rollbackLibraryThumbnailRename(plan, action, copySnapshot, ops); !undone) {
      return std::unexpected(pictureNotRestored("Mediendatei hat sich während des Umbenennens geändert", plan,
                                                undone.error(), same.error()));
    }
    return std::unexpected(changedDuringRename("Mediendatei", same.error()));
  }
  if (auto moved = moveLibraryPathNoReplace(plan.source, plan.target, plan.sourceSnapshot, plan.mediaFolder, ops);
      !moved) {
    // The picture is put back before the error is sorted, so the later messages can truthfully say
    // that the file keeps its name. If that fails as well, both causes are reported together.
    if (auto undone = rollbackLibraryThumbnailRename(plan, action, copySnapshot, ops); !undone) {
      return std::unexpected(
          pictureNotRestored("Datei konnte nicht umbenannt werden", plan, undone.error(), moved.error()));
    }
    if (isAlreadyExists(moved.error())) return std::unexpected(errLibraryTargetExists());
    return std::unexpected(renameStepError("Datei konnte nicht umbenannt werden", moved.error()));
  }
  const std::string thumbnailPath = plan.thumbnail.empty() ? std::string() : plan.newThumbnail;
  // Runs only once the file has its new name, and it returns no result, so trouble with the cache
  // does not turn a finished rename into a failure.
  migrateLibraryMetadataCacheForRename(plan.source, plan.target, thumbnailPath);
  return resultOf(plan, plan.target, thumbnailPath, true);
}

// Takes the same lock as the rename, so it does not plan while another change is half done. A
// refusal is written into the preview instead of being returned as an error, and the two base
// names then stay unset.
LibraryFileRenamePreview PreviewLibraryFileRename(LibraryLock& library, const LibraryFileRenameRequest& request) {
  const auto lock = library.lockMutations();
  LibraryFileRenamePreview preview;
  auto plan = prepareLibraryFileRename(request);
  if (!plan) {
    refuseRename(preview, plan.error(), kFileKeepsItsName);
    return preview;
  }
  // The third argument tells whether cleaning altered the input. The requested name was stored
  // after its extension was dropped, so typing "Neu.mp3" for "Neu" does not count as altered.
  allowRename(preview, plan->changed, plan->newBaseName != plan->requestedBaseName, plan->currentName, plan->newName,
              plan->target, "Der Dateiname bleibt unverändert.");
  preview.currentBaseName = plan->currentBaseName;
  preview.newBaseName = plan->newBaseName;
  return preview;
}

// Supplies the system's own file operations; the function above takes them as a parameter, so a
// caller can pass others.
FileResult<LibraryFileRenameResult> RenameLibraryFile(LibraryLock& library, const LibraryFileRenameRequest& request) {
  return renameLibraryFile(library, request, systemVolumeOps());
}

}  // namespace kavrin
