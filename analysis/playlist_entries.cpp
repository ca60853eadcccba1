/*
 * Turns a playlist payload from yt-dlp into the list of entries shown to the user, one for each
 * distinct link. listPlaylistEntries leads: a first pass works out the page link of each entry and
 * finds pages shared by different videos, a second pass drops repeats and builds the entries. For
 * each one it takes the series and episode data, then the media data, then the source, where an
 * entry's own values go before those of the playlist. The number patterns at the top serve only
 * the guessing of seasons and episodes from text.
 */
#include "analysis/playlist_entries.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include <algorithm>
#include <charconv>
#include <ctime>
#include <unordered_map>
#include <unordered_set>

#include "media/media_value_limits.h"
#include "media/payload_checks.h"
#include "media/quality_labels.h"
#include "text/unicode_text.h"
#include "media/audio_metadata.h"
#include "text/name_cleaners.h"
#include "media/library_identity.h"

namespace kavrin {

namespace {

const RE2& staffelNumberPattern() {
  // Compiled once on first use and never destroyed, so it stays valid during program exit.
  // "Staffel 03" gives 3; the closing word boundary keeps "Staffel 3a" from matching.
  static const RE2& re = *new RE2(R"((?i)\bStaffel\s*0*(\d+)\b)");
  return re;
}

const RE2& episodeSlashPattern() {
  // Reads "03/10" as 3 and 10. The non-digit or text edge on both sides makes sure that whole
  // numbers are taken and not the tail of a longer one.
  static const RE2& re = *new RE2(R"((?:^|\D)0*(\d+)\s*/\s*0*(\d+)(?:\D|$))");
  return re;
}

const RE2& episodeWordPattern() {
  // At most one separator may stand before the number: "Folge #07" and "Episode: 7" both give 7.
  static const RE2& re = *new RE2(R"((?i)\b(?:episode|folge)\s*[:#._-]?\s*0*(\d+))");
  return re;
}

// A run of digits as a number; too many digits count as no number.
std::int64_t digitsToNumber(re2::StringPiece digits) {
  std::int64_t value = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // An overflow, an empty capture or leftover characters give 0, which the callers treat as no
  // number because they test for values above 0.
  if (ec != std::errc() || ptr != digits.data() + digits.size()) return 0;
  return value;
}

std::int64_t seasonFromText(const std::string& text) {
  // A combined season and episode identifier wins; the "Staffel" wording is tried only when that
  // yields no season.
  if (auto [season, episode] = parseSeasonEpisodeIdentifier(text); season > 0) return season;
  return positiveMatchNumber(staffelNumberPattern(), text, 1);
}

std::int64_t episodeFromText(const std::string& text) {
  if (auto [season, episode] = parseSeasonEpisodeIdentifier(text); episode > 0) return episode;
  std::string_view trimmed = trimView(text);
  re2::StringPiece first;
  re2::StringPiece second;
  if (RE2::PartialMatch(re2::StringPiece(trimmed.data(), trimmed.size()), episodeSlashPattern(), &first, &second)) {
    const std::int64_t a = digitsToNumber(first);
    const std::int64_t b = digitsToNumber(second);
    // Only a plausible "part of total" counts: "3/10" gives 3, while "12/10" and "1/1" are
    // rejected. A rejected pair still goes on to the word pattern, so "Folge 12/10" can give 12.
    if (a > 0 && b > 1 && b >= a) return a;
  }
  return positiveMatchNumber(episodeWordPattern(), text, 1);
}

// yt-dlp's own rule: an entry that names only the moment it was published
// (a feed's pubDate, which a flat listing passes on as "timestamp") was
// uploaded on that day in UTC.
std::string entryUploadDate(const mediaProbePayload& entry) {
  std::string_view date = trimView(entry.upload_date);
  // A stated date is returned trimmed but otherwise as it came. With neither a date nor a positive
  // timestamp the result is empty.
  if (!date.empty() || entry.timestamp <= 0) return std::string(date);
  const auto seconds = static_cast<std::time_t>(plausibleTimestamp(entry.timestamp));
  std::tm utc{};
  // gmtime_r fills the local buffer instead of a static one shared between threads, and returns
  // null when the year cannot be represented.
  if (seconds <= 0 || gmtime_r(&seconds, &utc) == nullptr) return {};
  // tm_year counts from 1900 and tm_mon from 0, so 124, 0 and 5 become "20240105".
  return fmt::format("{:04}{:02}{:02}", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday);
}

}  // namespace

// Goes from the most to the least reliable: a recognised provider, then the host of the first link
// field that has one, then the cleaned domain or extractor names. The result can be empty, and
// listPlaylistEntries then falls back to the link.
std::string probeSource(const mediaProbePayload& payload) {
  const SourceProvider provider =
      DetectSourceProvider(payload.webpage_url, {payload.original_url, payload.webpage_url_domain, payload.url,
                                                 payload.extractor, payload.extractor_key, payload.ie_key});
  if (std::string source = librarySourceForProvider(provider); !source.empty()) return source;
  for (const std::string* value :
       {&payload.webpage_url, &payload.original_url, &payload.webpage_url_domain, &payload.url}) {
    if (std::string host = libraryHostFromMetadataValue(*value); !host.empty()) return host;
  }
  return firstCleanedMetadata({payload.webpage_url_domain, payload.extractor_key, payload.extractor});
}

std::string fallbackSourceFromURL(std::string_view link) {
  std::string_view rest = trimView(link);
  // Scheme and "www." in any letter case: "HTTPS://WWW.Example.org" is
  // "Example.org", not "HTTPS:".
  for (std::string_view prefix : {"https://", "http://", "www."}) {
    if (rest.size() >= prefix.size() && toLowerText(rest.substr(0, prefix.size())) == prefix) {
      rest.remove_prefix(prefix.size());
    }
  }
  // Without a slash the whole rest is kept. A port stays as well, as in "example.org:8080".
  rest = rest.substr(0, rest.find('/'));
  if (rest.empty()) return std::string(kDirectDownloadTitle);
  return std::string(rest);
}

// The parent may be null; it only fills what the entry leaves empty or not positive. `position`
// counts from 1 and is used when the entry names no index of its own.
PlaylistEntry playlistEntryEpisodeMetadata(const mediaProbePayload* parent, std::int64_t position, std::int64_t count,
                                           const mediaProbePayload& entry) {
  PlaylistEntry out;
  out.Series = cleanEmbeddedMetadataValue(entry.series);
  out.Season = cleanEmbeddedMetadataValue(entry.season);
  out.Episode = cleanEmbeddedMetadataValue(entry.episode);
  out.SeasonNumber = entry.season_number;
  out.EpisodeNumber = entry.episode_number;
  out.PlaylistIndex = entry.playlist_index;
  out.PlaylistCount = count;
  out.EpisodeNumbering = isKnownMediathekPayload(parent, entry);

  if (parent != nullptr) {
    if (out.Series.empty()) out.Series = cleanEmbeddedMetadataValue(parent->series);
    if (out.Season.empty()) out.Season = cleanEmbeddedMetadataValue(parent->season);
    if (out.SeasonNumber <= 0) out.SeasonNumber = parent->season_number;
    if (out.PlaylistCount <= 0) out.PlaylistCount = parent->playlist_count;
  }
  if (out.PlaylistIndex <= 0) out.PlaylistIndex = position;
  // From here on numbers are guessed from text. Other payloads stop with what they state, so a
  // title such as "3/10" does not turn an ordinary video into episode 3.
  if (!out.EpisodeNumbering) return out;

  if (out.SeasonNumber <= 0) {
    // The first text with a season wins, so the order is the priority: the entry's own fields
    // before those of the parent.
    std::vector<const std::string*> candidates = {&entry.season, &entry.series, &entry.playlist_title, &entry.playlist};
    if (parent != nullptr) {
      candidates.insert(candidates.end(),
                        {&parent->season, &parent->series, &parent->playlist_title, &parent->playlist, &parent->title});
    }
    for (const std::string* c : candidates) {
      if (std::int64_t season = seasonFromText(*c); season > 0) {
        out.SeasonNumber = season;
        break;
      }
    }
  }
  if (out.EpisodeNumber <= 0) {
    std::vector<const std::string*> candidates = {&entry.episode, &entry.title};
    if (parent != nullptr) candidates.push_back(&parent->episode);
    for (const std::string* c : candidates) {
      if (std::int64_t episode = episodeFromText(*c); episode > 0) {
        out.EpisodeNumber = episode;
        break;
      }
    }
  }
  if (out.Season.empty() && out.SeasonNumber > 0) out.Season = std::to_string(out.SeasonNumber);
  // The playlist's name becomes the series and the title the episode only if something already
  // points to an episode. Otherwise these fields stay empty.
  if (!out.Series.empty() || !out.Season.empty() || !out.Episode.empty() || out.SeasonNumber > 0 ||
      out.EpisodeNumber > 0) {
    if (out.Series.empty() && parent != nullptr) {
      out.Series = firstCleanedMetadata({parent->playlist_title, parent->playlist});
    }
    if (out.Episode.empty()) out.Episode = cleanEmbeddedMetadataValue(entry.title);
  }
  return out;
}

// Overwrites the media fields only; title, source and link are set by listPlaylistEntries.
void fillPlaylistEntryMedia(PlaylistEntry& item, const mediaProbePayload& entry) {
  item.Artist = firstCleanedMetadata({entry.artist, entry.creator});
  auto audio = audioTitleAndArtist(entry);
  item.AudioFilenameTitle = std::move(audio.title);
  item.AudioFilenameArtist = std::move(audio.artist);
  item.UploadDate = entryUploadDate(entry);
  auto formats = buildAvailableFormats(entry);
  item.BestVideo = std::move(formats.BestVideo);
  item.BestAudio = std::move(formats.BestAudio);
  item.Thumbnail = std::string(trimView(entry.thumbnail));
  item.Duration = plausibleDurationSeconds(entry.duration, WholeSeconds::Truncated);
}

std::string entryOwnMediaLink(const mediaProbePayload& entry, std::string_view pageLink) {
  auto isWebLink = [](std::string_view link) {
    const std::string lower = toLowerText(link.substr(0, 8));
    return lower.starts_with("http://") || lower.starts_with("https://");
  };
  const std::string_view url = trimView(entry.url);
  // A url equal to the page link says nothing about which video is meant, so the formats are asked
  // next.
  if (isWebLink(url) && url != pageLink) return std::string(url);
  // A single format is the entry's media as well; of several, none stands
  // for the entry as a whole.
  std::string_view only;
  for (const auto& format : entry.formats) {
    const std::string_view formatURL = trimView(format.url);
    if (!isWebLink(formatURL)) continue;
    // The same link in several formats is fine; a second, different one makes the choice ambiguous
    // and gives an empty result.
    if (!only.empty() && only != formatURL) return {};
    only = formatURL;
  }
  if (!only.empty() && only != pageLink) return std::string(only);
  return {};
}

std::vector<PlaylistEntry> buildPlaylistEntries(const mediaProbePayload& payload) {
  return listPlaylistEntries(payload).entries;
}

PlaylistEntryList listPlaylistEntries(const mediaProbePayload& payload) {
  PlaylistEntryList list;
  std::vector<PlaylistEntry>& out = list.entries;
  if (payload.entries.empty()) return list;
  out.reserve(payload.entries.size());
  // The larger of the stated and the listed number: 50 stated with 20 listed gives 50, none stated
  // with 8 listed gives 8. Repeats are still included.
  const std::int64_t count =
      std::max<std::int64_t>(payload.playlist_count, static_cast<std::int64_t>(payload.entries.size()));

  // Page links that several different videos share (told apart by their
  // ids and their own media links): a page with several videos, or a list
  // whose tracks all name the list's address as their page (XSPF).
  std::vector<std::string> pages(payload.entries.size());
  std::unordered_map<std::string, std::string> firstIdentity;  // page link -> identity of its first entry
  std::unordered_set<std::string> sharedPages;
  // Needs a pass of its own, because whether the first entry's page is shared may only show at the
  // last entry.
  for (std::size_t i = 0; i < payload.entries.size(); ++i) {
    const mediaProbePayload& entry = payload.entries[i];
    pages[i] = derivePlayableWebpage(&payload, entry);
    if (pages[i].empty()) continue;
    std::string identity(trimView(entry.id));
    // The line break keeps id and link apart, so "ab" with "c" is not the same identity as "a"
    // with "bc".
    identity.push_back('\n');
    identity.append(trimView(entry.url));
    auto [it, inserted] = firstIdentity.emplace(pages[i], identity);
    // An exact repeat has the same identity and does not mark the page as shared, so it is dropped
    // as a repeat below.
    if (!inserted && it->second != identity) sharedPages.insert(pages[i]);
  }

  std::unordered_set<std::string> seen;
  seen.reserve(payload.entries.size());
  for (std::size_t i = 0; i < payload.entries.size(); ++i) {
    const mediaProbePayload& entry = payload.entries[i];
    std::string webpage = std::move(pages[i]);
    if (webpage.empty()) continue;
    // Each video of a shared page is downloaded from its own media link;
    // those without one stand for the page, which is listed once.
    if (sharedPages.contains(webpage)) {
      // If three videos share page p and only the first two have own links a and b, the list holds
      // a, b and p.
      if (std::string own = entryOwnMediaLink(entry, webpage); !own.empty()) webpage = std::move(own);
    }
    // Checked after the replacement above, so the link compared is the one the entry will carry.
    // Entries without a page link were skipped earlier and are not counted as repeats.
    if (!seen.insert(webpage).second) {
      ++list.repeats;
      continue;
    }

    // The position is that in the payload, so an entry after a dropped repeat keeps its place: the
    // third stays 3 if it names no index itself.
    PlaylistEntry item = playlistEntryEpisodeMetadata(&payload, static_cast<std::int64_t>(i) + 1, count, entry);
    std::string_view title = trimView(entry.title);
    item.Title = !title.empty() ? std::string(title) : webpage;
    fillPlaylistEntryMedia(item, entry);
    item.Source = probeSource(entry);
    if (item.Source.empty()) item.Source = fallbackSourceFromURL(webpage);
    item.SourceError = entry.EntryError;
    // Moved last, since the title and source fallbacks above still read the link.
    item.Webpage = std::move(webpage);
    out.push_back(std::move(item));
  }
  return list;
}

}  // namespace kavrin
