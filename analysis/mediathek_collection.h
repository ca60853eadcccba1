#pragma once

// Broadcaster collections that yt-dlp cannot list (an ARD "sammlung", an ORF
// "sendereihe"), read from the broadcasters' own services into a playlist
// MediaInfo.
//
// Entry for the analysis (GetMediaInfo): after its own yt-dlp probe failed
// with anything but COLLECTION_INCOMPLETE, call
// tryResolveKnownMediathekCollection once. With `handled` false the link is
// no known collection and the analysis goes on as before; with `handled`
// true the answer is the collection (no error) or the failure (error set;
// `canceled` marks a cancellation, which the analysis reports as
// "Analyse abgebrochen.").

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/analysis_slot.h"
#include "analysis/mediathek_records.h"
#include "analysis/result_records.h"
#include "base/cancel_token.h"
#include "base/test_seams.h"
#include "media/analysis_payload.h"
#include "media/quality_labels.h"

namespace kavrin {

struct MediathekResolution {
  MediaInfo info;     // empty unless resolved
  bool handled = false;
  std::optional<Error> error;
};

// The media probe in single-item mode on one webpage: its payload and
// whether that is usable. The collection's quality offer comes from it.
struct MediathekProbeAnswer {
  mediaProbePayload payload;
  bool usable = false;
};
using MediathekProbe = std::function<MediathekProbeAnswer(const std::string& webpage)>;

// Matches the link and, for a known collection, reads it within 20 s with
// the HTTPS requests bound to the analysis's token (`parent`) and registered
// in the analysis slot (so CancelAnalysis stops them at once), then fills
// the quality offer by probing the first entries with `probe` (its yt-dlp
// runs occupy the slot themselves). After a cancellation, before or during
// the requests or during the format probe, the answer is the cancellation
// error and no MediaInfo. The requests go through the test seams' HTTPS
// connect redirections (none in the program).
MediathekResolution tryResolveKnownMediathekCollection(AnalysisSlot& slot, const AppTestSeams& seams,
                                                       std::string_view link, const MediathekProbe& probe,
                                                       const CancelToken& parent = {});

// The collection's MediaInfo without the quality offer. With no fetcher,
// fetchMediathekResource (without test seams) serves.
MediathekResolution resolveKnownMediathekCollection(const CancelToken& ctx, std::string_view link,
                                                    const MediathekFetcher& fetcher);

// Fills `info.Formats` when it has none and has entries: the offer of the
// first of at most 3 entries whose probe yields real media, else "best" for
// both lists. Once `parent` has ended every probe is unusable at once.
void enrichMediathekCollectionFormats(MediaInfo& info, const MediathekProbe& probe, const CancelToken& parent = {});

// The offer of the first entry (of at most `maxAttempts` with a non-blank
// webpage) whose usable payload has real media; nullopt otherwise.
std::optional<AvailableFormats> probeMediathekCollectionFormats(const std::vector<PlaylistEntry>& entries,
                                                                int maxAttempts, const MediathekProbe& probe);

}  // namespace kavrin
