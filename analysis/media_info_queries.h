#pragma once

// The analysis entries of the page: a pasted link into a MediaInfo (a single
// item, a playlist, a channel, a broadcaster collection, or a fallback that
// carries a source error or an unsupported reason), a playlist link into a
// playlist MediaInfo, and one item's quality offer. Every failure travels
// inside the result; the calls fail only for a cancelled analysis (and
// ResolvePlaylistInfo for a link without a playlist).

#include <expected>
#include <string>
#include <string_view>

#include "analysis/analysis_runner.h"
#include "analysis/result_records.h"
#include "base/app_services.h"
#include "base/error.h"
#include "media/payload_checks.h"
#include "media/quality_labels.h"

namespace kavrin {

inline constexpr std::string_view kAnalysisCanceledMessage = "Analyse abgebrochen.";
inline constexpr std::string_view kNoPlaylistMessage = "Keine Playlist erkannt";
inline constexpr std::string_view kOnlyDRMFormatsDetail = "yt-dlp meldet ausschließlich DRM-geschützte Formate.";
inline constexpr std::string_view kDRMWithoutQualityDetail =
    "yt-dlp meldet DRM-geschützte Formate, aber keine nutzbare Medienqualität.";
inline constexpr std::string_view kNoUsableFormatsDetail = "yt-dlp lieferte keine nutzbaren Medienformate.";
inline constexpr std::string_view kPlaylistUnresolvedDetail = "Playlist konnte nicht vollständig aufgelöst werden.";

// Each runs as one analysis in flight in the runs' slot; the playlist
// progress events go to `events`.
std::expected<MediaInfo, Error> GetMediaInfo(const AnalysisToolRuns& runs, const EventEmitter& events,
                                             std::string_view link);
std::expected<MediaInfo, Error> ResolvePlaylistInfo(const AnalysisToolRuns& runs, const EventEmitter& events,
                                                    std::string_view link);
std::expected<AvailableFormats, Error> GetAvailableFormats(const AnalysisToolRuns& runs, std::string_view link);

// The offer for a blank link: video best, 1080p, 720p, 480p, 360p; audio
// best, 320K, 192K, 128K.
AvailableFormats defaultAvailableFormats();

}  // namespace kavrin
