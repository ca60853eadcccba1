/*
 * Declares the data and the entry points for renaming one playlist or collection folder that lies
 * directly inside the library. A request is checked into a plan, which holds the old and new
 * folder paths and the media files found below the source. The cache migration reads that plan to
 * move cached metadata along with the folder. Callers either ask for a preview, which reports a
 * refusal in its own fields, or run the rename, which returns a result or an error. The WireRecord
 * specializations tie the members of the request, preview and result types to their JSON keys.
 */
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/wire_record.h"
#include "library/file_identity.h"
#include "library/metadata_cache.h"
#include "library/metadata_cache_checked.h"
#include "library/rename_preview.h"
#include "platform/files/file_error.h"

namespace kavrin {

// A forward declaration is enough because the lock is passed only by pointer or reference here.
class LibraryLock;

// Shown to the user word for word. The tests compare the full German text in both the preview and
// the rename error, so a new wording has to change there too.
inline constexpr const char* kLibraryContainerNameMissingText =
    "Bitte gib einen Namen für die Playlist oder Sammlung ein.";
inline constexpr const char* kLibraryContainerExistsText =
    "Eine Playlist oder Sammlung mit diesem Namen ist bereits vorhanden.";

struct LibraryContainerRenameRequest {
  std::string path, libraryRoot, newName;
};
template <>
struct WireRecord<LibraryContainerRenameRequest> {
  static constexpr std::string_view name = "LibraryContainerRenameRequest";
  static constexpr std::string_view about =
      "A playlist or collection folder directly inside the library and its new name.";
  static constexpr WireErrors errors{"Ungültige Umbenennung"};
  static constexpr auto fields = std::tuple{
      wire::field("path", &LibraryContainerRenameRequest::path),
      wire::field("libraryRoot", &LibraryContainerRenameRequest::libraryRoot),
      wire::field("newName", &LibraryContainerRenameRequest::newName),
  };
};

// A playlist or collection folder's rename preview: the shared fields.
struct LibraryContainerRenamePreview : RenamePreview {};
template <>
struct WireRecord<LibraryContainerRenamePreview> {
  static constexpr std::string_view name = "LibraryContainerRenamePreview";
  static constexpr WireErrors errors{"Ungültige Umbenennung"};
  // The members are inherited, so these pointers have the type of RenamePreview members, and
  // wire::field and wire::omitEmpty must accept a pointer to a base member. The three flags are
  // plain fields, while a reader must expect the text keys to be absent.
  static constexpr auto fields = std::tuple{
      wire::field("valid", &LibraryContainerRenamePreview::valid),
      wire::field("changed", &LibraryContainerRenamePreview::changed),
      wire::field("sanitized", &LibraryContainerRenamePreview::sanitized),
      wire::omitEmpty("currentName", &LibraryContainerRenamePreview::currentName),
      wire::omitEmpty("newName", &LibraryContainerRenamePreview::newName),
      wire::omitEmpty("targetPath", &LibraryContainerRenamePreview::targetPath),
      wire::omitEmpty("message", &LibraryContainerRenamePreview::message),
      wire::omitEmpty("details", &LibraryContainerRenamePreview::details),
  };
};
inline Json toJson(const LibraryContainerRenamePreview& preview) { return recordToJson(preview); }

struct LibraryContainerRenameEntryResult {
  std::string oldPath, newPath, thumbnailPath, album, series;
};
// An unchanged name is a success too: changed is false, yet entries still lists the folder's media
// files.
struct LibraryContainerRenameResult {
  bool changed = false;
  std::string oldPath, newPath, name, title;
  std::vector<LibraryContainerRenameEntryResult> entries;
};
// Must stay ahead of the first use that would instantiate WireRecord for this type. The containing
// result below holds a vector of these entries, and its toJson needs both specializations.
template <>
struct WireRecord<LibraryContainerRenameEntryResult> {
  static constexpr std::string_view name = "LibraryContainerRenameEntryResult";
  static constexpr WireErrors errors{"Ungültige Umbenennung"};
  static constexpr auto fields = std::tuple{
      wire::field("oldPath", &LibraryContainerRenameEntryResult::oldPath),
      wire::field("newPath", &LibraryContainerRenameEntryResult::newPath),
      wire::omitEmpty("thumbnailPath", &LibraryContainerRenameEntryResult::thumbnailPath),
      wire::omitEmpty("album", &LibraryContainerRenameEntryResult::album),
      wire::omitEmpty("series", &LibraryContainerRenameEntryResult::series),
  };
};
template <>
struct WireRecord<LibraryContainerRenameResult> {
  static constexpr std::string_view name = "LibraryContainerRenameResult";
  static constexpr WireErrors errors{"Ungültige Umbenennung"};
  static constexpr auto fields = std::tuple{
      wire::field("changed", &LibraryContainerRenameResult::changed),
      wire::field("oldPath", &LibraryContainerRenameResult::oldPath),
      wire::field("newPath", &LibraryContainerRenameResult::newPath),
      wire::field("name", &LibraryContainerRenameResult::name),
      wire::field("title", &LibraryContainerRenameResult::title),
      wire::field("entries", &LibraryContainerRenameResult::entries),
  };
};
inline Json toJson(const LibraryContainerRenameResult& result) { return recordToJson(result); }

struct LibraryContainerRenamePlan {
  CheckedFolder library;
  std::string source, target;
  std::optional<fileSnapshot> sourceSnapshot;
  std::string currentName, newName, requestedName;
  bool changed = false;
  // One relative name serves both sides of the move. With "Mix" holding A.mp3 and CD2/B.mp4, the
  // order is "A.mp3", "CD2/B.mp4", since 'A' sorts before 'C', and the result entries follow it.
  std::vector<std::string> media;  // relative to the source, in byte order
};

// Checks a folder rename; the download check runs only for a changed name.
FileResult<LibraryContainerRenamePlan> prepareLibraryContainerRename(const LibraryLock* lock,
                                                                     const LibraryContainerRenameRequest& request);
// The sorted media files below a folder; links and special files refuse it.
FileResult<std::vector<std::string>> inspectManagedLibraryContainer(const std::string& folder);
// Moves the cache entries of the folder to the new folder's keys; nothing
// changes unless every key can move. The bool says whether any entry moved.
FileResult<std::pair<LibraryMetadataCache, bool>> prepareLibraryContainerCacheMigration(
    const LibraryMetadataCache& cache, const LibraryContainerRenamePlan& plan);

using LibraryCacheWriter =
    std::function<FileResult<>(const LibraryMetadataCache&, const libraryMetadataCacheFileState&)>;
// Takes the step that stores the migrated cache as a parameter, so a caller can make it fail. An
// error from the writer fails the whole rename, and the folder goes back to its old name.
FileResult<LibraryContainerRenameResult> renameLibraryContainerWithCacheWriter(
    LibraryLock& library, const LibraryContainerRenameRequest& request, const LibraryCacheWriter& writer);

// There is no error channel: a refusal arrives as valid == false with the text in message, the
// same text the rename returns as its error.
LibraryContainerRenamePreview PreviewLibraryContainerRename(LibraryLock& library,
                                                            const LibraryContainerRenameRequest& request);
FileResult<LibraryContainerRenameResult> RenameLibraryContainer(LibraryLock& library,
                                                                const LibraryContainerRenameRequest& request);

}  // namespace kavrin
