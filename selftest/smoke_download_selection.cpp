/*
 * Turns an analysed media result into at most two entries to download, together with the checks
 * that justify or refuse them, and then turns each chosen entry into a download request.
 * selectSmokeDownloads tests media type, size and completeness first and fills the selections only
 * once the checks gathered so far pass. smokeDownloadRequest then runs once per selection and
 * takes the same analysis, because an entry without its own list size falls back on the
 * collection's. Both steps share one way of counting, in which a repeated address counts once.
 */
#include "selftest/smoke_download_selection.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "media/requested_quality.h"

#include "selftest/smoke_messages.h"
#include "text/unicode_text.h"

namespace kavrin {

namespace {

SmokeCheck check(std::string name, SmokeStatus status, std::string message) {
  return SmokeCheck{std::move(name), status, std::move(message), ""};
}

// How many analysed entries repeat the trimmed address of an earlier one.
std::int64_t repeatedEntries(const MediaInfo& analysis) {
  std::set<std::string> seen;
  std::int64_t repeats = 0;
  for (const PlaylistEntry& entry : analysis.Entries) {
    std::string address = trimSpace(entry.Webpage);
    // The empty test runs before the move, so the address is still intact there. Blank addresses
    // are no repeats of each other: two entries without one remain two.
    if (!address.empty() && !seen.insert(std::move(address)).second) ++repeats;
  }
  return repeats;
}

// A collection's entries and its announced size, each entry counted once:
// an entry listed twice is one episode, and the announced size counted it
// twice as well.
struct CollectionCounts {
  std::int64_t received = 0;
  std::int64_t announced = 0;
  std::int64_t detected() const { return std::max(received, announced); }
};

// With 25 entries, one of them a repeat, and 30 announced, this gives 24 received and 29
// announced.
CollectionCounts collectionCounts(const MediaInfo& analysis) {
  const std::int64_t repeats = repeatedEntries(analysis);
  CollectionCounts counts;
  counts.received = static_cast<std::int64_t>(analysis.Entries.size()) - repeats;
  // An unannounced size of 0 with one repeat would become -1, hence the floor at 0.
  counts.announced = std::max<std::int64_t>(0, analysis.PlaylistCount - repeats);
  return counts;
}

PlaylistEntry singleEntry(const SmokeTestCase& test, const MediaInfo& a) {
  PlaylistEntry e;
  e.Title = a.Title;
  e.Artist = a.Artist;
  e.AudioFilenameTitle = a.AudioFilenameTitle;
  e.AudioFilenameArtist = a.AudioFilenameArtist;
  e.Source = a.Source;
  e.Thumbnail = a.Thumbnail;
  e.Duration = a.Duration;
  e.Series = a.Series;
  e.Season = a.Season;
  e.Episode = a.Episode;
  e.SeasonNumber = a.SeasonNumber;
  e.EpisodeNumber = a.EpisodeNumber;
  e.Webpage = trimSpace(a.Webpage);
  // The test's own address steps in when the analysis names none, so the request still has
  // something to load.
  if (e.Webpage.empty()) e.Webpage = trimSpace(test.url);
  return e;
}

}  // namespace

std::int64_t smokeCollectionSize(const MediaInfo& analysis) { return collectionCounts(analysis).detected(); }

SmokeDownloadSelection selectSmokeDownloads(std::int64_t collectionLimit, const SmokeTestCase& test,
                                            const MediaInfo& analysis) {
  SmokeDownloadSelection out;
  if (test.kind == SmokeTestKind::single) {
    // Either sign is enough for a collection: the flag, or entries without the flag.
    if (analysis.IsPlaylist || !analysis.Entries.empty()) {
      out.checks.push_back(check("Medientyp", SmokeStatus::fail, "Einzeltitel erwartet, Sammlung erkannt."));
      return out;
    }
    out.selections.push_back(SmokeEntrySelection{singleEntry(test, analysis), 1});
    out.checks.push_back(check("Medientyp", SmokeStatus::pass, "Einzeltitel"));
    return out;
  }

  const CollectionCounts counts = collectionCounts(analysis);
  const std::int64_t detected = counts.detected();
  // A flagged playlist without entries passes here and is refused further down, where no
  // candidates are found.
  if (!analysis.IsPlaylist && analysis.Entries.empty()) {
    out.checks.push_back(check("Medientyp", SmokeStatus::fail, "Sammlung erwartet, Einzeltitel erkannt."));
    return out;
  }
  const SmokeTestExpectation& x = test.expected;
  // A bound of 0 or less is no bound. A failure does not return at once, so later findings are
  // still reported; the status test after the loop keeps the selection empty.
  if (x.minCollectionEntries > 0 && detected < x.minCollectionEntries) {
    out.checks.push_back(check("Sammlungsgröße", SmokeStatus::fail,
                               fmt::format("mindestens {} erwartet, {} erkannt", x.minCollectionEntries, detected)));
  } else if (x.maxCollectionEntries > 0 && detected > x.maxCollectionEntries) {
    out.checks.push_back(check("Sammlungsgröße", SmokeStatus::fail,
                               fmt::format("höchstens {} erwartet, {} erkannt", x.maxCollectionEntries, detected)));
  } else {
    out.checks.push_back(check("Sammlungsgröße", SmokeStatus::pass, fmt::format("{} Einträge erkannt", detected)));
  }
  // Only a shortfall fails. An announced size of 0 or one below the received entries passes.
  if (counts.announced > counts.received) {
    out.checks.push_back(
        check("Vollständigkeit", SmokeStatus::fail,
              fmt::format("{} Folgen angekündigt, aber nur {} Einträge erhalten.", counts.announced, counts.received)));
    return out;
  }

  std::vector<SmokeEntrySelection> candidates;
  std::set<std::string> seen;
  std::int64_t position = 0;
  for (const PlaylistEntry& entry : analysis.Entries) {
    // Counts repeats and blank entries too, so it stays the place in the analysed list: for
    // addresses A, B, A, C the entry C is the third candidate but has position 4.
    ++position;
    const std::string address = trimSpace(entry.Webpage);
    if (address.empty()) {
      out.checks.push_back(check("Vollständigkeit", SmokeStatus::fail,
                                 fmt::format("Eintrag {} hat keine auflösbare Adresse.", position)));
      continue;
    }
    // Of entries with one address only the first counts, so a repeated
    // entry can never become the last one chosen.
    if (!seen.insert(address).second) continue;
    candidates.push_back(SmokeEntrySelection{entry, position});
    // The entry is already a candidate here; what holds it back is the status of the check added
    // now, tested after the loop.
    if (entry.SourceError) {
      out.checks.push_back(smokeCheckForSourceError(
          fmt::format("Eintrag {} · {}", position, smokeSafeSummary(entry.Title)), entry.SourceError));
    }
  }
  if (smokeStatusFromChecks(out.checks) != SmokeStatus::pass) return out;
  // Reached only for a list without entries, as a blank address has already failed above.
  if (candidates.empty()) {
    out.checks.push_back(check("Downloadauswahl", SmokeStatus::fail, "Sammlung enthält keine auflösbaren Einträge."));
    return out;
  }

  // Limits other than 1 and 2 become the maximum, so 0 and 7 both act as 2.
  const std::int64_t limit = collectionLimit == 1 || collectionLimit == 2 ? collectionLimit : kSmokeMaxDownloadsPerTest;
  // Taking short lists whole also keeps a lone candidate from being chosen as both first and last.
  if (static_cast<std::int64_t>(candidates.size()) <= limit) {
    out.selections = candidates;
  } else {
    out.selections.push_back(candidates.front());
    if (limit == 2) out.selections.push_back(candidates.back());
  }
  out.checks.push_back(check("Downloadauswahl", SmokeStatus::pass,
                             fmt::format("{} von {} Einträgen ausgewählt (hartes Maximum: {})", out.selections.size(),
                                         candidates.size(), kSmokeMaxDownloadsPerTest)));
  return out;
}

std::string smokeFixedOutputPattern(DownloadMode mode) {
  return mode == DownloadMode::audio ? "{title}" : "{title} - {quality}";
}

DownloadRequest smokeDownloadRequest(std::string_view collectionTitle, std::string_view mediaFolder, std::int64_t jobId,
                                     const SmokeTestCase& test, const MediaInfo& analysis,
                                     const SmokeEntrySelection& selection) {
  const PlaylistEntry& e = selection.Entry;
  DownloadRequest r;
  r.jobId = jobId;
  r.url = trimSpace(e.Webpage);
  r.title = trimSpace(e.Title);
  r.artist = trimSpace(e.Artist);
  r.source = trimSpace(e.Source);
  r.resolvedAudioTitle = trimSpace(e.AudioFilenameTitle);
  r.resolvedAudioArtist = trimSpace(e.AudioFilenameArtist);
  r.thumbnail = trimSpace(e.Thumbnail);
  r.analysisValidated = true;
  r.targetDir = std::string(mediaFolder);
  r.mode = test.mode.value_or(DownloadMode::video);
  r.videoQuality = test.videoQuality;
  r.videoFormat = test.videoFormat;
  r.audioFormat = test.audioFormat;
  r.audioQuality = test.audioQuality;
  r.mp4OlderMacCompatibility = test.mp4OlderMacCompatibility;
  // Reads the mode set above, so it must follow that assignment.
  r.pattern = smokeFixedOutputPattern(r.mode);
  r.conflictRule = ConflictRule::number;
  r.channelAppend = false;
  r.playlistTitle = std::string(collectionTitle);
  r.playlistOrderNumbering = test.kind == SmokeTestKind::collection && test.playlistOrderNumbering;
  // The entry's own index wins over its list position: 12 stays 12 even for the fifth entry.
  r.playlistIndex = e.PlaylistIndex > 0 ? e.PlaylistIndex : selection.OriginalIndex;
  r.playlistCount = e.PlaylistCount > 0 ? e.PlaylistCount : smokeCollectionSize(analysis);
  // A season or episode number turns numbering on even when the entry's flag is off.
  r.episodeNumbering = e.EpisodeNumbering || e.SeasonNumber > 0 || e.EpisodeNumber > 0;
  r.series = trimSpace(e.Series);
  r.season = trimSpace(e.Season);
  r.episode = trimSpace(e.Episode);
  r.seasonNumber = e.SeasonNumber;
  r.episodeNumber = e.EpisodeNumber;
  r.filenameOptionsEnabled = test.filenameOptionsEnabled;
  r.filenameArtist = test.filenameArtist;
  r.filenameQuality = test.filenameQuality;
  r.filenameCompatibilityFilter = test.filenameCompatibilityFilter;
  return r;
}

}  // namespace kavrin
