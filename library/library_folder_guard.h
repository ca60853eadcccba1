#pragma once

#include <string_view>
#include <vector>
#include <string>

#include "platform/files/file_error.h"

namespace kavrin {

class LibraryLock;

inline constexpr const char* kOutsideLibraryFolderText = "Der Pfad liegt außerhalb des Bibliotheksordners.";

// The page lists its library folder whenever it sets one, so the folder of
// its latest listing call is the library folder the page last set. Records
// that folder with every link resolved (a library folder may itself be a
// link; it is resolved here, once); a folder that cannot be resolved
// records none, so nothing is touched until a listing finds one.
void recordListedLibraryFolder(LibraryLock& library, std::string_view root);

// A path the page passes (a file, a playlist folder) must be the library
// folder or lie inside it, written as the listing writes it: absolute,
// without "..", and reached through real folders only, so no link inside the
// library leads out of it. A blank path passes through to the call's own
// check. Refuses with kOutsideLibraryFolderText before anything is touched.
FileResult<> ensureInsideLibraryFolder(const LibraryLock& library, std::string_view path);
FileResult<> ensureInsideLibraryFolder(const LibraryLock& library, const std::vector<std::string>& paths);

// A library folder the page passes along (a rename's, a playlist
// deletion's, a thumbnail repair's) must, with its links resolved, be the
// recorded folder or lie inside it. A blank folder or one that does not
// exist passes through to the call's own check, which refuses it.
FileResult<> ensureLibraryFolderArgument(const LibraryLock& library, std::string_view root);

}  // namespace kavrin
