#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "library/file_identity.h"
#include "platform/files/file_error.h"

namespace kavrin {

// A media file that may be worked on: its canonical path (no link as the
// last element) lies strictly inside the canonical library folder, its
// folder is reached without links, lies inside the library folder and is
// its lexical parent, and it is a regular file whose snapshot was taken.
struct LibraryMediaCandidate {
  std::string path;  // canonical
  std::optional<fileSnapshot> identity;
  bool usable = false;
};
LibraryMediaCandidate safeLibraryVideoCandidate(std::string_view path, std::string_view canonicalLibraryRoot);

// The file is still the same regular file with the same size and
// modification time: "Dateiidentität fehlt" without a snapshot, a fresh
// snapshot's failure as it is, else "Datei wurde während der Reparatur
// verändert".
FileResult<> revalidateUnchangedRegularFile(std::string_view path, const std::optional<fileSnapshot>& snapshot);

// The checked folder of a media file's thumbnail, which must be the media
// folder itself or that folder's own "_thumbs" (compared by identity);
// otherwise "Vorschaubildordner ist kein regulär verwalteter _thumbs-Ordner".
FileResult<CheckedFolder> supportedLibraryThumbnailDirectory(std::string_view thumbnailPath,
                                                             std::string_view mediaFolder,
                                                             const std::optional<fileSnapshot>& mediaFolderSnapshot);

}  // namespace kavrin
