#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "library/file_identity.h"
#include "library/metadata_cache.h"
#include "library/metadata_cache_checked.h"
#include "platform/files/file_error.h"
#include "shell/json.h"

namespace kavrin {

class App;

inline constexpr const char* kLibraryContainerNameMissingText = "Bitte gib einen Namen für die Playlist oder Sammlung ein.";
inline constexpr const char* kLibraryContainerExistsText =
    "Eine Playlist oder Sammlung mit diesem Namen ist bereits vorhanden.";

struct LibraryContainerRenameRequest {
  std::string path, libraryRoot, newName;
};

struct LibraryContainerRenamePreview {
  bool valid = false, changed = false, sanitized = false;
  std::string currentName, newName, targetPath, message;
};
Json toJson(const LibraryContainerRenamePreview& preview);

struct LibraryContainerRenameEntryResult {
  std::string oldPath, newPath, thumbnailPath, album, series;
};
struct LibraryContainerRenameResult {
  bool changed = false;
  std::string oldPath, newPath, name, title;
  std::vector<LibraryContainerRenameEntryResult> entries;
};
Json toJson(const LibraryContainerRenameResult& result);

struct LibraryContainerRenamePlan {
  CheckedFolder library;
  std::string source, target;
  std::optional<fileSnapshot> sourceSnapshot;
  std::string currentName, newName, requestedName;
  bool changed = false;
  std::vector<std::string> media;  // relative to the source, in byte order
};

// Checks a folder rename; the download check runs only for a changed name.
FileResult<LibraryContainerRenamePlan> prepareLibraryContainerRename(
    App* app, const LibraryContainerRenameRequest& request);
// The sorted media files below a folder; links and special files refuse it.
FileResult<std::vector<std::string>> inspectManagedLibraryContainer(const std::string& folder);
// Moves the cache entries of the folder to the new folder's keys; nothing
// changes unless every key can move. The bool says whether any entry moved.
FileResult<std::pair<LibraryMetadataCache, bool>> prepareLibraryContainerCacheMigration(
    const LibraryMetadataCache& cache, const LibraryContainerRenamePlan& plan);

using LibraryCacheWriter =
    std::function<FileResult<>(const LibraryMetadataCache&, const libraryMetadataCacheFileState&)>;
FileResult<LibraryContainerRenameResult> renameLibraryContainerWithCacheWriter(
    App& app, const LibraryContainerRenameRequest& request, const LibraryCacheWriter& writer);

LibraryContainerRenamePreview PreviewLibraryContainerRename(App& app, const Json& request);
FileResult<LibraryContainerRenameResult> RenameLibraryContainer(App& app, const Json& request);

}  // namespace kavrin
