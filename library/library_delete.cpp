/*
 * Moves media files to the trash, one at a time or as a whole playlist, together with their
 * pictures in "_thumbs". Both ways hold the library's mutation lock throughout, check the paths,
 * take a snapshot of each media file and compare it again right before the move, so that a file
 * put in its place meanwhile is not taken. A playlist is first planned completely, without
 * touching the disk; then media, pictures and emptied folders go in that order. Media failures are
 * reported, while pictures and folders are best effort.
 */
#include "library/library_delete.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>

#include <fmt/format.h>

#include "base/clean_path.h"
#include "library/direct_path.h"
#include "library/download_targets.h"
#include "library/library_lock.h"
#include "library/library_open.h"
#include "library/path_containment.h"
#include "library/sidecar_thumbnails.h"
#include "media/file_classification.h"
#include "platform/files/trash.h"
#include "text/media_extensions.h"
#include "text/unicode_text.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;

// Entries are lower case with their dot: the playlist plan lower-cases a found extension before
// searching here, and a single delete appends them directly to a stem.
constexpr const char* kThumbnailExtensions[] = {".jpg", ".jpeg", ".png", ".webp"};

// The name without the part from its last ".".
std::string stemOf(std::string_view name) {
  // The last dot decides: "Song.mp3.jpg" gives "Song.mp3", and ".jpg" gives an empty stem, which
  // callers handling media skip.
  std::size_t dot = name.rfind('.');
  return std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
}

// An existing folder entry, not a link, whose canonical path is itself.
bool isPlainFolder(const std::string& path) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  // lstat looks at the last part of the path only. Comparing with the canonical path also refuses
  // a folder that is reached through a link further up.
  auto canonical = canonicalExistingFilesystemPath(path, true, true);
  return canonical && sameCleanPath(*canonical, path);
}

// lstat does not follow links, so a link to a picture is refused, and so is a missing entry.
bool isPlainNonFolder(const std::string& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode);
}

// One move into the file's trash, with the file checked against its snapshot
// (device and inode) right before each rename the move attempts.
FileResult<> moveCheckedToTrash(const std::string& path, const fileSnapshot& snapshot,
                                const ExclusiveRenamePrimitive& rename, std::string_view changedText,
                                std::optional<Error>& changed) {
  auto trash = trashLocationFor(path);
  if (!trash) return std::unexpected(trash.error());
  ExclusiveRenamePrimitive checked = [&](const std::string& source, const std::string& target, unsigned flags) {
    // A link is compared by its own inode. If it has vanished, the errno goes back as it is,
    // without setting `changed`, so the caller can tell gone from replaced.
    if (S_ISLNK(snapshot.mode)) {
      struct stat now{};
      if (::lstat(source.c_str(), &now) != 0) return errno;
      if (!S_ISLNK(now.st_mode) || !snapshot.sameIdentity(fileSnapshot::fromStat(now))) {
        changed = plainFileError("Datei wurde seit der Prüfung ersetzt");
        return ESTALE;
      }
    } else if (auto same = revalidateRegularFile(source, snapshot); !same) {
      changed = same.error();
      // The move sees just an error number; the reason travels past it in `changed`.
      return ESTALE;
    }
    return rename(source, target, flags);
  };
  auto moved = movePathIntoTrash(path, *trash, checked);
  // Looked at before the move's own result, whose ESTALE would say less than the recorded reason.
  if (changed) {
    return std::unexpected(wrapFileError(fmt::format("{}: {}", changedText, changed->message()), *changed));
  }
  return moved;
}

}  // namespace

// Decides whether a picture named by the stem alone may go. `excluded` holds clean canonical paths
// that do not count. With Song.mp3 excluded, a Song.m4a in the folder still gives true.
bool hasRemainingMediaWithBaseName(const std::string& folder, std::string_view stem,
                                   const std::set<std::string>& excluded) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  // In doubt the answer is true, which keeps the picture: a folder that cannot be opened could
  // still hold a file that uses it.
  if (ec) return true;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return true;
    const fs::directory_entry& entry = *it;
    std::error_code typeEc;
    if (entry.symlink_status(typeEc).type() == fs::file_type::directory) continue;
    const std::string name = entry.path().filename().string();
    if (stemOf(name) != stem || !classifyLibraryFile(name).isMedia()) continue;
    const std::string path = entry.path().string();
    struct stat st{};
    // A media entry with this stem that is a link or cannot be examined counts as remaining, since
    // it cannot be matched against `excluded`.
    if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode)) return true;
    auto canonical = canonicalExistingFilesystemPath(path, false, true);
    if (!canonical) return true;
    if (!excluded.contains(cleanPath(*canonical))) return true;
  }
  return false;
}

