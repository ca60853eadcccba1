/*
 * Turns the link of a known broadcaster collection into a playlist MediaInfo and adds one quality
 * offer for the whole list. A link that matches no collection gives an unhandled result; once it
 * matches, failures and cancels count as handled too. The requests run under a time limit and are
 * registered in the analysis slot, which is released before the format probes start, since these
 * take it themselves.
 */
#include "analysis/mediathek_collection.h"

#include <algorithm>

#include "analysis/analysis_slot.h"
#include "analysis/ard_collection.h"
#include "analysis/mediathek_fetch.h"
#include "analysis/mediathek_links.h"
#include "analysis/mediathek_text.h"
#include "analysis/orf_series_page.h"
#include "text/unicode_text.h"
#include "text/name_cleaners.h"

namespace kavrin {

namespace {

Error cancellationError() { return Error("operation canceled", ErrorKind::canceled); }

// Marked as handled although it failed, so that the failure is not mistaken for a link that is no
// collection.
MediathekResolution handledFailure(Error error) {
  MediathekResolution out;
  out.handled = true;
  out.error = std::move(error);
  return out;
}

}  // namespace

MediathekResolution resolveKnownMediathekCollection(const CancelToken& ctx, std::string_view link,
                                                    const MediathekFetcher& fetcher) {
  auto match = matchKnownMediathekCollection(link);
  if (!match) return {};
  // An empty fetcher means real requests.
  MediathekFetcher fetch = fetcher ? fetcher : MediathekFetcher([](const CancelToken& c, const std::string& url) {
    return fetchMediathekResource(c, url);
  });

  std::expected<mediathekCollectionResult, Error> resolved;
  if (match->Provider == "ard") {
    resolved = resolveARDCollection(ctx, *match, fetch);
  } else if (match->Provider == "orf") {
    resolved = resolveORFCollection(ctx, *match, fetch);
  } else {
    return handledFailure(mediathekFailure("unknown Mediathek collection source"));
  }
  if (!resolved) return handledFailure(std::move(resolved.error()));
  // From here on there is at least one entry, which the front() calls below rely on.
  if (resolved->Entries.empty()) {
    return handledFailure(mediathekFailure("Mediathek collection contains no supported video entries"));
  }

  // The count is the collection's announced size where the service gives
  // one: a collection listed only in part must not pass for a whole one.
  const auto n = std::max(static_cast<std::int64_t>(resolved->Entries.size()), resolved->DeclaredCount);
  std::vector<PlaylistEntry> entries;
  entries.reserve(resolved->Entries.size());
  std::int64_t position = 0;
  for (const auto& e : resolved->Entries) {
    PlaylistEntry p;
    p.Title = e.Title;
    p.Source = match->Source;
    p.Webpage = e.Webpage;
    p.Thumbnail = e.Thumbnail;
    p.Duration = e.Duration;
    if (e.isEpisode) {
      p.Series = e.Series;
      // A season number of 0 leaves the text empty, while the number itself is still copied.
      if (e.SeasonNumber > 0) p.Season = std::to_string(e.SeasonNumber);
      p.Episode = e.Title;
      p.SeasonNumber = e.SeasonNumber;
      p.EpisodeNumber = e.EpisodeNumber;
    }
    p.PlaylistIndex = ++position;
    // With 12 entries listed and 40 announced, each carries 40 while the positions run from 1 to
    // 12. Without an announced size it is 12.
    p.PlaylistCount = n;
    p.EpisodeNumbering = true;
    entries.push_back(std::move(p));
  }

  std::string title = cleanMediathekText(resolved->Title);
  if (title.empty()) title = titleFromMediathekSlug(match->Slug);
  std::string thumbnail = !resolved->Thumbnail.empty() ? resolved->Thumbnail : entries.front().Thumbnail;
  std::string series = cleanEmbeddedMetadataValue(entries.front().Series);
  // The title stands in for the series only if the first entry is an episode; other collections
  // keep an empty series.
  if (series.empty() && !entries.front().Episode.empty()) series = title;

  MediathekResolution out;
  out.handled = true;
  MediaInfo& info = out.info;
  info.Title = title;
  info.Series = series;
  info.Source = match->Source;
  info.Webpage = match->PageURL;
  info.Extractor = match->Extractor;
  info.Thumbnail = thumbnail;
  info.IsPlaylist = true;
  info.PlaylistTitle = title;
  info.PlaylistCount = n;
  info.Entries = std::move(entries);
  return out;
}

MediathekResolution tryResolveKnownMediathekCollection(AnalysisSlot& slot, const AppTestSeams& seams,
                                                       std::string_view link, const MediathekProbe& probe,
                                                       const CancelToken& parent) {
  if (!matchKnownMediathekCollection(link)) return {};
  // A cancel that struck the failed probe before this point must not let
  // the requests run their full 20 s.
  if (parent.done()) return handledFailure(cancellationError());

  MediathekResolution result;
  {
    CancelSource source(parent, kMediathekResolutionTimeout);
    // Makes the running requests reachable for a cancel. The scope has to end before the probes
    // below.
    AnalysisSlotRegistration held(slot, source.canceller());
    result = resolveKnownMediathekCollection(source.token(), link, defaultMediathekFetcher(seams));
    // The format probe's yt-dlp runs take the slot themselves.
  }
  result.handled = true;
  // A cancelled parent outweighs even a finished result.
  if (parent.done() || (result.error && result.error->has(ErrorKind::canceled)))
    return handledFailure(cancellationError());
  if (result.error) {
    result.info = MediaInfo{};
    return result;
  }
  enrichMediathekCollectionFormats(result.info, probe, parent);
  // Asked again because the enrichment reports no cancel: it would just fall back to "best" and
  // the analysis would pass for a success.
  if (parent.done()) return handledFailure(cancellationError());
  return result;
}

// Returns the first offer with real media. Entries without a page cost no attempt: with a limit of
// 2 and the pages "", a, b, c, only a and b are probed.
std::optional<AvailableFormats> probeMediathekCollectionFormats(const std::vector<PlaylistEntry>& entries,
                                                                int maxAttempts, const MediathekProbe& probe) {
  if (maxAttempts <= 0 || !probe) return std::nullopt;
  int attempts = 0;
  for (const auto& entry : entries) {
    const std::string webpage(trimView(entry.Webpage));
    if (webpage.empty()) continue;
    ++attempts;
    MediathekProbeAnswer answer = probe(webpage);
    if (answer.usable) {
      AvailableFormats formats = buildAvailableFormats(answer.payload);
      if (formats.HasRealMedia) return formats;
    }
    if (attempts >= maxAttempts) break;
  }
  return std::nullopt;
}

void enrichMediathekCollectionFormats(MediaInfo& info, const MediathekProbe& probe, const CancelToken& parent) {
  if (info.Formats || info.Entries.empty()) return;
  // Stays empty without a probe, so that the callee's check still sees that; a wrapper around an
  // empty function would throw when called.
  MediathekProbe guarded;
  if (probe) {
    guarded = [&parent, &probe](const std::string& webpage) {
      // After a cancel the remaining attempts end at once and start no run.
      if (parent.done()) return MediathekProbeAnswer{};
      return probe(webpage);
    };
  }
  auto formats = probeMediathekCollectionFormats(info.Entries, kMediathekFormatProbeAttempts, guarded);
  if (!formats) {
    // Without a usable probe the collection still offers "best", but does not claim real media.
    formats = AvailableFormats{};
    formats->VideoQualities = {"best"};
    formats->AudioQualities = {"best"};
  }
  info.Formats = std::move(formats);
}

}  // namespace kavrin
