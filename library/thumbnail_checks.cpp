/*
 * Path and identity checks to run before work on a media file or its picture folder. A candidate
 * is resolved to its canonical path, held against the library root and then snapshotted. That
 * snapshot can be handed back later to show that the file did not change in between. A refusal
 * comes back as an unusable candidate or as an error to pass on.
 */
#include "library/thumbnail_checks.h"

#include "base/clean_path.h"
#include "library/path_containment.h"

namespace kavrin {
namespace {}  // namespace

LibraryMediaCandidate safeLibraryVideoCandidate(std::string_view path, std::string_view canonicalLibraryRoot) {
  LibraryMediaCandidate out;
  auto canonical = canonicalExistingFilesystemPath(path, /*folderExpected=*/false, /*refuseLinks=*/true);
  if (!canonical || !isStrictPathWithinRoot(*canonical, canonicalLibraryRoot)) return out;
  // For /lib/a/clip.mp4 the parent is /lib/a. The parent may be the root itself, while the file
  // has to lie strictly below it.
  const std::string lexicalParent = parentPath(cleanPath(*canonical));
  auto parent = canonicalExistingFilesystemPath(lexicalParent, /*folderExpected=*/true, /*refuseLinks=*/true);
  if (!parent || !isPathWithinOrEqual(*parent, canonicalLibraryRoot) || !sameCleanPath(*parent, lexicalParent)) {
    return out;
  }
  auto snapshot = snapshotRegularFile(*canonical);
  if (!snapshot) return out;
  out.path = std::move(*canonical);
  out.identity = *snapshot;
  out.usable = true;
  return out;
}

FileResult<> revalidateUnchangedRegularFile(std::string_view path, const std::optional<fileSnapshot>& snapshot) {
  if (!snapshot) return std::unexpected(plainFileError("Dateiidentität fehlt"));
  auto now = snapshotRegularFile(path);
  if (!now) return std::unexpected(now.error());
  if (!sameRegularFileSnapshot(*now, snapshot)) {
    return std::unexpected(plainFileError("Datei wurde während der Reparatur verändert"));
  }
  return {};
}

FileResult<CheckedFolder> supportedLibraryThumbnailDirectory(std::string_view thumbnailPath,
                                                             std::string_view mediaFolder,
                                                             const std::optional<fileSnapshot>& mediaFolderSnapshot) {
  if (holdsNulByte(thumbnailPath)) return std::unexpected(invalidPathError());
  auto folder = snapshotLibraryRenameDirectory(parentPath(cleanPath(thumbnailPath)));
  if (!folder) return std::unexpected(folder.error());
  // The media folder's snapshot is optional. Without one this shortcut is skipped, and only the
  // comparison with the _thumbs folder below can accept the thumbnail's folder.
  if (mediaFolderSnapshot && folder->identity->sameIdentity(*mediaFolderSnapshot)) return folder;
  auto thumbs = snapshotLibraryRenameDirectory(cleanPath(std::string(mediaFolder) + "/_thumbs"));
  if (!thumbs || !thumbs->identity->sameIdentity(*folder->identity)) {
    return std::unexpected(plainFileError("Vorschaubildordner ist kein regulär verwalteter _thumbs-Ordner"));
  }
  return thumbs;
}

}  // namespace kavrin
