/*
 * Builds the MediaInfo for a link from the payload of a probe, or from the link alone when the
 * fallback builder is called. Many fields are filled by a chain in which a later source is asked
 * only while the field is still empty: the payload, then its first playable entry, then in some
 * cases the link. Whether the result is a playlist is settled first, because title, page link and
 * playlist title depend on it. The two playlist title functions differ in reach: one also collects
 * names from the entries, the other reads the entries only for their series.
 */
#include "analysis/media_info_from_payload.h"

#include <algorithm>
#include <re2/re2.h>
#include <vector>

#include "media/media_value_limits.h"
#include "media/payload_checks.h"
#include "analysis/playlist_entries.h"
#include "media/quality_labels.h"
#include "media/source_provider.h"
#include "analysis/title_text.h"
#include "text/unicode_text.h"
#include "media/audio_metadata.h"
#include "text/name_cleaners.h"

namespace kavrin {

namespace {

bool startsWithHTTP(std::string_view text) {
  std::string lower(text.substr(0, 8));
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower.starts_with("http://") || lower.starts_with("https://");
}

// Matches titles that are nothing but a season number, such as "Staffel 2" or "Season 03", but not
// "Staffel 0" or "Staffel 2 Extras". The object is created on first use and deliberately never
// destroyed, so it stays valid during program exit.
const RE2& seasonOnlyTitle() {
  static const RE2& re = *new RE2(R"((?i)^(?:Staffel|Season)\s*0*[1-9][0-9]*$)");
  return re;
}

bool isARDCollectionPayload(const mediaProbePayload& p) {
  for (std::string_view name : {p.extractor, p.extractor_key, p.ie_key}) {
    if (equalFoldText(trimView(name), "ARDMediathekCollection")) return true;
  }
  return false;
}

// The page link of the payload itself: webpage_url unless only
// original_url names a known provider.
std::string payloadPageLink(const mediaProbePayload& p, const mediaProbePayload* first) {
  const std::string webpage = withoutToolLinkDecorations(trimSpace(p.webpage_url));
  const std::string original = withoutToolLinkDecorations(trimSpace(p.original_url));
  std::string link;
  if (DetectSourceProvider(webpage) == kProviderGeneric && DetectSourceProvider(original) != kProviderGeneric) {
    link = original;
  } else {
    link = webpage.empty() ? original : webpage;
  }
  // With both links blank, a link is derived from the payload itself, then from the first entry;
  // the result can still be empty.
  if (link.empty()) link = derivePlayableWebpage(nullptr, p);
  if (link.empty() && first != nullptr) link = derivePlayableWebpage(&p, *first);
  return link;
}

}  // namespace

MediaInfo buildMediaInfoFromPayload(const mediaProbePayload& payload, std::string_view link,
                                    std::string_view playlistLink) {
  const std::string trimmedLink = trimSpace(link);
  const std::string trimmedPlaylistLink = trimSpace(playlistLink);
  // A playlist link that is not blank makes this a playlist even if the payload does not look like
  // one.
  const bool isPlaylist = payloadLooksLikePlaylist(payload) || !trimmedPlaylistLink.empty();
  const bool orfMultiVideo = payloadIsORFONMultiVideo(payload);
  // May be null, so each use below has to check it.
  const mediaProbePayload* first = firstPlayableEntry(payload);

  MediaInfo info;
  const std::string playlistTitle = isPlaylist ? mediaInfoPlaylistTitleFromPayload(payload) : std::string();

  info.Title = playlistTitle;
  if (info.Title.empty()) info.Title = trimSpace(payload.title);
  // A list without a title of its own is named by what its entries call it,
  // not by its first track.
  if (info.Title.empty() && isPlaylist && payload.entries.size() > 1) info.Title = playlistTitleFromPayload(payload);
  if (info.Title.empty() && first != nullptr) info.Title = trimSpace(first->title);
  if (info.Title.empty() && first != nullptr) {
    info.Title = trimSpace(derivePlayableWebpage(&payload, *first));
  }
  if (info.Title.empty()) info.Title = trimmedPlaylistLink.empty() ? trimmedLink : trimmedPlaylistLink;
  if (info.Title.empty()) info.Title = std::string(kDirectDownloadTitle);

  const audioDownloadMetadata audio = audioTitleAndArtist(payload);
  info.Artist = firstCleanedMetadata({payload.artist, payload.creator});
  info.AudioFilenameTitle = audio.title;
  info.AudioFilenameArtist = audio.artist;
  info.UploadDate = trimSpace(payload.upload_date);
  info.Album = firstCleanedMetadata({payload.album, payload.playlist_title, payload.playlist});

  // The payload itself goes through the routine for list entries, so a single video gets its
  // episode data by the same rules.
  const PlaylistEntry episode = playlistEntryEpisodeMetadata(nullptr, 1, 1, payload);
  info.Series = episode.Series;
  info.Season = episode.Season;
  info.Episode = episode.Episode;
  info.SeasonNumber = episode.SeasonNumber;
  info.EpisodeNumber = episode.EpisodeNumber;
  // The numbering flag survives only with a positive season or episode number; with both at 0 it
  // is dropped.
  info.EpisodeNumbering = episode.EpisodeNumbering && (episode.SeasonNumber > 0 || episode.EpisodeNumber > 0);

  info.Source = probeSource(payload);
  if (info.Source.empty() && first != nullptr) info.Source = probeSource(*first);
  if (info.Source.empty()) info.Source = fallbackSourceFromURL(link);

  info.Webpage =
      (isPlaylist && !trimmedPlaylistLink.empty()) ? std::string(playlistLink) : payloadPageLink(payload, first);
  info.Extractor = payload.extractor;

  info.Thumbnail = trimSpace(payload.thumbnail);
  if (info.Thumbnail.empty() && first != nullptr) info.Thumbnail = trimSpace(first->thumbnail);
  // Durations come from untrusted JSON: converted with saturation.
  info.Duration = plausibleDurationSeconds(payload.duration, WholeSeconds::Truncated);
  if (info.Duration == 0 && first != nullptr) {
    info.Duration = plausibleDurationSeconds(first->duration, WholeSeconds::Truncated);
  }

  info.IsPlaylist = isPlaylist;
  // For such a payload Entries and PlaylistCount keep their defaults, even when IsPlaylist is set.
  if (!orfMultiVideo) {
    // The count is the larger of the entries kept and the declared count less repeats: 8 entries,
    // 50 declared and 2 repeats give 48. With 0 declared, 0 - 2 is negative and the 8 entries win.
    PlaylistEntryList listed = listPlaylistEntries(payload);
    info.Entries = std::move(listed.entries);
    // An episode listed twice is one entry, and one in the count too.
    info.PlaylistCount =
        std::max<std::int64_t>(static_cast<std::int64_t>(info.Entries.size()), payload.playlist_count - listed.repeats);
  }
  // A list without a name of its own shares the title found above, which may come from its first
  // entry or be the link.
  if (isPlaylist) info.PlaylistTitle = playlistTitle.empty() ? info.Title : playlistTitle;

  AvailableFormats formats = buildAvailableFormats(payload);
  // Without real media, Formats stays at its default.
  if (formats.HasRealMedia) info.Formats = std::move(formats);
  return info;
}

MediaInfo buildFallbackMediaInfo(std::string_view link, std::string_view playlistLink) {
  const std::string trimmedPlaylistLink = trimSpace(playlistLink);
  // The playlist link takes precedence, and the one chosen serves as title, source and page link
  // alike.
  const std::string target = trimmedPlaylistLink.empty() ? trimSpace(link) : trimmedPlaylistLink;
  MediaInfo info;
  info.Title = target.empty() ? std::string(kDirectDownloadTitle) : target;
  info.Source = fallbackSourceFromURL(target);
  info.Webpage = target;
  info.IsPlaylist = !trimmedPlaylistLink.empty();
  return info;
}

std::string playlistTitleFromPayload(const mediaProbePayload& payload) {
  std::vector<std::string> candidates;
  auto add = [&](std::string_view value) {
    std::string trimmed = trimSpace(value);
    // Blank values and links are left out, since a link in a name field would otherwise compete as
    // a title.
    if (!trimmed.empty() && !startsWithHTTP(trimmed)) candidates.push_back(std::move(trimmed));
  };
  add(payload.playlist_title);
  add(payload.playlist);
  add(payload.title);
  for (const auto& entry : payload.entries) {
    add(entry.playlist_title);
    add(entry.playlist);
  }
  return bestDisplayCasedLabel(candidates);
}

std::string mediaInfoPlaylistTitleFromPayload(const mediaProbePayload& payload) {
  const std::vector<std::string> names = {payload.playlist_title, payload.playlist, payload.title};
  const std::string title = bestDisplayCasedLabel(names);
  // Only a bare season title of an ARD collection with entries is replaced, by the series its
  // entries share: "Staffel 2" says nothing about which show it is. Other titles are returned as
  // they are.
  if (!RE2::FullMatch(collapseWhiteSpace(title), seasonOnlyTitle()) || !isARDCollectionPayload(payload) ||
      payload.entries.empty()) {
    return title;
  }
  std::string common;
  for (const auto& entry : payload.entries) {
    const std::string series = collapseWhiteSpace(entry.series);
    // One entry without a series is enough to keep the season title, as is a differing series
    // below.
    if (series.empty()) return title;
    if (common.empty()) {
      common = series;
    } else if (!equalFoldText(common, series)) {
      return title;
    } else {
      // The names differ at most in spelling that equalFoldText ignores, so one display form is
      // chosen and carried on to the next entry.
      const std::vector<std::string> pair = {common, series};
      common = bestDisplayCasedLabel(pair);
    }
  }
  std::string result = cleanEmbeddedMetadataValue(common);
  // Cleaning can leave nothing of the series name; the season title then steps in, cleaned the
  // same way.
  if (result.empty()) result = cleanEmbeddedMetadataValue(title);
  return result;
}

}  // namespace kavrin
