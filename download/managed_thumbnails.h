#pragma once

// The one way the download puts a thumbnail into a media folder's managed
// "_thumbs" folder: the folder is a real folder directly inside the media
// folder, never a link and never reached through one; an existing name is
// never replaced; and a file is published only while it is still the file
// that was checked, and only up to 32 MiB.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "library/file_identity.h"
#include "platform/files/file_error.h"

namespace kavrin {

inline constexpr std::string_view kUnsafeThumbnailFolderText = "unsicherer Vorschaubildordner";
inline constexpr std::string_view kThumbnailTooLargeText = "Vorschaubild überschreitet das Größenlimit";
inline constexpr std::string_view kThumbnailSwappedWhileCheckedText = "Vorschaubild wurde während der Prüfung ersetzt";
inline constexpr std::string_view kThumbnailSwappedWhilePublishedText =
    "Vorschaubild wurde während der Veröffentlichung ersetzt";
inline constexpr std::string_view kInvalidThumbnailDataText = "ungültige Vorschaubilddaten";

// The canonical path of the media folder's "_thumbs" folder, created with
// mode 0755 when missing (a concurrent creator is fine).
FileResult<std::string> ensureManagedThumbnailDirectory(std::string_view mediaFolder);

// Publishes a regular file under a name that does not exist yet: a hard
// link (the source's mode stays), else an exclusive copy with mode 0644.
// An existing destination fails with the link's "already exists" error and
// is left as it was.
FileResult<> publishThumbnailFileNoClobber(const std::string& source, const std::string& destination);

// Writes image bytes as the media file's own picture in "_thumbs"
// (managedThumbnailName of its name and the extension) through a private
// ".kavrin-thumb-*.tmp" file in the managed folder, which is always removed.
FileResult<> writeThumbnailBytesNoClobber(std::string_view mediaFolder, std::string_view mediaName,
                                          std::string_view extension, std::string_view bytes);

// Deletes the path only while it is still the file of that identity (a
// file this code has just created); nothing without an identity.
void removeThumbnailFileIfSame(const std::string& path, const std::optional<fileSnapshot>& identity);

}  // namespace kavrin
