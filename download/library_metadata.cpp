/*
 * Works out where a download comes from and which series, season and episode it belongs to, then
 * turns the answer into yt-dlp arguments that write it into the file's tags.
 * buildEmbeddedLibraryMetadata merges the request with the probed payload. Its result goes two
 * ways: withEffectiveLibraryMetadata copies it back into a request, and libraryMetadataForDownload
 * adds the video id and target quality for the argument list. Values bound for the command line
 * pass through appendLiteralMetadataField, which cleans and escapes them. Nothing is kept between
 * calls.
 */
#include "download/library_metadata.h"

#include <array>

#include "base/json.h"
#include "media/channel_links.h"
#include "media/library_identity.h"
#include "media/requested_quality.h"
#include "media/source_provider.h"
#include "text/ascii_text.h"
#include "text/name_cleaners.h"
#include "text/unicode_text.h"

namespace kavrin {

namespace {

// Gates three guesses: a playlist title as the series, a title as the episode without an episode
// number, and episode numbering being switched on.
bool isBroadcaster(std::string_view provider) {
  const std::string p = normalizeLibraryProvider(provider);
  return p == kProviderARD || p == kProviderORF || p == kProviderZDF || p == kProviderArte;
}

std::string firstHost(std::initializer_list<std::string_view> values) {
  for (auto value : values) {
    if (std::string host = libraryHostFromMetadataValue(trimSpace(value)); !host.empty()) return host;
  }
  return {};
}

}  // namespace

// Drops control characters without putting a space in their place, so "a\tb" becomes "ab". The C2
// pair must go as a whole, or a stray byte would break the UTF-8; C2 A0 and above stay.
std::string withoutControlCharacters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) continue;
    // U+0080 to U+009F, encoded as C2 80 to C2 9F.
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      ++i;
      continue;
    }
    out.push_back(text[i]);
  }
  return out;
}

void appendLiteralMetadataField(std::vector<std::string>& args, std::string_view fieldText, std::string_view value) {
  const std::string field = trimSpace(fieldText);
  const std::string cleaned = withoutControlCharacters(cleanEmbeddedMetadataValue(value));
  // Tested after cleaning, so a value made up only of control characters adds no argument.
  if (field.empty() || cleaned.empty()) return;
  // The left side is a template without fields, so "%" must be doubled; the
  // colon separates the two sides, so a colon in the value is escaped.
  std::string escaped;
  escaped.reserve(cleaned.size() + 8);
  for (char c : cleaned) {
    if (c == '%') {
      escaped += "%%";
    } else if (c == ':') {
      escaped += "\\:";
    } else {
      escaped.push_back(c);
    }
  }
  args.emplace_back("--parse-metadata");
  // yt-dlp reads a left side that is just a field name as that field, so a series called "title"
  // would become the video's title. The fixed prefix prevents this, and the same prefix on the
  // right strips it again. "50%: a" is passed as "KAVRIN_LITERAL=50%%\:
  // a:KAVRIN_LITERAL=%(kavrin_series)s".
  args.push_back("KAVRIN_LITERAL=" + escaped + ":KAVRIN_LITERAL=%(" + field + ")s");
}

