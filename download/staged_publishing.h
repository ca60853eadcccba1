#pragma once

// Publishing a job's finished files from its staging folder into the user's
// target folder. The tool finishes every file in the staging folder; the job
// then moves each one into the target folder under a name that is free, or,
// where the target lies on another volume, copies it there through a hidden
// temporary file. No step ever replaces an entry of the target folder: each
// is a rename that refuses an existing name, or the creation of a new file,
// and every step re-checks the identity of the folders and files it works
// on, so a file swapped in by someone else is never moved or overwritten.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/cancel_token.h"
#include "base/error.h"
#include "library/file_identity.h"

namespace kavrin {

inline constexpr std::string_view kORFFinalMediaAmbiguousText =
    "Die fertige ORF-Sendung konnte nicht eindeutig ermittelt werden.";
inline constexpr std::string_view kStagedCopyChangedText =
    "Die temporäre ORF-Datei wurde während der Prüfung verändert.";
inline constexpr std::string_view kStagedCopyTempPrefix = ".kavrin-orf-";
inline constexpr std::string_view kStagedFileOutsideText = "Die fertige Datei liegt nicht im Download-Tempordner.";

// The one finished file of a broadcaster multi-part job in its staging
// folder: the target of the tool's "[concat]" lines, else the one media
// file of the final-media list directly in the folder.
std::expected<std::string, Error> orfFinalMediaPath(std::string_view stagingFolder, std::string_view output);

// The n-th name for a file in the target folder: the base name itself for
// 0, else "<stem> (n)<extension>".
std::string stagedPublishCandidate(std::string_view folder, std::string_view baseName, int n);

struct PublishedMedia {
  std::string path;           // the published file, or the file already there
  bool alreadyThere = false;  // nothing published: an entry of any kind has the name
};

// The system calls whose answers depend on the volumes; tests stand in a
// rename that fails across volumes.
struct StagedPublishOps {
  // Renames `from` in one open folder to `to` in another without replacing
  // an existing entry: 0 or an errno value (EXDEV across volumes). Empty:
  // renameat2 with RENAME_NOREPLACE, or a hard link and unlink where the
  // file system cannot rename exclusively.
  std::function<int(int fromDir, const std::string& from, int toDir, const std::string& to)> renameNoReplace;
  // A copy across volumes goes no faster than this many bytes per second
  // (0: unlimited); a slow drive for the tests.
  std::uint64_t copyBytesPerSecond = 0;
  // The name the file is published under where it is not the staged
  // file's own (an audio file whose label is decided once it is there).
  std::string publishedName;

  int rename(int fromDir, const std::string& from, int toDir, const std::string& to) const;
};

// Moves the finished file into the target folder under the first free
// candidate name (with `numbering`), or answers the regular file that has
// its name (without). Across volumes the file is copied (and stays in the
// staging folder). A cancelled token ends the work with its error.
std::expected<PublishedMedia, Error> publishStagedMedia(const CancelToken& ctx, std::string_view stagedPath,
                                                        std::string_view targetFolder, bool numbering,
                                                        const StagedPublishOps& ops = {});
// The same for a file directly in the job's staging folder, taken through
// the folder's handle: whatever now stands at the folder's path (a link to
// another folder, say) is never looked at. A file elsewhere is refused.
std::expected<PublishedMedia, Error> publishStagedMedia(const CancelToken& ctx, const CheckedFolder& staging,
                                                        std::string_view stagedPath, std::string_view targetFolder,
                                                        bool numbering, const StagedPublishOps& ops = {});

// The cross-volume step: a checked copy into a new hidden file in the target
// folder, published under a free name by `publish` (given the temporary
// name inside the target folder and its snapshot). The temporary file is
// removed on every way out unless it was published or replaced.
using StagedPublishStep =
    std::function<std::expected<PublishedMedia, Error>(const std::string& tempName, const fileSnapshot& temp)>;
std::expected<PublishedMedia, Error> copyStagedMediaToTargetVolume(
    const CancelToken& ctx, int sourceDirFd, const std::string& sourceName, const fileSnapshot& source,
    const CheckedFolder& target, const StagedPublishStep& publish, std::uint64_t bytesPerSecond = 0);

// Gives the published file the staged file's thumbnail (its "_thumbs" entry
// or its sidecar image), written into the published file's "_thumbs" under
// its own stem; never replaces a thumbnail. 1 when one was written.
int publishStagedThumbnail(std::string_view sourceMedia, std::string_view publishedMedia);

}  // namespace kavrin