// Must run after the media file has left its folder: the search below excludes nothing, so the
// file's own entry would count as remaining and keep the stem pictures.
void removeAssociatedThumbnails(const std::string& deletedMediaPath) {
  auto parent = canonicalExistingFilesystemPath(parentPath(deletedMediaPath), true, false);
  if (!parent) return;
  const std::string name(fileNameOf(deletedMediaPath));
  const std::string stem = stemOf(name);
  if (stem.empty()) return;
  const std::string thumbs = *parent + "/_thumbs";
  if (!isPlainFolder(thumbs)) return;
  // The file's own pictures go with it; one of the older stem-only names
  // only when no other media file still has that stem.
  std::vector<std::string> names;
  for (const char* ext : kThumbnailExtensions) names.push_back(managedThumbnailName(name, ext));
  if (!hasRemainingMediaWithBaseName(*parent, stem, {})) {
    for (const char* ext : kThumbnailExtensions) names.push_back(stem + ext);
  }
  for (const std::string& thumbnailName : names) {
    const std::string thumbnail = thumbs + "/" + thumbnailName;
    // A picture that cannot be moved does not turn the finished deletion into a failure.
    if (isPlainNonFolder(thumbnail)) (void)deletePathToTrash(thumbnail);
  }
}

namespace {

// Needs the complete media list: all files of the playlist are excluded first, so Song.mp3 and
// Song.m4a deleted together do not keep "Song.jpg" for each other.
void planManagedPlaylistThumbnails(PlaylistDeletionPlan& plan) {
  std::set<std::string> excluded;
  for (const auto& media : plan.media) excluded.insert(cleanPath(media));
  std::set<std::string> planned;
  std::set<std::string> folders;
  for (const auto& media : plan.media) {
    const std::string mediaName(fileNameOf(media));
    const std::string stem = stemOf(mediaName);
    if (stem.empty()) continue;
    const std::string parent = parentPath(media);
    // The file's own pictures always; those of its stem alone only when no
    // file outside the playlist still has that stem.
    const bool stemPictures = !hasRemainingMediaWithBaseName(parent, stem, excluded);
    const std::string thumbs = parent + "/_thumbs";
    // A "_thumbs" that is a link, or not below the playlist folder, is left out with its contents.
    if (!isPlainFolder(thumbs) || !isStrictPathWithinRoot(thumbs, plan.folder)) continue;
    // Media files of one folder share its "_thumbs", which is listed once as a folder to clear.
    if (folders.insert(cleanPath(thumbs)).second) plan.candidateFolders.push_back(thumbs);
    std::error_code ec;
    fs::directory_iterator it(thumbs, ec);
    if (ec) continue;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      std::error_code typeEc;
      if (it->symlink_status(typeEc).type() == fs::file_type::directory) continue;
      const std::string name = it->path().filename().string();
      const std::string ext = toLowerText(fileExtension(name));
      if (std::ranges::find(kThumbnailExtensions, ext) == std::end(kThumbnailExtensions)) continue;
      const std::string pictureOf = stemOf(name);
      // For Song.mp3, "Song.mp3.jpg" reduces to the media name and is taken; "Song.jpg" reduces to
      // the stem and is taken if `stemPictures` holds; "Other.jpg" is neither.
      if (pictureOf != mediaName && (!stemPictures || pictureOf != stem)) continue;
      const std::string path = it->path().string();
      if (!isPlainNonFolder(path)) continue;
      auto canonical = canonicalExistingFilesystemPath(path, false, true);
      if (!canonical || !isStrictPathWithinRoot(*canonical, plan.folder) ||
          !sameCleanPath(parentPath(*canonical), thumbs)) {
        continue;
      }
      const std::string key = cleanPath(*canonical);
      // "Song.jpg" turns up for Song.mp3 and again for Song.m4a, but may be planned once.
      if (planned.contains(key)) continue;
      auto snapshot = snapshotRegularFile(*canonical);
      // A picture that cannot be checked is left where it is, whereas a media file in that state
      // refuses the whole plan.
      if (!snapshot) continue;
      planned.insert(key);
      plan.thumbnails.push_back(*canonical);
      plan.thumbnailSnapshots.emplace(key, *snapshot);
    }
  }
}

// Compares text, so both paths must be canonical already. Below the root, "Mix" has an empty
// parent and passes, "Mix/Sub" has the parent "Mix" and fails; the root itself fails the strict
// test.
bool isDirectChild(const std::string& folder, const std::string& root) {
  auto relative = lexicalRelativePath(root, folder);
  return relative && isStrictPathWithinRoot(folder, root) && fs::path(*relative).parent_path().string().empty();
}

}  // namespace

