#include "library/container_rename.h"
#include "library/dashboard_thumbnails.h"
#include "library/file_rename.h"
#include "library/library_delete.h"
#include "library/library_listing.h"
#include "library/library_open.h"
#include "library/thumbnail_repair.h"
#include "shell/bridge.h"

namespace kavrin {

void registerLibraryMethods(BridgeTable& table) {
  // The listings probe new and changed files with ffprobe, several at once,
  // and report their progress as they go; they can still take long.
  table.add("ListLibraryFiles", &ListLibraryFiles, BridgeCallKind::longRunning);
  table.add("RefreshLibraryFiles", &RefreshLibraryFiles, BridgeCallKind::longRunning);
  table.add("ReadDashboardThumbnails", &ReadDashboardThumbnails);
  table.add("OpenLibraryFile", &OpenLibraryFile);
  table.add("OpenPath", &OpenPath);
  table.add("ShowPathInFolder", &ShowPathInFolder);
  table.add("ShowItemInFolder", &ShowItemInFolder);
  table.add("PlayLibraryPlaylist", &PlayLibraryPlaylist);
  // The deletions wait for a running listing or rename to finish.
  table.add("DeleteLibraryFile", &DeleteLibraryFile, BridgeCallKind::longRunning);
  table.add("DeleteLibraryPlaylist", &DeleteLibraryPlaylist, BridgeCallKind::longRunning);
  table.add("PreviewLibraryFileRename", &PreviewLibraryFileRename, BridgeCallKind::longRunning);
  table.add("RenameLibraryFile", &RenameLibraryFile, BridgeCallKind::longRunning);
  table.add("PreviewLibraryContainerRename", &PreviewLibraryContainerRename, BridgeCallKind::longRunning);
  table.add("RenameLibraryContainer", &RenameLibraryContainer, BridgeCallKind::longRunning);
  // Runs ffmpeg, up to a minute.
  table.add("RepairMissingLibraryVideoThumbnails", &RepairMissingLibraryVideoThumbnails, BridgeCallKind::longRunning);
  table.addEvent<LibraryListingProgressEvent>(kLibraryListingProgressEvent);
}

}  // namespace kavrin
