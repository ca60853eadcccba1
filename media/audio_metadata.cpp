/*
 * Derives title, artist and base name for audio downloads, and title, artist and playlist values
 * for video file names, from a payload and a download request. For audio, jobAudioDownloadMetadata
 * either takes the pair already resolved in the request or goes through audioTitleAndArtist, which
 * cleans the payload's fields and tries its splitting rules in a fixed order. withAudioBaseName
 * then joins the chosen parts, and the compatibility filter, if asked for, comes last. Comparisons
 * use normalizeAudioCompare, while the returned text keeps its own case and punctuation.
 */
#include "media/audio_metadata.h"

#include <array>
#include <initializer_list>
#include <re2/re2.h>
#include <span>
#include <vector>
#include <utf8proc.h>

#include "text/unicode_text.h"
#include "media/requested_quality.h"
#include "text/name_cleaners.h"

namespace kavrin {

namespace {

constexpr std::string_view kUntitled = "Unbenannt";
constexpr std::size_t kArtistCandidateLimit = 80;  // code points

// Tried in this order, spaced forms before bare ones. For "AC-DC - Song" with the known artist
// "AC-DC", a bare hyphen tried first would cut after "AC", which also passes as a match.
constexpr std::array<std::string_view, 8> kArtistSeparators = {" - ", " \u2013 ", " \u2014 ", " | ",
                                                               ":",   "\u2013",   "\u2014",   "-"};
// Used when no artist is known, so bare hyphens and colons are left out: they would cut titles
// such as "Spider-Man".
constexpr std::array<std::string_view, 3> kGenericSeparators = {" - ", " \u2013 ", " \u2014 "};
// The two bars differ in length, one byte and three bytes in UTF-8, so code that skips a bar needs
// the length of the one it matched.
constexpr std::array<std::string_view, 2> kDescriptorBars = {"|", "\uFF5C"};
constexpr std::array<std::string_view, 4> kDescriptorPhrases = {"official video", "official audio", "lyric video",
                                                                "lyrics"};

// Matches one quality mark at the end, and only after a dash: " - 320 kbps" or " - 1080p60", but
// not a bare "320 kbps". The object is allocated once and deliberately not destroyed, so it stays
// usable during static destruction.
const RE2& qualitySuffix() {
  static const RE2& re = *new RE2(
      "(?i)\\s*[-\u2013\u2014]\\s*(?:best|source|quelle|ueber quelle|\u00fcber quelle|"
      "(?:\\d{2,4})\\s*k(?:bps)?|(?:\\d{3,4})p(?:\\d{2})?)\\s*$");
  return re;
}

// The blank belongs to the set too, so trimming removes mixed runs such as " - " in one go.
// Malformed bytes do not match and stop the trimming.
bool isDashRune(const DecodedRune& r) {
  return r.valid && (r.cp == U' ' || r.cp == U'-' || r.cp == U'\u2013' || r.cp == U'\u2014');
}

std::string_view trimDashSetRight(std::string_view text) {
  while (!text.empty()) {
    // Step back over one UTF-8 sequence.
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    DecodedRune r = decodeRuneAt(text, start);
    // The sequence must end exactly at the end of the text. If it does not, the tail is malformed,
    // and cutting r.length bytes could remove the wrong ones.
    if (start + r.length != text.size() || !isDashRune(r)) break;
    text.remove_suffix(r.length);
  }
  return text;
}

std::string_view trimDashSet(std::string_view text) {
  while (!text.empty()) {
    DecodedRune r = decodeRuneAt(text, 0);
    if (!isDashRune(r)) break;
    text.remove_prefix(r.length);
  }
  return trimDashSetRight(text);
}

std::size_t codePointCount(std::string_view text) {
  std::size_t n = 0;
  // Relies on decodeRuneAt giving a length of at least one for malformed bytes too; a length of
  // zero would loop forever.
  for (std::size_t pos = 0; pos < text.size(); pos += decodeRuneAt(text, pos).length) ++n;
  return n;
}

// Letters and numbers of any script count; marks, punctuation and symbols do not and so act as
// word breaks in normalizeAudioCompare.
bool isLetterOrNumber(char32_t cp) {
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(cp))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
      return true;
    default:
      return false;
  }
}

// The first candidate that is not empty after the light clean-up.
std::string firstNonEmpty(std::initializer_list<std::string_view> candidates) {
  for (std::string_view c : candidates) {
    std::string cleaned = cleanEmbeddedMetadataValue(c);
    if (!cleaned.empty()) return cleaned;
  }
  return {};
}

