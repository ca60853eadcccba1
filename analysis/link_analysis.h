#pragma once

// The first step of every link analysis: yt-dlp run on a link through the
// analysis runner (90 s, output joined, inside the cancellable slot), its
// outcome turned into an analysis payload or a classified source error. Also the
// format listing that finds DRM behind an empty video-platform result and the
// printed live-status probe.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/analysis_runner.h"
#include "base/cancel_token.h"
#include "media/analysis_payload.h"
#include "media/source_errors.h"

namespace kavrin {

// Usable implies no source error. Not usable without a source error means
// there is nothing to report: a cancellation, a blank link, or a link that
// classifyDirectURLInput refuses (the caller reports that itself).
//
// Every run is bound to `parent`, the token of the analysis (or job) it
// works for: once that has ended, no further yt-dlp run starts and the run
// answers as cancelled. A link that linkMayReachTool refuses starts no child
// at all, not even the tool's version check.
struct LinkAnalysisResult {
  mediaProbePayload payload;  // empty unless usable
  bool usable = false;
  std::optional<SourceErrorInfo> sourceError;
  // The run failed because the source itself did not answer (an HTTP error
  // status, a failed name lookup, a refused connection): another run of the
  // link cannot find a live stream there either.
  bool sourceUnreachable = false;
  // The source error says DRM because the payload lists only DRM-protected
  // formats (not because the tool said so): its details are the payload,
  // which a download job replaces by its own sentence.
  bool drmOnlyFormats = false;
};

// Whether the payload probe lists a playlist flat: for a link of no known
// provider (a podcast feed, a page that links several videos) outside
// single-item mode. yt-dlp then resolves none of the playlist's entries,
// which would cost one request each, one after another; what the listing
// gives (titles, links, durations where the source names them) is what the
// page shows, and each entry's media is read when it is downloaded. A
// single item comes out the same either way, since the tool only leaves a
// playlist's entries unresolved. The known providers keep the detailed
// payload that the collection recovery reads.
bool payloadProbeListsFlat(std::string_view link, bool singleOnly);

// The three command lines (the link is used as given; callers trim it).
std::vector<std::string> linkAnalysisArgs(std::string_view link, bool singleOnly,
                                          const std::vector<std::string>& runtimeArgs);
std::vector<std::string> formatListingProbeArgs(std::string_view link, const std::vector<std::string>& runtimeArgs);
std::vector<std::string> printedLiveProbeArgs(std::string_view link, const std::vector<std::string>& runtimeArgs);

// The payload probe. Not in single-item mode, an incomplete broadcaster
// collection is completed (or refused) by the collection recovery.
LinkAnalysisResult probeMediaPayloadDetailed(const AnalysisToolRuns& runs, std::string_view link, bool singleOnly,
                                             const CancelToken& parent = {});

// yt-dlp's format listing of a video-platform link: the source error it
// names (DRM, bot check, ...), or none.
std::optional<SourceErrorInfo> probeYouTubeFormatListingForDRM(const AnalysisToolRuns& runs, std::string_view link,
                                                               const CancelToken& parent = {});

// Whether yt-dlp prints a live, post-live or upcoming status for the link.
bool probePrintedUnsupportedLive(const AnalysisToolRuns& runs, std::string_view link, const CancelToken& parent = {});

// The printed probe's decision on its output alone.
bool printedOutputIndicatesUnsupportedLive(std::string_view output);

// Live by the payload, else by the printed probe (not run when the payload
// probe found the source unreachable).
bool sourceIsUnsupportedLive(const AnalysisToolRuns& runs, std::string_view link, bool singleOnly,
                             const CancelToken& parent = {});

}  // namespace kavrin
