#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "library/file_identity.h"
#include "platform/files/exclusive_rename.h"
#include "platform/files/file_error.h"

namespace kavrin {

class LibraryLock;

// Whether another media file in the folder still uses the stem (so its
// managed thumbnail must stay). Answers true whenever it cannot show
// otherwise.
bool hasRemainingMediaWithBaseName(const std::string& folder, std::string_view stem,
                                   const std::set<std::string>& excluded);

// Best effort: moves the managed thumbnails of a deleted media file to the
// trash unless another media file with the same stem still uses them.
void removeAssociatedThumbnails(const std::string& deletedMediaPath);

struct PlaylistDeletionPlan {
  std::string root;
  std::string folder;
  std::vector<std::string> media;
  std::map<std::string, fileSnapshot> mediaSnapshots;
  std::vector<std::string> thumbnails;
  std::map<std::string, fileSnapshot> thumbnailSnapshots;
  std::vector<std::string> candidateFolders;
};

// Every check of a playlist deletion; nothing moves here.
FileResult<PlaylistDeletionPlan> preparePlaylistDeletion(const std::vector<std::string>& paths, std::string_view folder,
                                                         std::string_view root);
// Removes the folders left empty inside the playlist folder, deepest first,
// then the playlist folder itself when it is empty.
void cleanupEmptyPlaylistDirectories(std::string_view root, std::string_view folder,
                                     const std::vector<std::string>& candidates);

// The deletions with the trash move's rename primitive open to tests. Each
// file is checked again right before it moves: one swapped during the call
// is refused, not moved.
FileResult<> deleteLibraryFile(LibraryLock& library, std::string_view path, const ExclusiveRenamePrimitive& rename);
FileResult<> deleteLibraryPlaylist(LibraryLock& library, const std::vector<std::string>& paths, std::string_view folder,
                                   std::string_view root, const ExclusiveRenamePrimitive& rename);

FileResult<> DeleteLibraryFile(LibraryLock& library, std::string_view path);
FileResult<> DeleteLibraryPlaylist(LibraryLock& library, const std::vector<std::string>& paths, std::string_view folder,
                                   std::string_view root);

}  // namespace kavrin
