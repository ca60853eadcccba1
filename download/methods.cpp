#include "download/filename_preview.h"
#include "shell/bridge.h"

namespace kavrin {

void registerDownloadMethods(BridgeTable& table) {
  table.add("PreviewDownloadFilename", &PreviewDownloadFilename);
}

}  // namespace kavrin
