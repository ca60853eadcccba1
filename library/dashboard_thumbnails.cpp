/*
 * Turns a few media paths from the start page into pictures embedded as data URLs. Each path is
 * narrowed step by step: it must lie inside the library root, be a media file and resolve to
 * itself, and only then are its sidecar picture candidates tried in order. A snapshot carries the
 * identities of the folders and files from these checks into the read, which compares them before
 * opening the picture and again after reading it. A media path that fails is skipped; only an
 * unusable root makes the whole call fail.
 */
#include "library/dashboard_thumbnails.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/clean_path.h"
#include "base/file_io.h"
#include "base/unique_fd.h"
#include "library/image_sniff.h"
#include "library/path_containment.h"
#include "library/sidecar_thumbnails.h"
#include "library/thumbnail_checks.h"
#include "media/file_classification.h"
#include "text/base64.h"
#include "text/unicode_text.h"

namespace kavrin {
namespace {

// Drops the reason for a failure, since callers here only leave the picture out.
bool sameFolder(const CheckedFolder& folder) {
  return static_cast<bool>(revalidateLibraryRenameDirectory(folder.path, folder.identity));
}

// Reads the whole picture from its open handle: exactly as many bytes as
// the handle's status promised (at most the limit); a file that grew or
// shrank meanwhile is no picture to show.
std::optional<std::string> readPicture(int fd, std::int64_t size) {
  // The limit itself is allowed: 8388608 bytes pass, 8388609 do not.
  if (size <= 0 || size > kMaxDashboardThumbnailBytes) return std::nullopt;
  auto bytes = readSmallFile(fd, "", size);
  if (!bytes || static_cast<std::int64_t>(bytes->size()) != size) return std::nullopt;
  return std::move(*bytes);
}

}  // namespace

// Both file identities and thumbnailFolder must be filled in before this is called; a freshly
// built snapshot lacks the picture's identity and folder.
bool dashboardThumbnailSnapshot::unchanged() const {
  return sameFolder(root) && sameFolder(mediaFolder) && sameFolder(thumbnailFolder) &&
         revalidateUnchangedRegularFile(mediaPath, mediaIdentity) &&
         revalidateUnchangedRegularFile(thumbnailPath, thumbnailIdentity);
}

// Taken by value because the function completes its own copy with the picture's folder and
// identity.
std::optional<DashboardThumbnail> readDashboardThumbnailSnapshot(dashboardThumbnailSnapshot snap) {
  if (!isStrictPathWithinRoot(snap.thumbnailPath, snap.root.path)) return std::nullopt;
  auto folder =
      supportedLibraryThumbnailDirectory(snap.thumbnailPath, snap.mediaFolder.path, snap.mediaFolder.identity);
  if (!folder) return std::nullopt;
  snap.thumbnailFolder = std::move(*folder);
  auto picture = snapshotRegularFile(snap.thumbnailPath);
  if (!picture || picture->size <= 0 || picture->size > kMaxDashboardThumbnailBytes) return std::nullopt;
  snap.thumbnailIdentity = *picture;
  if (!snap.unchanged()) return std::nullopt;

  // O_NOFOLLOW refuses a link as the last path component, and O_NONBLOCK keeps the open from
  // hanging if a pipe has taken the picture's place.
  UniqueFd fd(::open(snap.thumbnailPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return std::nullopt;
  struct stat opened{};
  // Compares the opened handle with the snapshot taken by path, so a file swapped in between the
  // two is noticed.
  if (::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode) ||
      !sameRegularFileSnapshot(fileSnapshot::fromStat(opened), snap.thumbnailIdentity)) {
    return std::nullopt;
  }
  auto bytes = readPicture(fd.get(), static_cast<std::int64_t>(opened.st_size));
  if (!bytes) return std::nullopt;
  struct stat afterRead{};
  // Two different changes are caught here: the handle's status shows a file rewritten in place,
  // the path check one that was replaced under the same name.
  if (::fstat(fd.get(), &afterRead) != 0 ||
      !sameRegularFileSnapshot(fileSnapshot::fromStat(afterRead), fileSnapshot::fromStat(opened)) ||
      !snap.unchanged()) {
    return std::nullopt;
  }
  // The type comes from the content, so a wrong file extension neither helps nor hurts.
  const std::string type = sniffImageContentType(*bytes);
  if (type != "image/png" && type != "image/jpeg" && type != "image/webp") return std::nullopt;
  return DashboardThumbnail{snap.mediaPath, snap.thumbnailPath, "data:" + type + ";base64," + encodeBase64(*bytes)};
}

std::expected<std::vector<DashboardThumbnail>, Error> ReadDashboardThumbnails(
    std::string_view rootText, const std::vector<std::string>& mediaPaths) {
  auto canonicalRoot = canonicalExistingFilesystemPath(rootText, /*folderExpected=*/true, /*refuseLinks=*/false);
  if (!canonicalRoot)
    return std::unexpected(
        wrapFileError("Bibliotheksordner ist ungültig: " + canonicalRoot.error().message(), canonicalRoot.error()));
  auto root = snapshotLibraryRenameDirectory(*canonicalRoot);
  if (!root) return std::unexpected(plainFileError("Bibliotheksordner kann nicht sicher gelesen werden."));

  std::vector<DashboardThumbnail> out;
  std::vector<std::string> answered;
  // Cuts the list before any filtering. With five paths of which the first is blank, only the
  // second and third are looked at; the fourth does not move up.
  const std::size_t count = std::min(mediaPaths.size(), kMaxDashboardThumbnailPaths);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string trimmed = trimSpace(mediaPaths[i]);
    if (trimmed.empty()) continue;
    auto requested = absoluteCleanPath(trimmed);
    if (!requested) continue;
    // Works on the path text first, so a path outside the root is dropped before its folder is
    // looked up.
    if (!isStrictPathWithinRoot(*requested, root->path) || !classifyLibraryFile(*requested).isMedia()) continue;
    auto mediaFolder = snapshotLibraryRenameDirectory(parentPath(*requested));
    if (!mediaFolder) continue;
    LibraryMediaCandidate media = safeLibraryVideoCandidate(*requested, root->path);
    // A path through a link resolves elsewhere and is refused.
    if (!media.usable || !sameCanonicalFilesystemPath(media.path, *requested)) continue;
    const std::string key = cleanPath(media.path);
    if (std::find(answered.begin(), answered.end(), key) != answered.end()) continue;
    // Recorded before the picture search, so a repeated path is not searched again even when no
    // picture was found.
    answered.push_back(key);

    // The candidates of findSidecarThumbnail, within the media's checked
    // folder: its own picture first, an older stem-only one only while no
    // other media file shares the stem.
    const std::string thumbs = mediaFolder->path + "/_thumbs/";
    for (const std::string& candidate : sidecarThumbnailCandidates(media.path)) {
      const std::string_view candidateName = fileNameOf(candidate);
      // Only the file name is taken from the candidate; the folder comes from the checked
      // snapshot. For /L/Mix/A.mp3, a candidate A.jpg in another folder becomes
      // /L/Mix/_thumbs/A.jpg.
      const bool managed = parentPath(candidate) != parentPath(media.path);
      const std::string path =
          managed ? thumbs + std::string(candidateName) : mediaFolder->path + "/" + std::string(candidateName);
      // The last two members, the picture's identity and folder, stay empty for the read to fill.
      // Root and media folder are copied, so the next candidate starts from the same identities.
      dashboardThumbnailSnapshot snap{*root, media.path, media.identity, *mediaFolder, path, {}, {}};
      if (auto found = readDashboardThumbnailSnapshot(std::move(snap))) {
        out.push_back(std::move(*found));
        break;
      }
    }
  }
  // May be shorter than the request or empty, so callers have to match pictures by path, not by
  // position.
  return out;
}

}  // namespace kavrin
