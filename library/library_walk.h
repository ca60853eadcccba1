#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>
#include <sys/stat.h>

namespace kavrin {

// Walks the tree below a cleaned root path, depth first, the entries of each
// folder in byte order of their names, without ever following a symbolic
// link: a link (to a folder too) is visited like a file, and so is a root
// that is itself a link. Folders are opened relative to their parent's open
// handle and refused when they turned into a link, so the walk never leaves
// the root. Entries whose status cannot be read, and folders that cannot be
// opened, are skipped with their contents. A folder named "_thumbs" (any
// case) is handed to `onThumbsFolder` and not entered.
//
// `visitFile` gets the entry's path (the root joined with the relative
// path), its name and its own status (links not followed).
// `onFolderNames`, when given, gets each folder's path and all its names
// (without "." and "..") in byte order before its entries are visited, for
// a folder whose listing was read whole.
struct LibraryWalkVisitor {
  std::function<void(const std::string& path, std::string_view name, const struct stat& status)> visitFile;
  std::function<void(const std::string& path)> onThumbsFolder;
  std::function<void(const std::string& path, const std::vector<std::string>& names)> onFolderNames = {};
};
void walkLibraryTree(const std::string& root, const LibraryWalkVisitor& visitor);

}  // namespace kavrin
