#include "library/container_rename.h"
#include "library/dashboard_thumbnails.h"
#include "library/file_rename.h"
#include "library/library_delete.h"
#include "library/library_listing.h"
#include "library/library_open.h"
#include "library/thumbnail_repair.h"
#include "shell/app.h"
#include "shell/bridge.h"

namespace kavrin {

namespace {

// The exported methods hand each step the parts of the application it uses.
LibraryListingHost listingHost(App& app) { return {app, app, app.shellLife.token()}; }

std::expected<std::vector<LibraryFileEntry>, Error> ListLibraryFilesMethod(App& app, std::string_view root) {
  return listLibraryFilesForPage(listingHost(app), app, root, false);
}

std::expected<std::vector<LibraryFileEntry>, Error> RefreshLibraryFilesMethod(App& app, std::string_view root) {
  return listLibraryFilesForPage(listingHost(app), app, root, true);
}

FileResult<> DeleteLibraryFileMethod(App& app, std::string_view path) { return DeleteLibraryFile(app, path); }

FileResult<> DeleteLibraryPlaylistMethod(App& app, const std::vector<std::string>& paths, std::string_view folder,
                                         std::string_view root) {
  return DeleteLibraryPlaylist(app, paths, folder, root);
}

LibraryFileRenamePreview PreviewLibraryFileRenameMethod(App& app, const LibraryFileRenameRequest& request) {
  return PreviewLibraryFileRename(app, request);
}

FileResult<LibraryFileRenameResult> RenameLibraryFileMethod(App& app, const LibraryFileRenameRequest& request) {
  return RenameLibraryFile(app, request);
}

LibraryContainerRenamePreview PreviewLibraryContainerRenameMethod(App& app,
                                                                  const LibraryContainerRenameRequest& request) {
  return PreviewLibraryContainerRename(app, request);
}

FileResult<LibraryContainerRenameResult> RenameLibraryContainerMethod(App& app,
                                                                      const LibraryContainerRenameRequest& request) {
  return RenameLibraryContainer(app, request);
}

FileResult<LibraryThumbnailRepairResult> RepairMissingLibraryVideoThumbnailsMethod(App& app, std::string_view root) {
  return RepairMissingLibraryVideoThumbnails(app, app, root);
}

}  // namespace

void registerLibraryMethods(BridgeTable& table) {
  // The listings probe new and changed files with ffprobe, several at once,
  // and report their progress as they go; they can still take long.
  table.add("ListLibraryFiles", &ListLibraryFilesMethod, {"root"}, BridgeCallKind::longRunning);
  table.add("RefreshLibraryFiles", &RefreshLibraryFilesMethod, {"root"}, BridgeCallKind::longRunning);
  table.add("ReadDashboardThumbnails", &ReadDashboardThumbnails, {"root", "mediaPaths"});
  table.add("OpenLibraryFile", &OpenLibraryFile, {"path"});
  table.add("OpenPath", &OpenPath, {"path"});
  table.add("ShowPathInFolder", &ShowPathInFolder, {"path"});
  table.add("ShowItemInFolder", &ShowItemInFolder, {"path"});
  table.add("PlayLibraryPlaylist", &PlayLibraryPlaylist, {"paths", "name"});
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
