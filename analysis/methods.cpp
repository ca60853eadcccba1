#include "analysis/analysis_runner.h"
#include "analysis/analysis_slot.h"
#include "analysis/channel_inventory.h"
#include "analysis/media_info_queries.h"
#include "analysis/playlist_analysis.h"
#include "core/app.h"
#include "core/bridge.h"

namespace kavrin {

// App keeps the analysis slot; made here, where its type is known.
AnalysisSlot& App::analysisSlot() {
  std::call_once(analysisSlot_.made, [this] { analysisSlot_.part = std::make_shared<AnalysisSlot>(); });
  return *analysisSlot_.part;
}

namespace {

// What the analysis's tool runs use of the application.
AnalysisToolRuns toolRuns(App& app) { return {app, app.seams(), app.analysisSlot()}; }

// The exported methods hand each step the parts of the application it uses.
std::expected<MediaInfo, Error> getMediaInfo(App& app, std::string_view link) {
  return GetMediaInfo(toolRuns(app), app, link);
}

std::expected<MediaInfo, Error> resolvePlaylistInfo(App& app, std::string_view link) {
  return ResolvePlaylistInfo(toolRuns(app), app, link);
}

std::expected<AvailableFormats, Error> getAvailableFormats(App& app, std::string_view link) {
  return GetAvailableFormats(toolRuns(app), link);
}

bool cancelAnalysis(App& app) { return CancelAnalysis(app.analysisSlot()); }

std::expected<ChannelInventory, Error> channelInventory(App& app, std::string_view folder) {
  return readChannelInventory(app, folder);
}

}  // namespace

void registerAnalysisMethods(BridgeTable& table) {
  table.add("GetMediaInfo", &getMediaInfo, {"link"}, BridgeCallKind::longRunning);
  table.add("ResolvePlaylistInfo", &resolvePlaylistInfo, {"link"}, BridgeCallKind::longRunning);
  table.add("GetAvailableFormats", &getAvailableFormats, {"link"}, BridgeCallKind::longRunning);
  table.add("ReadChannelInventory", &channelInventory, {"folder"});
  table.add("CancelAnalysis", &cancelAnalysis);
  table.addEvent<PlaylistAnalysisProgress>(kPlaylistAnalysisProgressEvent);
}

}  // namespace kavrin
