#pragma once

// A channel link of the video platform analysed into a MediaInfo whose
// entries are the channel's videos (live and upcoming ones left out).
//
// GetMediaInfo and ResolvePlaylistInfo hand every link for which
// youtubeChannelVideosURL (media/channel_links.h) gives a videos link to
// resolveYouTubeChannel with that videos link, and give its result and
// error unchanged.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "analysis/analysis_runner.h"
#include "analysis/result_records.h"
#include "base/cancel_token.h"
#include "base/error.h"

namespace kavrin {

inline constexpr std::string_view kChannelListIncomplete = "Unvollständige Kanalliste";
inline constexpr std::string_view kChannelEntryWithoutID = "Kanaleintrag ohne eindeutige Video-ID";

// The channel MediaInfo of a listing run: `output` is the flat JSON
// listing's joined output, `runError` the run's error (none when it exited
// with 0). Every failure is a MediaInfo carrying a source error
// (YOUTUBE_CHANNEL_NO_VIDEOS, COLLECTION_INCOMPLETE or the classified
// failure); never fails.
MediaInfo youtubeChannelResult(std::string_view videosLink, std::string_view output,
                               const std::optional<std::string>& runError);

// Lists the channel with yt-dlp's flat JSON listing through the analysis
// runner, bound to the analysis's token (so CancelAnalysis stops it), and
// builds the result above. A missing yt-dlp is a COMPONENT_UNAVAILABLE
// result. Fails only with "Analyse abgebrochen." when the analysis was
// cancelled.
std::expected<MediaInfo, Error> resolveYouTubeChannel(const AnalysisToolRuns& runs, std::string_view videosLink,
                                                      const CancelToken& parent = {});

}  // namespace kavrin