// Splits at the first occurrence of a separator; needs text before it and,
// trimmed, text after it.
bool splitAt(std::string_view value, std::string_view separator, std::string_view& before, std::string& after) {
  // Later occurrences are not tried: "A - B - C" gives "A" and "B - C". `before` is a view into
  // `value` and is not trimmed, and both outputs stay untouched when the result is false.
  std::size_t at = value.find(separator);
  if (at == std::string_view::npos || at == 0) return false;
  std::string rest = trimSpace(value.substr(at + separator.size()));
  if (rest.empty()) return false;
  before = value.substr(0, at);
  after = std::move(rest);
  return true;
}

bool isDescriptorPhrase(std::string_view normalized) {
  for (std::string_view phrase : kDescriptorPhrases) {
    if (normalized == phrase) return true;
  }
  return false;
}

// Whole-word containment of `needle` in `haystack` (both normalised).
bool containsWords(const std::string& haystack, const std::string& needle) {
  // The added blanks make the ends of the text count as word borders, so "art" is not found in
  // "smart". Both arguments must be non-empty, which audioArtistPrefixMatchesKnown checks first.
  return (" " + haystack + " ").find(" " + needle + " ") != std::string::npos;
}

// Takes the first separator that both splits the value and has a prefix `accept` agrees to; a
// refused prefix moves on to the next separator. The artist comes back cleaned, the title merely
// trimmed, so callers clean it themselves. Without a split the whole value is returned as the
// title.
template <typename Accept>
audioArtistTitleSplit splitWith(std::string_view value, std::span<const std::string_view> seps, Accept accept) {
  for (std::string_view sep : seps) {
    std::string_view before;
    std::string after;
    if (!splitAt(value, sep, before, after)) continue;
    if (!accept(before)) continue;
    return {cleanAudioTitleValue(before), std::move(after), true};
  }
  return {{}, std::string(value), false};
}

}  // namespace

// Reduces text to lower-case words with one blank between them, so "AC/DC - Live!" becomes "ac dc
// live". Text without letters or numbers becomes empty, which callers treat as unable to match.
std::string normalizeAudioCompare(std::string_view text) {
  const std::string lower = toLowerText(cleanEmbeddedMetadataValue(text));
  std::string out;
  out.reserve(lower.size());
  bool pendingBlank = false;
  for (std::size_t pos = 0; pos < lower.size();) {
    DecodedRune r = decodeRuneAt(lower, pos);
    if (!r.valid || !isLetterOrNumber(r.cp)) {
      pendingBlank = true;
    } else {
      // The blank is written just before the next letter or number, which collapses runs and
      // leaves none at either end.
      if (pendingBlank && !out.empty()) out.push_back(' ');
      pendingBlank = false;
      out.append(lower, pos, r.length);
    }
    pos += r.length;
  }
  return out;
}

std::string cleanAudioTitleValue(std::string_view text) {
  std::string value = cleanEmbeddedMetadataValue(text);
  // One pass removes one suffix, so stacked marks need several: "Song - 320k - best" becomes "Song
  // - 320k" and then "Song". The loop ends when a pass changes nothing.
  while (!value.empty()) {
    std::string next = value;
    RE2::Replace(&next, qualitySuffix(), "");
    next = trimSpace(next);
    if (next == value) break;
    value = std::move(next);
  }
  return std::string(trimDashSet(value));
}

// Containment is tested both ways because either side may carry extra words: "Queen" matches
// "Queen Official" in both orders. Empty text on either side matches nothing.
bool audioArtistPrefixMatchesKnown(std::string_view prefix, std::string_view known) {
  const std::string p = normalizeAudioCompare(prefix);
  const std::string k = normalizeAudioCompare(known);
  if (p.empty() || k.empty()) return false;
  if (p == k) return true;
  return containsWords(p, k) || containsWords(k, p);
}

// True when the track name is a proper part of the title, in which case audioTitleAndArtist keeps
// the fuller title. This is a plain substring test, not a whole-word one, and equal names give
// false.
bool audioTrackLooksLikeGenericTail(std::string_view track, std::string_view title) {
  const std::string k = normalizeAudioCompare(track);
  const std::string t = normalizeAudioCompare(title);
  if (k.empty() || t.empty() || k == t) return false;
  return t.find(k) != std::string::npos;
}

