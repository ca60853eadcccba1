#include "analysis/analysis_runner.h"
#include "analysis/channel_inventory.h"
#include "analysis/media_info_queries.h"
#include "shell/bridge.h"

namespace kavrin {

void registerAnalysisMethods(BridgeTable& table) {
  table.add("GetMediaInfo", 1, [](App& app, const Json& args) -> BridgeAnswer {
    auto link = argString(args, 0);
    if (!link) return std::unexpected(link.error());
    auto info = GetMediaInfo(app, *link);
    if (!info) return std::unexpected(info.error());
    return toJson(*info);
  });
  table.add("ResolvePlaylistInfo", 1, [](App& app, const Json& args) -> BridgeAnswer {
    auto link = argString(args, 0);
    if (!link) return std::unexpected(link.error());
    auto info = ResolvePlaylistInfo(app, *link);
    if (!info) return std::unexpected(info.error());
    return toJson(*info);
  });
  table.add("GetAvailableFormats", 1, [](App& app, const Json& args) -> BridgeAnswer {
    auto link = argString(args, 0);
    if (!link) return std::unexpected(link.error());
    auto formats = GetAvailableFormats(app, *link);
    if (!formats) return std::unexpected(formats.error());
    Json out = *formats;
    return out;
  });
  table.add("ReadChannelInventory", 1, [](App& app, const Json& args) -> BridgeAnswer {
    auto folder = argString(args, 0);
    if (!folder) return std::unexpected(folder.error());
    auto inventory = readChannelInventory(&app, *folder);
    if (!inventory) return std::unexpected(inventory.error());
    return toJson(*inventory);
  });
  table.add("CancelAnalysis", 0, [](App& app, const Json&) -> BridgeAnswer { return Json(CancelAnalysis(app)); });
}

}  // namespace kavrin