// Reads the disk without changing it. The first media path that breaks a rule refuses the whole
// playlist, so a bad last entry cannot leave the earlier files already deleted.
FileResult<PlaylistDeletionPlan> preparePlaylistDeletion(const std::vector<std::string>& paths, std::string_view folder,
                                                         std::string_view root) {
  PlaylistDeletionPlan plan;
  auto canonicalRoot = canonicalExistingFilesystemPath(root, true, false);
  if (!canonicalRoot) {
    return std::unexpected(
        wrapFileError("Bibliotheksordner ist ungültig: " + canonicalRoot.error().message(), canonicalRoot.error()));
  }
  auto canonicalFolder = canonicalExistingFilesystemPath(folder, true, true);
  if (!canonicalFolder) {
    return std::unexpected(
        wrapFileError("Playlist-Ordner ist ungültig: " + canonicalFolder.error().message(), canonicalFolder.error()));
  }
  plan.root = *canonicalRoot;
  plan.folder = *canonicalFolder;
  if (!isDirectChild(plan.folder, plan.root)) {
    return std::unexpected(plainFileError("Der Playlist-Ordner muss direkt innerhalb des Bibliotheksordners liegen."));
  }
  if (paths.empty()) {
    return std::unexpected(plainFileError("Für diese Playlist wurden keine lokalen Dateien übergeben."));
  }
  for (const auto& path : paths) {
    auto canonical = canonicalExistingFilesystemPath(path, false, true);
    if (!canonical) {
      return std::unexpected(
          wrapFileError("Playlist-Datei ist ungültig: " + canonical.error().message(), canonical.error()));
    }
    if (!isStrictPathWithinRoot(*canonical, plan.folder)) {
      return std::unexpected(
          plainFileError("Mindestens eine Playlist-Datei liegt außerhalb des ausgewählten Playlist-Ordners."));
    }
    if (!classifyLibraryFile(*canonical).isMedia()) {
      return std::unexpected(plainFileError("Die Playlist enthält einen nicht unterstützten Dateityp."));
    }
    const std::string key = cleanPath(*canonical);
    // Keyed by the clean canonical path, not by the text passed in. A second entry would otherwise
    // fail later, once the first move had taken the file away.
    if (plan.mediaSnapshots.contains(key)) {
      return std::unexpected(plainFileError("Eine Playlist-Datei wurde mehrfach übergeben."));
    }
    auto snapshot = snapshotRegularFile(*canonical);
    if (!snapshot) {
      return std::unexpected(
          wrapFileError("Playlist-Datei ist nicht sicher löschbar: " + snapshot.error().message(), snapshot.error()));
    }
    plan.media.push_back(*canonical);
    plan.mediaSnapshots.emplace(key, *snapshot);
  }
  // Repeated parents do no harm, because the cleanup collects the folders in a set.
  for (const auto& media : plan.media) plan.candidateFolders.push_back(parentPath(media));
  planManagedPlaylistThumbnails(plan);
  plan.candidateFolders.push_back(plan.folder);
  return plan;
}

// Takes the folders as candidates and resolves them again, since files have moved after the plan
// was made.
void cleanupEmptyPlaylistDirectories(std::string_view root, std::string_view folder,
                                     const std::vector<std::string>& candidates) {
  auto canonicalRoot = canonicalExistingFilesystemPath(root, true, false);
  auto canonicalFolder = canonicalExistingFilesystemPath(folder, true, false);
  if (!canonicalRoot || !canonicalFolder || !isDirectChild(*canonicalFolder, *canonicalRoot)) return;
  const std::string& top = *canonicalFolder;
  std::set<std::string> folders;
  for (const auto& candidate : candidates) {
    std::string trimmed = trimSpace(candidate);
    // A blank path or "." would mean the working directory, not a folder of the playlist.
    if (trimmed.empty() || cleanPath(trimmed) == ".") continue;
    auto canonical = canonicalExistingFilesystemPath(trimmed, true, true);
    if (!canonical || !isPathWithinOrEqual(*canonical, top)) continue;
    // Climbs from the candidate to the playlist folder so that folders in between are cleared too:
    // P/a/b adds P/a/b, P/a and P.
    for (std::string at = cleanPath(*canonical); isPathWithinOrEqual(at, top) && at != "/"; at = parentPath(at)) {
      folders.insert(at);
      if (sameCleanPath(at, top)) break;
    }
  }
  folders.insert(cleanPath(top));
  std::vector<std::string> ordered(folders.begin(), folders.end());
  // Deepest first, because a parent can become empty only after its subfolders are gone.
  std::ranges::stable_sort(ordered, [&](const std::string& a, const std::string& b) {
    return pathDepthFromRoot(a, top) > pathDepthFromRoot(b, top);
  });
  for (const auto& dir : ordered) (void)removeDirIfEmpty(dir);
}

