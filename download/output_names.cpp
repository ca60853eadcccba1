/*
 * Turns a download request, and the probe payload when there is one, into the tool's output
 * template or into the base name the finished file is expected to have. Both ways first normalize
 * a copy of the request with the resolved name options, then choose the values for the
 * placeholders, and then fill the pattern. They share the helpers for source, index, date and
 * extension, so a change to one of these reaches the template and the expected name together. The
 * template builders take the options from their caller, while renderExpectedOutputBase resolves
 * them itself.
 */
#include "download/output_names.h"

#include <array>

#include "text/unicode_text.h"
#include "download/file_prefixes.h"
#include "media/requested_quality.h"
#include "text/name_cleaners.h"
#include "text/ascii_text.h"

namespace kavrin {

namespace {

bool isBlank(std::string_view text) { return trimSpace(text).empty(); }

// The phrases are lower case and matched as plain substrings, so the title has to come from
// normalizeAudioCompare first.
bool titleNamesMusicVideo(std::string_view normalizedTitle) {
  static constexpr std::array<std::string_view, 6> kPhrases = {"official video", "official audio", "music video",
                                                               "lyric video",    "lyrics video",   "visualizer"};
  for (auto phrase : kPhrases) {
    if (normalizedTitle.find(phrase) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

downloadFilenameOptions resolveDownloadFilenameOptions(const DownloadRequest& r) {
  downloadFilenameOptions o;
  o.enabled = r.filenameOptionsEnabled;
  // The two sets of flags are not mixed: with the options enabled the older audio flags are
  // ignored, even where a new flag is off. A video request without them keeps the defaults of the
  // options.
  if (o.enabled) {
    o.artist = r.filenameArtist;
    o.quality = r.filenameQuality;
    o.compatibilityFilter = r.filenameCompatibilityFilter;
    o.customPattern = r.filenameCustomPattern;
  } else if (isAudioDownloadMode(r.mode)) {
    // Requests written before the name options existed carry audio-only flags.
    o.artist = r.audioFilenameArtist;
    o.quality = r.audioFilenameQuality;
    o.compatibilityFilter = r.audioCompatibilityFilter;
  }
  // Stands after both branches so that neither set of flags can put a quality into the name of a
  // lossless target.
  if (isLosslessAudioTarget(r)) o.quality = false;
  return o;
}

DownloadRequest normalizeDownloadRequestFilenameFields(const downloadFilenameOptions& o,
                                                       const DownloadRequest& request) {
  DownloadRequest r = request;
  // A custom pattern is left as the user wrote it; otherwise the artist and quality options decide
  // what the pattern holds.
  if (o.enabled && !o.customPattern) r.pattern = applyFilenameOptionPattern(r.pattern, o.artist, o.quality);
  if (isLosslessAudioTarget(r) && r.pattern.find("{quality}") != std::string::npos) {
    // A custom or older pattern may name the quality itself.
    r.pattern = trimSpace(replaceOptionalFilenamePlaceholder(r.pattern, "{quality}", ""));
    // A pattern of "{quality}" alone is empty after the removal and would name nothing.
    if (r.pattern.empty()) r.pattern = "{title}";
  }
  r.pattern = cleanFilenameSegment(r.pattern);
  if (o.compatibilityFilter) {
    r.pattern = cleanFilenameCompatibilityText(r.pattern);
    // Title and playlist title are touched only when the request has them, so a missing one stays
    // empty instead of turning into the fallback text. The artist's fallback is empty and needs no
    // such check.
    if (!r.title.empty()) r.title = sanitizeAutomaticFilenameSegment(r.title, "Unbenannt", true);
    r.artist = sanitizeAutomaticFilenameSegment(r.artist, "", true);
    if (!r.playlistTitle.empty()) r.playlistTitle = sanitizeAutomaticFilenameSegment(r.playlistTitle, "Playlist", true);
  }
  return r;
}

// Gives the playlist index as plain digits, 7 as "7", and nothing for an index of 0 or less. It is
// also empty when an episode or playlist-order prefix exists, because that prefix takes the place
// of the index.
std::string customFilenameLiteralIndex(const DownloadRequest& r) {
  if (r.playlistIndex <= 0 || !episodeFilePrefix(r).empty() || !playlistOrderFilePrefix(r).empty()) return {};
  return std::to_string(r.playlistIndex);
}

// Decides whether a video's name may use the resolved audio title and artist. The title must split
// into the resolved artist and a rest that equals the resolved title after normalization. That
// alone is not enough: the known artist must also match the resolved one, or the title must hold a
// phrase such as "official video". A blank artist leaves the phrase as the only way to pass.
bool shouldUseResolvedVideoFilenameIdentity(std::string_view title, std::string_view artist,
                                            std::string_view resolvedTitle, std::string_view resolvedArtist) {
  if (isBlank(title) || isBlank(resolvedTitle) || isBlank(resolvedArtist)) return false;
  const audioArtistTitleSplit split = splitLeadingAudioArtistTitle(title, resolvedArtist);
  if (!split.split) return false;
  if (normalizeAudioCompare(split.title) != normalizeAudioCompare(resolvedTitle)) return false;
  if (!isBlank(artist) && audioArtistPrefixMatchesKnown(resolvedArtist, artist)) return true;
  return titleNamesMusicVideo(normalizeAudioCompare(title));
}

downloadFilenameValues resolveOutputFilenameValues(bool hasPayload, const DownloadRequest& r,
                                                   const mediaProbePayload& payload) {
  downloadFilenameValues v = resolveDownloadFilenameValues(hasPayload, r, payload);
  if (resolveDownloadFilenameOptions(r).enabled && !isAudioDownloadMode(r.mode)) {
    const std::string resolvedTitle = trimSpace(r.resolvedAudioTitle);
    const std::string resolvedArtist = trimSpace(r.resolvedAudioArtist);
    // The check runs on the values already chosen for the name, not on the raw request. Title and
    // artist are replaced as a pair, so a resolved title never stands beside an artist from
    // elsewhere.
    if (shouldUseResolvedVideoFilenameIdentity(v.title, v.artist, resolvedTitle, resolvedArtist)) {
      v.title = resolvedTitle;
      v.artist = resolvedArtist;
    }
  }
  return v;
}

namespace {

// The source a name shows: the request's own (what the page showed), else
// what the payload calls the site.
std::string filenameSource(bool hasPayload, const DownloadRequest& r, const mediaProbePayload& payload) {
  if (!hasPayload) return cleanEmbeddedMetadataValue(r.source);
  return firstCleanedMetadata({r.source, payload.webpage_url_domain, payload.extractor_key, payload.extractor});
}

// The index a name shows where no episode or playlist-order prefix takes
// its place: the playlist index, with a custom pattern only.
std::string filenameIndex(const downloadFilenameOptions& o, const DownloadRequest& r) {
  return o.customPattern ? customFilenameLiteralIndex(r) : std::string();
}

bool prefixTakesIndex(const DownloadRequest& r) {
  return !episodeFilePrefix(r).empty() || !playlistOrderFilePrefix(r).empty();
}

// With a payload every value of the name is known before the tool runs:
// the request's (or the payload's) values are written into the template,
// so the file gets the name the preview derives from the same values
// rather than whatever the tool reads from the source. Only the quality the
// tool picks stays its field.
void addKnownNameValues(outputTemplateLiterals& l, const downloadFilenameOptions& o, const DownloadRequest& r,
                        const mediaProbePayload& payload) {
  const bool compat = o.compatibilityFilter;
  // A use flag says that the value is known, not that there is one: it is set even when the text
  // is empty, as with a payload that has no upload date.
  l.useSource = true;
  l.source = sanitizeAutomaticFilenameSegment(filenameSource(true, r, payload), "", compat);
  l.useDate = true;
  l.date = formatFilenameUploadDate(payload.upload_date);
  l.useMode = true;
  // The literal for the mode is the file extension, such as "mp4", and not the word for the
  // download mode; renderExpectedOutputBase fills {mode} with the same value.
  l.mode = requestedOutputExtension(r);
  // Where a prefix takes the index, the flag stays off here. Without a prefix and without a custom
  // pattern it is set with an empty text.
  if (!l.useIndex && !prefixTakesIndex(r)) {
    l.useIndex = true;
    l.index = filenameIndex(o, r);
  }
}

}  // namespace

std::string buildDownloadOutputTemplate(bool hasPayload, const downloadFilenameOptions& o, std::string_view quality,
                                        const DownloadRequest& request, const mediaProbePayload& payload) {
  const DownloadRequest r = normalizeDownloadRequestFilenameFields(o, request);
  // With no payload, no compatibility filter and no artist option there is nothing to write in, so
  // the template gets no literals.
  if (!hasPayload && !o.compatibilityFilter && !(o.enabled && o.artist)) {
    return buildOutputTemplateWithLiterals(r.pattern, wireWord(r.mode), quality, {});
  }
  const downloadFilenameValues v = resolveOutputFilenameValues(hasPayload, r, payload);
  const bool compat = o.compatibilityFilter;
  outputTemplateLiterals l;
  if (hasPayload) {
    l.useTitle = true;
    l.title = sanitizeAutomaticFilenameSegment(v.title, "Unbenannt", compat);
    l.useArtist = true;
    l.artist = sanitizeAutomaticFilenameSegment(v.artist, "", compat);
    l.usePlaylist = true;
    l.playlist = sanitizeAutomaticFilenameSegment(v.playlistTitle, "", compat);
    addKnownNameValues(l, o, r, payload);
  }
  if (o.enabled && o.artist) {
    // Without a payload this can be the first literal set. An empty artist leaves the flag as it
    // was, so it does not count as a known value.
    if (std::string artist = sanitizeAutomaticFilenameSegment(v.artist, "", compat); !artist.empty()) {
      l.useArtist = true;
      l.artist = std::move(artist);
    }
  }
  // Without a payload the three names would otherwise not pass through the compatibility cleaning,
  // so they are set here even when empty. With a payload this repeats the same values.
  if (compat) {
    l.useTitle = l.useArtist = l.usePlaylist = true;
    l.title = sanitizeAutomaticFilenameSegment(v.title, "Unbenannt", true);
    l.artist = sanitizeAutomaticFilenameSegment(v.artist, "", true);
    l.playlist = sanitizeAutomaticFilenameSegment(v.playlistTitle, "", true);
  }
  return buildOutputTemplateWithLiterals(r.pattern, wireWord(r.mode), quality, l);
}

std::string buildCustomAudioOutputTemplate(const audioDownloadMetadata& metadata, const downloadFilenameOptions& o,
                                           std::string_view quality, const DownloadRequest& request,
                                           const mediaProbePayload& payload) {
  const DownloadRequest r = normalizeDownloadRequestFilenameFields(o, request);
  // The request's playlist title comes before the two payload fields.
  const std::string playlist = sanitizeAutomaticFilenameSegment(
      firstCleanedMetadata({r.playlistTitle, payload.playlist_title, payload.playlist}), "", o.compatibilityFilter);
  outputTemplateLiterals l;
  l.useTitle = l.useArtist = l.usePlaylist = true;
  l.title = metadata.title;
  l.artist = cleanFilenameSegment(metadata.artist);
  l.playlist = playlist;
  // This builder has no hasPayload parameter and treats the payload as present, so source and date
  // are set as literals in any case.
  addKnownNameValues(l, o, r, payload);
  return buildOutputTemplateWithLiterals(r.pattern, wireWord(r.mode), quality, l);
}

std::string requestedOutputExtension(const DownloadRequest& r) {
  const bool audio = isAudioDownloadMode(r.mode);
  std::string ext = trimSpace(audio ? r.audioFormat : r.videoFormat);
  // One leading dot is dropped and the rest trimmed again, so " .MP4" ends up as "mp4". A lone "."
  // leaves nothing and gets the default for the mode.
  if (ext.starts_with('.')) ext = trimSpace(std::string_view(ext).substr(1));
  ext = toLowerText(ext);
  if (ext.empty()) return audio ? "mp3" : "mp4";
  return ext;
}

std::string formatFilenameUploadDate(std::string_view text) {
  const std::string t = trimSpace(text);
  // Text with dashes in the right places is cut to its date, "2024-05-07T10:00" to "2024-05-07".
  // From anything else the digits are collected and the first eight used, so "20240507" gives the
  // same date; fewer than eight give an empty one.
  if (t.size() >= 10 && t[4] == '-' && t[7] == '-') return t.substr(0, 10);
  std::string digits;
  for (char c : t) {
    if (c >= '0' && c <= '9') digits.push_back(c);
  }
  if (digits.size() < 8) return {};
  return digits.substr(0, 4) + "-" + digits.substr(4, 2) + "-" + digits.substr(6, 2);
}

std::string renderExpectedOutputBase(bool hasPayload, std::string_view quality, const DownloadRequest& request,
                                     const mediaProbePayload& payload) {
  const downloadFilenameOptions o = resolveDownloadFilenameOptions(request);
  const DownloadRequest r = normalizeDownloadRequestFilenameFields(o, request);
  std::string pattern = trimSpace(r.pattern);
  if (pattern.empty()) pattern = "{title}";

  downloadFilenameValues v = resolveOutputFilenameValues(hasPayload, r, payload);
  if (o.compatibilityFilter) {
    v.title = sanitizeAutomaticFilenameSegment(v.title, "Unbenannt", true);
    v.artist = sanitizeAutomaticFilenameSegment(v.artist, "", true);
    v.playlistTitle = sanitizeAutomaticFilenameSegment(v.playlistTitle, "", true);
  }
  const std::string source =
      sanitizeAutomaticFilenameSegment(filenameSource(hasPayload, r, payload), "", o.compatibilityFilter);
  const std::string date = hasPayload ? formatFilenameUploadDate(payload.upload_date) : std::string();

  // These three are replaced before the title goes in, so a title that contains "{artist}" keeps
  // that text instead of having it filled in.
  pattern = replaceOptionalFilenamePlaceholder(pattern, "{quality}", normalizeRequestedOutputQuality(r.mode, quality));
  pattern = replaceOptionalFilenamePlaceholder(pattern, "{artist}", cleanFilenameSegment(v.artist));
  pattern = replaceOptionalFilenamePlaceholder(pattern, "{playlist}", cleanFilenameSegment(v.playlistTitle));
  // Has to be read before the loop below, which removes {index} from the pattern when there is no
  // index.
  const bool patternHasIndex = pattern.find("{index}") != std::string::npos;

  const std::string episodePrefix = episodeFilePrefix(r);
  // The first text that is not empty wins: episode prefix, playlist-order prefix, then the
  // playlist index of a custom pattern.
  std::string index = episodePrefix;
  if (index.empty()) index = playlistOrderFilePrefix(r);
  if (index.empty()) index = filenameIndex(o, r);
  // Used for {mode} alone; no extension is appended to the returned base name.
  const std::string extension = requestedOutputExtension(r);
  // A value the name does not have leaves no separator, brackets or blank
  // behind, as in the job's template.
  const std::array<std::pair<std::string_view, const std::string*>, 3> optional = {
      {{"{source}", &source}, {"{date}", &date}, {"{index}", &index}}};
  for (const auto& [placeholder, value] : optional) {
    if (value->empty()) pattern = replaceOptionalFilenamePlaceholder(pattern, placeholder, "");
  }

  // The struct holds pointers to the locals above, so they must stay alive and unchanged until
  // replacePlaceholders has run.
  placeholderValues values;
  values.title = &v.title;
  values.index = &index;
  values.source = &source;
  values.mode = &extension;
  values.date = &date;
  const std::string result = cleanFilenameSegment(replacePlaceholders(pattern, values));
  // An episode prefix has already been written where {index} stood, so the name is returned as it
  // is and does not get the prefix a second time. A pattern without {index} leaves the prefixes to
  // withDownloadFilePrefixes.
  if (patternHasIndex) {
    return episodePrefix.empty() ? result : withPlaylistOrderFilePrefix(result, r);
  }
  return withDownloadFilePrefixes(result, r);
}

}  // namespace kavrin
