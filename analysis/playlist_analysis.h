#pragma once

// A playlist of the video platform read with yt-dlp into a playlist
// MediaInfo: the flat JSON listing, the printed title and the streamed
// listing that tells the page through "playlist-analysis-progress" how many
// entries it found so far. Every run occupies the analysis slot and is
// bound to the analysis's token (`parent`), so CancelAnalysis stops it; it
// reports failure as finding nothing. A link that linkMayReachTool refuses
// starts no child.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/analysis_runner.h"
#include "analysis/result_records.h"
#include "base/app_services.h"
#include "base/cancel_token.h"
#include "base/json.h"
#include "base/wire_record.h"
#include "media/analysis_payload.h"

namespace kavrin {

inline constexpr std::string_view kPlaylistAnalysisProgressEvent = "playlist-analysis-progress";

// "1 Eintrag erkannt", "%d Einträge erkannt".
std::string playlistAnalysisProgressText(std::int64_t count);
struct PlaylistAnalysisProgress {
  std::int64_t count = 0;
  std::string text;  // left out when empty
};
template <>
struct WireRecord<PlaylistAnalysisProgress> {
  static constexpr std::string_view name = "PlaylistAnalysisProgressEvent";
  static constexpr std::string_view about = "A playlist analysis reading its entries: `count` read so far.";
  static constexpr WireErrors errors{"Ungültiger Analysefortschritt"};
  static constexpr auto fields = std::tuple{
      wire::field("count", &PlaylistAnalysisProgress::count),
      wire::omitEmpty("text", &PlaylistAnalysisProgress::text),
  };
};
// {"count": n, "text": ...}
Json playlistAnalysisProgressPayload(std::int64_t count);
// Sends the event (only when something listens and the count is above 0).
void emitPlaylistAnalysisProgress(const EventEmitter& events, std::int64_t count);

// yt-dlp's flat JSON listing of a link through the analysis runner: the
// run's outcome, with the joined output in `output`. A link that
// linkMayReachTool refuses fails with kInvalidLinkMessage. Also the channel
// listing.
std::expected<ToolOutput, Error> runFlatPlaylistProbe(const AnalysisToolRuns& runs, const std::string& executable,
                                                      std::string_view link, std::string& output,
                                                      const CancelToken& parent = {});

// The flat listing of the link's canonical link parsed as a payload.
std::optional<mediaProbePayload> probePlaylistPayload(const AnalysisToolRuns& runs, std::string_view link,
                                                      const CancelToken& parent = {});

// The playlist's title by yt-dlp's print templates; nullopt when none.
std::optional<std::string> probePlaylistTitle(const AnalysisToolRuns& runs, std::string_view link,
                                              const CancelToken& parent = {});

// One streamed listing line's entry at a position (from 1); no playlist
// count of its own unless the line names one.
PlaylistEntry streamedPlaylistEntry(const mediaProbePayload& payload, std::int64_t position);

// The streamed listing: entries in listing order, one progress event per
// entry to `events`; nullopt after a cancellation, the 120 s limit, an
// output line over the line limit, or when no entry was read.
std::optional<std::vector<PlaylistEntry>> probePlaylistEntries(const AnalysisToolRuns& runs, const EventEmitter& events,
                                                               std::string_view link, const CancelToken& parent = {});

// The playlist MediaInfo of a playlist link, its progress events sent to
// `events`; nullopt when no entries could be read or the analysis was
// cancelled.
std::optional<MediaInfo> resolvePlaylistMediaInfo(const AnalysisToolRuns& runs, const EventEmitter& events,
                                                  std::string_view link, const CancelToken& parent = {});

}  // namespace kavrin
