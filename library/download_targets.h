#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/files/file_error.h"

namespace kavrin {

class LibraryLock;

inline constexpr const char* kLibraryContainerDownloadActiveText =
    "Die Playlist oder Sammlung kann während eines laufenden Downloads in diesem Ordner nicht "
    "umbenannt werden.";
Error errLibraryContainerDownloadActive();

// The folder a download writes into: the trimmed, cleaned target folder, or
// "Downloads" in the home folder for a blank one (empty when the home folder
// is unknown). Not made absolute.
std::string resolveDownloadTargetDirectory(std::string_view targetDir);

// The canonical folder path (every link resolved) of an existing folder.
FileResult<std::string> canonicalLibraryContainerRoot(std::string_view path);

// The form a target folder is registered in: its deepest existing ancestor
// resolved, the missing names joined back on. Empty for a blank path or ".".
std::string canonicalActiveDownloadTarget(std::string_view folder);

// Registers a running download's target folder with the library lock
// under libraryMutationMu until the returned release runs (running it again
// does nothing). Without a library lock or a canonical form the release does
// nothing. Must not be called while holding libraryMutationMu.
std::function<void()> reserveActiveDownloadTarget(LibraryLock* library, std::string_view folder);

// A path is the folder or lies below it; letter case matters.
bool libraryPathWithinOrEqual(std::string_view path, std::string_view folder);

// The download check of a folder rename, with libraryMutationMu held by the
// caller: refused while a registered target is the source folder, the new
// path, or lies below either. Targets above them (the library folder itself)
// do not block. An unchanged name, or no library lock, is never refused.
FileResult<> ensureLibraryContainerRenameIdleLocked(const LibraryLock* library, std::string_view sourceFolder,
                                                    std::string_view targetPath, bool changed);

// The download check of a playlist deletion, with libraryMutationMu held by
// the caller: refused while a registered target is the folder or lies below
// it (the download would lose its transfer when the emptied folder goes).
inline constexpr const char* kLibraryPlaylistDownloadActiveText =
    "Die Playlist kann während eines laufenden Downloads in diesem Ordner nicht gelöscht werden.";
FileResult<> ensureLibraryPlaylistDeleteIdleLocked(const LibraryLock* library, std::string_view folder);

}  // namespace kavrin