// Stands in for a known artist by ruling out prefixes that are too long, begin or end with the
// word "mix", contain "playlist" or are a descriptor phrase as a whole. "Remix" passes, since
// "mix" has to be its own word.
bool audioGenericArtistPrefixLooksPlausible(std::string_view prefix) {
  const std::string trimmed = trimSpace(prefix);
  const std::string n = normalizeAudioCompare(trimmed);
  if (n.empty() || codePointCount(trimmed) > kArtistCandidateLimit) return false;
  if (n == "mix" || n.starts_with("mix ") || n.ends_with(" mix")) return false;
  if (n.find("playlist") != std::string::npos) return false;
  return !isDescriptorPhrase(n);
}

audioArtistTitleSplit splitLeadingAudioArtistTitle(std::string_view value, std::string_view knownArtist) {
  const std::string v = trimSpace(value);
  const std::string known = trimSpace(knownArtist);
  if (v.empty() || known.empty()) return {{}, v, false};
  return splitWith(v, kArtistSeparators,
                   [&](std::string_view before) { return audioArtistPrefixMatchesKnown(before, known); });
}

audioArtistTitleSplit splitGenericLeadingAudioArtistTitle(std::string_view value) {
  const std::string v = trimSpace(value);
  if (v.empty()) return {{}, v, false};
  return splitWith(v, kGenericSeparators,
                   [](std::string_view before) { return audioGenericArtistPrefixLooksPlausible(before); });
}

std::string stripLeadingAudioArtist(std::string_view value, std::string_view knownArtist) {
  audioArtistTitleSplit s = splitLeadingAudioArtistTitle(value, knownArtist);
  return s.split ? s.title : trimSpace(value);
}

// Cuts the prefix only if it is exactly "mix" or "playlist" after normalising: "Mix - Queen" gives
// "Queen", while "Summer Mix - Queen" stays whole.
std::string stripGenericPlaylistPrefix(std::string_view text) {
  const std::string t = trimSpace(text);
  for (std::string_view sep : kGenericSeparators) {
    std::string_view before;
    std::string after;
    if (!splitAt(t, sep, before, after)) continue;
    const std::string n = normalizeAudioCompare(before);
    if (n == "mix" || n == "playlist") return cleanAudioTitleValue(after);
  }
  return t;
}

std::string audioArtistHintFromPlaylist(std::string_view playlistTitle, std::string_view playlist,
                                        std::string_view album) {
  // The first candidate with text left after cleaning decides; later ones are not consulted even
  // if its prefix cannot be stripped.
  for (std::string_view candidate : {playlistTitle, playlist, album}) {
    std::string cleaned = cleanAudioTitleValue(candidate);
    if (cleaned.empty()) continue;
    std::string hint = stripGenericPlaylistPrefix(cleaned);
    return hint.empty() ? cleaned : hint;
  }
  return {};
}

// Recognises titles with a dangling dash before a bar. "Song - | Artist | Official Video" gives
// the title "Song" and the artist "Artist"; "Song | Artist" has no such dash and is not split
// here. An unsplit result is empty, unlike that of splitWith, so callers must check `split`.
audioArtistTitleSplit splitDecoratedPlaylistSongTitle(std::string_view title) {
  const std::string cleaned = cleanEmbeddedMetadataValue(title);
  if (cleaned.empty()) return {};
  std::size_t bar = std::string::npos;
  std::size_t barLength = 0;
  for (std::string_view candidate : kDescriptorBars) {
    std::size_t at = cleaned.find(candidate);
    // npos is the largest value, so a bar that is not found loses against one that is, and the
    // leftmost bar wins.
    if (at < bar) {
      bar = at;
      barLength = candidate.size();
    }
  }
  if (bar == std::string::npos || bar == 0) return {};
  const std::string left = trimSpace(std::string_view(cleaned).substr(0, bar));
  const std::string leftBare = trimSpace(trimDashSetRight(left));
  // If trimming dashes changed nothing, there was no dangling dash and the bar may be an ordinary
  // part of the title.
  if (leftBare.empty() || leftBare == left) return {};
  // The artist may come back empty while the split still counts; audioTitleAndArtist then falls
  // back to the uploader.
  std::string artist = audioArtistFromDescriptorSuffix(std::string_view(cleaned).substr(bar + barLength));
  return {std::move(artist), cleanAudioTitleValue(leftBare), true};
}