embeddedLibraryMetadata buildEmbeddedLibraryMetadata(bool hasPayload, const DownloadRequest& r,
                                                     const mediaProbePayload& p) {
  const std::string url = trimSpace(r.url);
  const std::string linkProvider = DetectSourceProvider(url);
  const std::string linkHost = libraryHostFromMetadataValue(url);

  std::string payloadProvider(kProviderGeneric);
  std::string payloadHost;
  if (hasPayload) {
    // p.url helps to detect the provider below but is not asked for a host, so its host cannot end
    // up as the source.
    payloadHost = firstHost({p.webpage_url, p.original_url, p.webpage_url_domain});
    payloadProvider = DetectSourceProvider(
        p.webpage_url, {p.original_url, p.webpage_url_domain, p.url, p.extractor_key, p.extractor, p.ie_key});
  }

  std::string provider;
  std::string host;
  // A recognised provider beats a bare host, even when only the payload has it: a link on an
  // unknown host with a ZDF payload counts as ZDF, with the payload's host. The request's own
  // source text is the last resort.
  if (linkProvider != kProviderGeneric) {
    provider = linkProvider;
    host = linkHost;
  } else if (payloadProvider != kProviderGeneric) {
    provider = payloadProvider;
    host = payloadHost;
  } else if (!linkHost.empty()) {
    provider = kProviderGeneric;
    host = linkHost;
  } else if (!payloadHost.empty()) {
    provider = kProviderGeneric;
    host = payloadHost;
  } else {
    const std::string source = trimSpace(r.source);
    host = libraryHostFromMetadataValue(source);
    if (std::string detected = DetectSourceProvider(source, {source}); detected != kProviderGeneric) {
      provider = detected;
    }
  }
  if (provider.empty()) provider = host.empty() ? "local" : std::string(kProviderGeneric);

  embeddedLibraryMetadata m;
  m.Provider = provider;
  m.Source = librarySourceForProvider(provider);
  // A provider without a source name of its own is identified by its host; "local" keeps an empty
  // source.
  if (m.Source.empty() && provider != "local") m.Source = host;

  m.Series = trimSpace(r.series);
  m.Season = trimSpace(r.season);
  m.Episode = trimSpace(r.episode);
  m.SeasonNumber = r.seasonNumber;
  m.EpisodeNumber = r.episodeNumber;
  if (hasPayload) {
    m.Series = firstCleanedMetadata({r.series, p.series});
    m.Season = firstCleanedMetadata({r.season, p.season});
    m.Episode = firstCleanedMetadata({r.episode, p.episode});
    // Zero and negative numbers count as unset, so a positive number in the request is never
    // replaced.
    if (m.SeasonNumber <= 0) m.SeasonNumber = p.season_number;
    if (m.EpisodeNumber <= 0) m.EpisodeNumber = p.episode_number;
  }
  // The playlist position stands in only beside a known season: season 2 at index 5 gives episode
  // 5.
  if (m.EpisodeNumber <= 0 && m.SeasonNumber > 0 && r.episodeNumbering && r.playlistIndex > 0) {
    m.EpisodeNumber = r.playlistIndex;
  }

  // Taken before the gaps are filled. The series must be settled next, because the episode title
  // below may depend on it.
  const bool identity = m.SeasonNumber > 0 || m.EpisodeNumber > 0 || !m.Season.empty() || !m.Episode.empty();
  const bool broadcaster = isBroadcaster(provider);
  if (m.Series.empty() && identity && broadcaster) {
    m.Series = firstCleanedMetadata({r.playlistTitle, p.playlist_title, p.playlist});
  }
  if (m.Season.empty() && m.SeasonNumber > 0) m.Season = std::to_string(m.SeasonNumber);
  if (m.Episode.empty() && (m.EpisodeNumber > 0 || (identity && !m.Series.empty() && broadcaster))) {
    m.Episode = firstCleanedMetadata({r.title, p.title});
  }
  return m;
}

embeddedLibraryMetadata libraryMetadataForDownload(bool hasPayload, const DownloadRequest& r,
                                                   const mediaProbePayload& p) {
  embeddedLibraryMetadata m = buildEmbeddedLibraryMetadata(hasPayload, r, p);
  // The quality is recorded only together with an id, which comes from the request's link alone.
  if (std::string id = channelVideoID(r.url); !id.empty()) {
    m.YouTubeID = std::move(id);
    m.TargetQuality = selectedOutputQuality(r.mode, r.videoQuality, r.audioQuality);
  }
  return m;
}

DownloadRequest withEffectiveLibraryMetadata(bool hasPayload, const DownloadRequest& request,
                                             const mediaProbePayload& p) {
  const embeddedLibraryMetadata m = buildEmbeddedLibraryMetadata(hasPayload, request, p);
  DownloadRequest r = request;
  r.source = m.Source;
  r.series = m.Series;
  r.season = m.Season;
  r.episode = m.Episode;
  r.seasonNumber = m.SeasonNumber;
  r.episodeNumber = m.EpisodeNumber;
  // Set after the merge, so the playlist position was not used here on the strength of this flag.
  // A flag already set is never cleared.
  if (!r.episodeNumbering && isBroadcaster(m.Provider) && (m.SeasonNumber > 0 || m.EpisodeNumber > 0)) {
    r.episodeNumbering = true;
  }
  return r;
}

void appendLibraryMetadataArgs(std::vector<std::string>& args, bool hasPayload, std::string_view outputFormat,
                               const DownloadRequest& r, const mediaProbePayload& p) {
  const embeddedLibraryMetadata m = libraryMetadataForDownload(hasPayload, r, p);
  // The numbers have no tag here; a season number shows only through the season text, as "2" when
  // no name was found.
  const std::array<std::pair<std::string_view, const std::string*>, 7> tags = {{
      {"kavrin_source", &m.Source},
      {"kavrin_youtube_id", &m.YouTubeID},
      {"kavrin_target_quality", &m.TargetQuality},
      {"kavrin_provider", &m.Provider},
      {"kavrin_series", &m.Series},
      {"kavrin_season", &m.Season},
      {"kavrin_episode", &m.Episode},
  }};
  for (const auto& [tag, value] : tags) {
    if (value->empty()) continue;
    if (tag == "kavrin_provider" && *value == "local") continue;
    appendLiteralMetadataField(args, tag, *value);
    // yt-dlp embeds fields that start with "meta_" as file tags under the rest of the name, hence
    // the second copy.
    appendLiteralMetadataField(args, "meta_" + std::string(tag), *value);
  }
  const std::string format = asciiLower(trimSpace(outputFormat));
  // These two formats get the metadata once more, packed into the common comment tag, in addition
  // to the separate tags.
  if (format == "avi" || format == "wav") {
    if (std::string comment = encodeEmbeddedLibraryComment(m); !comment.empty()) {
      appendLiteralMetadataField(args, "comment", comment);
      appendLiteralMetadataField(args, "meta_comment", comment);
    }
  }
}

}  // namespace kavrin
