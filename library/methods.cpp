#include "library/container_rename.h"
#include "library/dashboard_thumbnails.h"
#include "library/file_rename.h"
#include "library/library_delete.h"
#include "library/library_folder_guard.h"
#include "library/library_listing.h"
#include "library/library_open.h"
#include "library/thumbnail_repair.h"
#include "shell/app.h"
#include "shell/bridge.h"

namespace kavrin {

namespace {

// The exported methods hand each step the parts of the application it uses.
LibraryListingHost listingHost(App& app) { return {app, app, app.shellLife.token()}; }

// Every listing the page asks for names its library folder; the calls below
// act only inside the folder it named last, whatever paths they are given.
std::expected<std::vector<LibraryFileEntry>, Error> ListLibraryFilesMethod(App& app, std::string_view root) {
  recordListedLibraryFolder(app, root);
  return listLibraryFilesForPage(listingHost(app), app, root, false);
}

std::expected<std::vector<LibraryFileEntry>, Error> RefreshLibraryFilesMethod(App& app, std::string_view root) {
  recordListedLibraryFolder(app, root);
  return listLibraryFilesForPage(listingHost(app), app, root, true);
}

FileResult<> DeleteLibraryFileMethod(App& app, std::string_view path) {
  if (auto inside = ensureInsideLibraryFolder(app, path); !inside) return inside;
  return DeleteLibraryFile(app, path);
}

FileResult<> DeleteLibraryPlaylistMethod(App& app, const std::vector<std::string>& paths, std::string_view folder,
                                         std::string_view root) {
  if (auto inside = ensureLibraryFolderArgument(app, root); !inside) return inside;
  if (auto inside = ensureInsideLibraryFolder(app, folder); !inside) return inside;
  if (auto inside = ensureInsideLibraryFolder(app, paths); !inside) return inside;
  return DeleteLibraryPlaylist(app, paths, folder, root);
}

template <typename Request>
FileResult<> ensureRenameInsideLibraryFolder(const App& app, const Request& request) {
  if (auto inside = ensureLibraryFolderArgument(app, request.libraryRoot); !inside) return inside;
  return ensureInsideLibraryFolder(app, request.path);
}

LibraryFileRenamePreview PreviewLibraryFileRenameMethod(App& app, const LibraryFileRenameRequest& request) {
  if (auto inside = ensureRenameInsideLibraryFolder(app, request); !inside) {
    return LibraryFileRenamePreview{.message = inside.error().message()};
  }
  return PreviewLibraryFileRename(app, request);
}

FileResult<LibraryFileRenameResult> RenameLibraryFileMethod(App& app, const LibraryFileRenameRequest& request) {
  if (auto inside = ensureRenameInsideLibraryFolder(app, request); !inside) return std::unexpected(inside.error());
  return RenameLibraryFile(app, request);
}

LibraryContainerRenamePreview PreviewLibraryContainerRenameMethod(App& app,
                                                                  const LibraryContainerRenameRequest& request) {
  if (auto inside = ensureRenameInsideLibraryFolder(app, request); !inside) {
    return LibraryContainerRenamePreview{.message = inside.error().message()};
  }
  return PreviewLibraryContainerRename(app, request);
}

FileResult<LibraryContainerRenameResult> RenameLibraryContainerMethod(App& app,
                                                                      const LibraryContainerRenameRequest& request) {
  if (auto inside = ensureRenameInsideLibraryFolder(app, request); !inside) return std::unexpected(inside.error());
  return RenameLibraryContainer(app, request);
}

FileResult<LibraryThumbnailRepairResult> RepairMissingLibraryVideoThumbnailsMethod(App& app, std::string_view root) {
  if (auto inside = ensureLibraryFolderArgument(app, root); !inside) return std::unexpected(inside.error());
  return RepairMissingLibraryVideoThumbnails(app, app, root);
}

// Opening, revealing and playing take the paths of listed items; OpenPath
// stays open to any folder (the queue opens download folders with it).
FileResult<> OpenLibraryFileMethod(App& app, std::string_view path) {
  if (auto inside = ensureInsideLibraryFolder(app, path); !inside) return inside;
  return OpenLibraryFile(path);
}

FileResult<> ShowItemInFolderMethod(App& app, std::string_view path) {
  if (auto inside = ensureInsideLibraryFolder(app, path); !inside) return inside;
  return ShowItemInFolder(path);
}

FileResult<> ShowPathInFolderMethod(App& app, std::string_view path) {
  if (auto inside = ensureInsideLibraryFolder(app, path); !inside) return inside;
  return ShowPathInFolder(path);
}

FileResult<PlaylistPlayback> PlayLibraryPlaylistMethod(App& app, const std::vector<std::string>& paths,
                                                       std::string_view name) {
  if (auto inside = ensureInsideLibraryFolder(app, paths); !inside) return std::unexpected(inside.error());
  return PlayLibraryPlaylist(paths, name);
}

}  // namespace

void registerLibraryMethods(BridgeTable& table) {
  // The listings probe new and changed files with ffprobe, several at once,
  // and report their progress as they go; they can still take long.
  table.add("ListLibraryFiles", &ListLibraryFilesMethod, {"root"}, BridgeCallKind::longRunning);
  table.add("RefreshLibraryFiles", &RefreshLibraryFilesMethod, {"root"}, BridgeCallKind::longRunning);
  table.add("ReadDashboardThumbnails", &ReadDashboardThumbnails, {"root", "mediaPaths"});
  table.add("OpenLibraryFile", &OpenLibraryFileMethod, {"path"});
  table.add("OpenPath", &OpenPath, {"path"});
  table.add("ShowPathInFolder", &ShowPathInFolderMethod, {"path"});
  table.add("ShowItemInFolder", &ShowItemInFolderMethod, {"path"});
  table.add("PlayLibraryPlaylist", &PlayLibraryPlaylistMethod, {"paths", "name"});
  // The deletions wait for a running listing or rename to finish.
  table.add("DeleteLibraryFile", &DeleteLibraryFileMethod, {"path"}, BridgeCallKind::longRunning);
  table.add("DeleteLibraryPlaylist", &DeleteLibraryPlaylistMethod, {"paths", "playlistFolder", "libraryRoot"},
            BridgeCallKind::longRunning);
  table.add("PreviewLibraryFileRename", &PreviewLibraryFileRenameMethod, {"request"}, BridgeCallKind::longRunning);
  table.add("RenameLibraryFile", &RenameLibraryFileMethod, {"request"}, BridgeCallKind::longRunning);
  table.add("PreviewLibraryContainerRename", &PreviewLibraryContainerRenameMethod, {"request"},
            BridgeCallKind::longRunning);
  table.add("RenameLibraryContainer", &RenameLibraryContainerMethod, {"request"}, BridgeCallKind::longRunning);
  // Runs ffmpeg, up to a minute.
  table.add("RepairMissingLibraryVideoThumbnails", &RepairMissingLibraryVideoThumbnailsMethod, {"root"},
            BridgeCallKind::longRunning);
  table.addEvent<LibraryListingProgressEvent>(kLibraryListingProgressEvent);
}

}  // namespace kavrin
