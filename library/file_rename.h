#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/wire_record.h"
#include "library/file_identity.h"
#include "library/no_replace_moves.h"
#include "library/rename_preview.h"
#include "platform/files/file_error.h"

namespace kavrin {

class LibraryLock;

struct LibraryFileRenameRequest {
  std::string path;
  std::string libraryRoot;
  std::string newBaseName;
};
template <>
struct WireRecord<LibraryFileRenameRequest> {
  static constexpr std::string_view name = "LibraryFileRenameRequest";
  static constexpr std::string_view about = "A media file's new name, typed without (or with) its extension.";
  static constexpr WireErrors errors{"Ungültige Umbenennung"};
  static constexpr auto fields = std::tuple{
      wire::field("path", &LibraryFileRenameRequest::path),
      wire::field("libraryRoot", &LibraryFileRenameRequest::libraryRoot),
      wire::field("newBaseName", &LibraryFileRenameRequest::newBaseName),
  };
};

// A media file's rename preview: the shared fields with the base names
// (without the extension) beside the names.
struct LibraryFileRenamePreview : RenamePreview {
  std::string currentBaseName, newBaseName;
};
template <>
struct WireRecord<LibraryFileRenamePreview> {
  static constexpr std::string_view name = "LibraryFileRenamePreview";
  static constexpr std::string_view about = "Refusals come in `message` with `valid` false.";
  static constexpr WireErrors errors{"Ungültige Umbenennung"};
  static constexpr auto fields = std::tuple{
      wire::field("valid", &LibraryFileRenamePreview::valid),
      wire::field("changed", &LibraryFileRenamePreview::changed),
      wire::field("sanitized", &LibraryFileRenamePreview::sanitized),
      wire::omitEmpty("currentName", &LibraryFileRenamePreview::currentName),
      wire::omitEmpty("currentBaseName", &LibraryFileRenamePreview::currentBaseName),
      wire::omitEmpty("newName", &LibraryFileRenamePreview::newName),
      wire::omitEmpty("newBaseName", &LibraryFileRenamePreview::newBaseName),
      wire::omitEmpty("targetPath", &LibraryFileRenamePreview::targetPath),
      wire::omitEmpty("message", &LibraryFileRenamePreview::message),
      wire::omitEmpty("details", &LibraryFileRenamePreview::details),
  };
};
inline Json toJson(const LibraryFileRenamePreview& preview) { return recordToJson(preview); }

struct LibraryFileRenameResult {
  bool changed = false;
  std::string oldPath, newPath, name, baseName, thumbnailPath;
};
template <>
struct WireRecord<LibraryFileRenameResult> {
  static constexpr std::string_view name = "LibraryFileRenameResult";
  static constexpr WireErrors errors{"Ungültige Umbenennung"};
  static constexpr auto fields = std::tuple{
      wire::field("changed", &LibraryFileRenameResult::changed),
      wire::field("oldPath", &LibraryFileRenameResult::oldPath),
      wire::field("newPath", &LibraryFileRenameResult::newPath),
      wire::field("name", &LibraryFileRenameResult::name),
      wire::field("baseName", &LibraryFileRenameResult::baseName),
      wire::omitEmpty("thumbnailPath", &LibraryFileRenameResult::thumbnailPath),
  };
};
inline Json toJson(const LibraryFileRenameResult& result) { return recordToJson(result); }

// Everything a file rename checked, all paths canonical.
struct LibraryFileRenamePlan {
  std::string root, source, target;
  std::optional<fileSnapshot> sourceSnapshot;
  CheckedFolder mediaFolder;
  std::string currentName, currentBaseName, newName, newBaseName, requestedBaseName;
  bool changed = false;
  std::string thumbnail, newThumbnail;
  std::optional<fileSnapshot> thumbnailSnapshot;
  CheckedFolder thumbnailFolder;
  bool thumbnailShared = false;
};

FileResult<LibraryFileRenamePlan> prepareLibraryFileRename(const LibraryFileRenameRequest& request);
// Free when it is the same path, nothing is there, or it is the source's own
// entry in other letter case; else the taken-name error.
FileResult<> ensureLibraryRenameTargetAvailable(const std::string& source, const std::string& target,
                                                const std::optional<fileSnapshot>& sourceSnapshot);
bool renameTargetIsSource(const std::string& source, const std::string& target,
                          const std::optional<fileSnapshot>& sourceSnapshot);
// Whether another media file of the folder uses the same thumbnail file;
// true whenever that cannot be ruled out.
bool hasRemainingMediaSharingThumbnail(const std::string& mediaFolder,
                                       const std::optional<fileSnapshot>& thumbnailSnapshot,
                                       std::string_view excludedPath);
// Carries the cache entry of the old path over to the new one (best effort).
void migrateLibraryMetadataCacheForRename(const std::string& oldPath, const std::string& newPath,
                                          const std::string& newThumbnail);

// The rename with the volume calls open to tests.
FileResult<LibraryFileRenameResult> renameLibraryFile(LibraryLock& library, const LibraryFileRenameRequest& request,
                                                      const VolumeOps& ops);

LibraryFileRenamePreview PreviewLibraryFileRename(LibraryLock& library, const LibraryFileRenameRequest& request);
FileResult<LibraryFileRenameResult> RenameLibraryFile(LibraryLock& library, const LibraryFileRenameRequest& request);

}  // namespace kavrin
