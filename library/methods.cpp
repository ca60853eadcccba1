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
  table.add("ListLibraryFiles", &ListLibraryFilesMethod, BridgeCallKind::longRunning);
  table.add("RefreshLibraryFiles", &RefreshLibraryFilesMethod, BridgeCallKind::longRunning);
  table.add("ReadDashboardThumbnails", &ReadDashboardThumbnails);
  table.add("OpenLibraryFile", &OpenLibraryFile);
  table.add("OpenPath", &OpenPath);
  table.add("ShowPathInFolder", &ShowPathInFolder);
  table.add("ShowItemInFolder", &ShowItemInFolder);
  table.add("PlayLibraryPlaylist", &PlayLibraryPlaylist);
  // The deletions wait for a running listing or rename to finish.
  table.add("DeleteLibraryFile", &DeleteLibraryFileMethod, BridgeCallKind::longRunning);
  table.add("DeleteLibraryPlaylist", &DeleteLibraryPlaylistMethod, BridgeCallKind::longRunning);
  table.add("PreviewLibraryFileRename", &PreviewLibraryFileRenameMethod, BridgeCallKind::longRunning);
  table.add("RenameLibraryFile", &RenameLibraryFileMethod, BridgeCallKind::longRunning);
  table.add("PreviewLibraryContainerRename", &PreviewLibraryContainerRenameMethod, BridgeCallKind::longRunning);
  table.add("RenameLibraryContainer", &RenameLibraryContainerMethod, BridgeCallKind::longRunning);
  // Runs ffmpeg, up to a minute.
  table.add("RepairMissingLibraryVideoThumbnails", &RepairMissingLibraryVideoThumbnailsMethod,
            BridgeCallKind::longRunning);
  table.addEvent<LibraryListingProgressEvent>(kLibraryListingProgressEvent);
}

}  // namespace kavrin
