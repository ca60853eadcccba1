#include "analysis/analysis_runner.h"
#include "analysis/channel_inventory.h"
#include "analysis/media_info_queries.h"
#include "analysis/playlist_probes.h"
#include "shell/bridge.h"

namespace kavrin {

namespace {

std::expected<ChannelInventory, Error> channelInventory(App& app, std::string_view folder) {
  return readChannelInventory(&app, folder);
}

}  // namespace

void registerAnalysisMethods(BridgeTable& table) {
  table.add("GetMediaInfo", &GetMediaInfo, BridgeCallKind::longRunning);
  table.add("ResolvePlaylistInfo", &ResolvePlaylistInfo, BridgeCallKind::longRunning);
  table.add("GetAvailableFormats", &GetAvailableFormats, BridgeCallKind::longRunning);
  table.add("ReadChannelInventory", &channelInventory);
  table.add("CancelAnalysis", &CancelAnalysis);
  table.addEvent<PlaylistAnalysisProgress>(kPlaylistAnalysisProgressEvent);
}

}  // namespace kavrin
