#include "library/dashboard_thumbnails.h"
#include "library/library_listing.h"
#include "shell/bridge.h"

namespace kavrin {

void registerLibraryMethods(BridgeTable& table) {
  // The listings probe new and changed files with ffprobe, one after the
  // other, so they can take long.
  table.add("ListLibraryFiles", &ListLibraryFiles, BridgeCallKind::longRunning);
  table.add("RefreshLibraryFiles", &RefreshLibraryFiles, BridgeCallKind::longRunning);
  table.add("ReadDashboardThumbnails", &ReadDashboardThumbnails);
}

}  // namespace kavrin