std::string audioArtistFromDescriptorSuffix(std::string_view text) {
  // Pieces between runs of bars, empty pieces dropped.
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  std::size_t pos = 0;
  auto barAt = [&](std::size_t at) -> std::size_t {
    for (std::string_view bar : kDescriptorBars) {
      if (text.substr(at).starts_with(bar)) return bar.size();
    }
    return 0;
  };
  while (pos < text.size()) {
    if (std::size_t len = barAt(pos); len > 0) {
      if (pos > start) pieces.push_back(text.substr(start, pos - start));
      pos += len;
      start = pos;
    } else {
      ++pos;
    }
  }
  if (start < text.size()) pieces.push_back(text.substr(start));

  // Searched from the end, passing over descriptor phrases, overlong pieces and pieces without
  // letters or numbers. For " Artist | Official Video" the last piece is skipped and "Artist" is
  // returned.
  for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
    std::string c = cleanAudioTitleValue(*it);
    if (c.empty() || codePointCount(c) > kArtistCandidateLimit) continue;
    const std::string n = normalizeAudioCompare(c);
    if (n.empty() || isDescriptorPhrase(n)) continue;
    return c;
  }
  return {};
}

// Gathers the cleaned fields, picks a provisional title and artist, then lets one splitting rule
// refine them. The order of the rules decides which source wins, so moving a branch changes the
// results.
audioDownloadMetadata audioTitleAndArtist(const mediaProbePayload& p) {
  const std::string artistMeta = firstNonEmpty({p.artist, p.creator});
  const std::string uploader = firstNonEmpty({p.uploader, p.channel});
  const std::string hint = audioArtistHintFromPlaylist(p.playlist_title, p.playlist, p.album);
  const std::string titleMeta = firstNonEmpty({p.title, p.fulltitle});
  const std::string trackMeta = firstNonEmpty({p.track, p.alt_title});

  std::string title;
  std::string artist;
  const audioArtistTitleSplit decorated = splitDecoratedPlaylistSongTitle(titleMeta);
  if (decorated.split) {
    title = decorated.title;
    artist = artistMeta.empty() ? decorated.artist : artistMeta;
  } else {
    // A track name found inside the title is taken as the shorter form, so the title is kept;
    // otherwise the track name is preferred when there is one.
    if (!trackMeta.empty() && !titleMeta.empty() && audioTrackLooksLikeGenericTail(trackMeta, titleMeta)) {
      title = cleanAudioTitleValue(titleMeta);
    } else {
      title = cleanAudioTitleValue(trackMeta.empty() ? titleMeta : trackMeta);
    }
    artist = artistMeta;
  }

  // The playlist hint goes first and replaces an artist set above. With the playlist "Mix -
  // Queen", the title "Queen - Innuendo" gives the artist "Queen" and the title "Innuendo".
  if (auto s = splitLeadingAudioArtistTitle(title, hint); s.split) {
    artist = std::move(s.artist);
    title = cleanAudioTitleValue(s.title);
  } else if (auto k = splitLeadingAudioArtistTitle(title, artistMeta); k.split) {
    artist = std::move(k.artist);
    title = cleanAudioTitleValue(k.title);
  } else if (decorated.split) {
    if (!artistMeta.empty()) {
      title = cleanAudioTitleValue(stripLeadingAudioArtist(title, artistMeta));
    } else if (artist.empty()) {
      artist = uploader;
    }
  } else if (auto g = splitGenericLeadingAudioArtistTitle(title); g.split) {
    artist = std::move(g.artist);
    title = cleanAudioTitleValue(g.title);
  } else if (!artistMeta.empty()) {
    title = cleanAudioTitleValue(stripLeadingAudioArtist(title, artistMeta));
  } else {
    artist = uploader;
  }

  // Checked last because the clean-up in the branches above can empty the title.
  if (title.empty()) title = std::string(kUntitled);
  return {std::move(title), std::move(artist), {}};
}

namespace {

// Joins artist, title and quality in that order with " - " and leaves out parts that are empty
// after cleaning, so no stray separators appear. The references point into `out`, so title and
// artist must not be changed while they are in use.
audioDownloadMetadata withAudioBaseName(audioDownloadMetadata out, bool includeArtist, bool includeQuality,
                                        std::string_view quality) {
  const std::string& title = out.title;
  const std::string& artist = out.artist;
  std::vector<std::string> parts;
  if (includeArtist && !artist.empty()) {
    if (std::string a = cleanFilenameSegment(artist); !a.empty()) parts.push_back(std::move(a));
  }
  if (std::string t = cleanFilenameSegment(title); !t.empty()) parts.push_back(std::move(t));
  if (includeQuality) {
    std::string q = cleanFilenameSegment(normalizeRequestedOutputQuality("audio", quality));
    if (!q.empty()) parts.push_back(std::move(q));
  }
  std::string joined;
  for (const auto& part : parts) {
    if (!joined.empty()) joined += " - ";
    joined += part;
  }
  // The joined name is cleaned again as a whole, since its parts were cleaned one by one. If
  // nothing remains, the title alone is tried.
  out.baseName = cleanFilenameSegment(joined);
  if (out.baseName.empty()) out.baseName = cleanFilenameSegment(title);
  return out;
}

}  // namespace