// `rename` is the primitive used for the media file; the pictures go through their own trash call.
FileResult<> deleteLibraryFile(LibraryLock& library, std::string_view path, const ExclusiveRenamePrimitive& rename) {
  const auto lock = library.lockMutations();
  auto cleaned = ensureExistingFile(path);
  if (!cleaned) return std::unexpected(cleaned.error());
  // Only the form the listing sends: a ".." or a linked folder could
  // otherwise reach a media file outside the library folder.
  if (auto direct = ensureDirectLibraryPath(path); !direct) return direct;
  // Only what the library itself lists as media may go: a document or a
  // configuration file sent by the page is refused.
  struct stat st{};
  // stat follows a link, so the type test applies to the file behind it; the lstat below describes
  // the entry that is really moved.
  if (::stat(cleaned->c_str(), &st) != 0) return std::unexpected(systemFileError("stat", *cleaned, errno));
  if (!S_ISREG(st.st_mode) || !classifyLibraryFile(*cleaned).isMedia()) {
    return std::unexpected(plainFileError("Nur reguläre Mediendateien können gelöscht werden."));
  }
  // A listed media file that is a link goes to the trash as the link itself;
  // what it points to stays. Its identity is the link's own.
  struct stat entry{};
  if (::lstat(cleaned->c_str(), &entry) != 0) {
    const Error failure = systemFileError("lstat", *cleaned, errno);
    if (isNotFound(failure)) return std::unexpected(goneItemError(failure, OpenedItem::file));
    return std::unexpected(failure);
  }
  FileResult<fileSnapshot> snapshot =
      S_ISLNK(entry.st_mode) ? FileResult<fileSnapshot>(fileSnapshot::fromStat(entry)) : snapshotRegularFile(*cleaned);
  if (!snapshot) {
    if (isNotFound(snapshot.error())) return std::unexpected(goneItemError(snapshot.error(), OpenedItem::file));
    return std::unexpected(snapshot.error());
  }
  std::optional<Error> changed;
  auto moved = moveCheckedToTrash(*cleaned, *snapshot, rename, "Datei hat sich während des Löschens geändert", changed);
  // A file that went away between the check and the move counts as deleted.
  if (!moved && !isNotFound(moved.error())) return moved;
  // Also reached when the file had already vanished, so its pictures do not stay behind.
  removeAssociatedThumbnails(*cleaned);
  return {};
}

// Stops at the first media file that cannot be moved. Files moved before it stay in the trash, and
// pictures and folders are then left alone.
FileResult<> deleteLibraryPlaylist(LibraryLock& library, const std::vector<std::string>& paths, std::string_view folder,
                                   std::string_view root, const ExclusiveRenamePrimitive& rename) {
  const auto lock = library.lockMutations();
  // The paths are tested as they were sent, before the plan makes them canonical, which would hide
  // a link or a "..".
  if (auto direct = ensureDirectLibraryPath(folder); !direct) return direct;
  for (const auto& path : paths) {
    if (auto direct = ensureDirectLibraryPath(path); !direct) return direct;
  }
  auto plan = preparePlaylistDeletion(paths, folder, root);
  if (!plan) return std::unexpected(plan.error());
  // Comes after the plan because it needs the canonical folder, and before the first move so that
  // a refusal leaves everything in place.
  if (auto idle = ensureLibraryPlaylistDeleteIdleLocked(&library, plan->folder); !idle) return idle;
  for (const auto& media : plan->media) {
    std::optional<Error> changed;
    auto moved = moveCheckedToTrash(media, plan->mediaSnapshots.at(cleanPath(media)), rename,
                                    "Playlist-Datei hat sich während des Löschens geändert", changed);
    if (!moved) return moved;
  }
  // The results are dropped, so the empty text is never shown; a picture replaced since the plan
  // simply stays.
  for (const auto& thumbnail : plan->thumbnails) {
    std::optional<Error> changed;
    (void)moveCheckedToTrash(thumbnail, plan->thumbnailSnapshots.at(cleanPath(thumbnail)), rename, "", changed);
  }
  // Last, as the folders can be empty only once media and pictures have left.
  cleanupEmptyPlaylistDirectories(plan->root, plan->folder, plan->candidateFolders);
  return {};
}

FileResult<> DeleteLibraryFile(LibraryLock& library, std::string_view path) {
  return deleteLibraryFile(library, path, systemExclusiveRename);
}

FileResult<> DeleteLibraryPlaylist(LibraryLock& library, const std::vector<std::string>& paths, std::string_view folder,
                                   std::string_view root) {
  return deleteLibraryPlaylist(library, paths, folder, root, systemExclusiveRename);
}

}  // namespace kavrin