audioDownloadMetadata buildAudioDownloadMetadata(bool includeArtist, bool includeQuality, std::string_view quality,
                                                 const mediaProbePayload& p) {
  return withAudioBaseName(audioTitleAndArtist(p), includeArtist, includeQuality, quality);
}

// Uses the request's resolved pair when both halves are present. With just one of them it works
// from the payload, and that half overrides the payload's value unless compatibility is set.
audioDownloadMetadata jobAudioDownloadMetadata(bool includeArtist, bool includeQuality, std::string_view quality,
                                               bool compatibility, const DownloadRequest& r,
                                               const mediaProbePayload& payload) {
  audioDownloadMetadata out;
  std::string title = trimSpace(r.resolvedAudioTitle);
  std::string artist = trimSpace(r.resolvedAudioArtist);
  if (!title.empty() && !artist.empty()) {
    // What the analysis showed is what the file gets: splitting its title
    // again would turn a programme name into the artist.
    out = withAudioBaseName({std::move(title), std::move(artist), {}}, includeArtist, includeQuality, quality);
  } else {
    mediaProbePayload named = payload;
    if (!compatibility) {
      // Both title fields are replaced, so the payload's own full title cannot come back as the
      // fallback. A track name in the payload can still take precedence in audioTitleAndArtist.
      if (!title.empty()) named.title = named.fulltitle = title;
      if (!artist.empty()) named.artist = artist;
    }
    out = buildAudioDownloadMetadata(includeArtist, includeQuality, quality, named);
  }
  return compatibility ? applyAudioCompatibilityFilter(out) : out;
}

audioDownloadMetadata applyAudioCompatibilityFilter(const audioDownloadMetadata& m) {
  audioDownloadMetadata out;
  out.title = cleanFilenameCompatibilityText(m.title);
  // The placeholder must be set before the base name is handled, because the base name falls back
  // to this title.
  if (out.title.empty()) out.title = std::string(kUntitled);
  out.artist = cleanFilenameCompatibilityText(m.artist);
  out.baseName = cleanFilenameSegment(cleanFilenameCompatibilityText(m.baseName));
  if (out.baseName.empty()) out.baseName = cleanFilenameSegment(out.title);
  return out;
}

std::string downloadPlaylistMetadataTitle(bool hasPayload, bool compatibility, const DownloadRequest& request,
                                          const mediaProbePayload& p) {
  const std::string requested = trimSpace(request.playlistTitle);
  // The request's title outranks the payload's. With a payload the value gets the metadata
  // clean-up, without one it is just trimmed.
  std::string value = hasPayload ? firstNonEmpty({requested, p.playlist_title, p.playlist}) : requested;
  // An empty value skips the sanitizer and is returned empty, so callers can still tell that there
  // is no playlist title.
  if (compatibility && !value.empty()) {
    return sanitizeAutomaticFilenameSegment(value, "Playlist", true);
  }
  return value;
}

// Precedence differs by field: title and artist come from the payload first and the request
// second, while a playlist title in the request beats the payload's. Only the title gets a
// placeholder; the other two may stay empty.
downloadFilenameValues resolveDownloadFilenameValues(bool hasPayload, const DownloadRequest& request,
                                                     const mediaProbePayload& p) {
  downloadFilenameValues v{trimSpace(request.title), trimSpace(request.artist), trimSpace(request.playlistTitle)};
  if (hasPayload) {
    v.title = firstNonEmpty({p.title, p.fulltitle, v.title});
    v.artist = firstNonEmpty({p.artist, p.creator, v.artist});
    v.playlistTitle = firstNonEmpty({v.playlistTitle, p.playlist_title, p.playlist});
  }
  if (v.title.empty()) v.title = std::string(kUntitled);
  return v;
}

// Resolves the values first and sanitizes them after, so the choice between sources is made on the
// unsanitized text.
downloadFilenameValues buildVideoDownloadMetadata(bool hasPayload, const DownloadRequest& request,
                                                  const mediaProbePayload& p) {
  downloadFilenameValues v = resolveDownloadFilenameValues(hasPayload, request, p);
  return {sanitizeAutomaticFilenameSegment(v.title, kUntitled, true),
          sanitizeAutomaticFilenameSegment(v.artist, "", true),
          sanitizeAutomaticFilenameSegment(v.playlistTitle, "", true)};
}

}  // namespace kavrin
