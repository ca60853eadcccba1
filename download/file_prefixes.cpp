/*
 * Derives the episode and playlist-order numbers from the request and puts them before a base name
 * or into an output template. An empty prefix means there is nothing to add: a template then comes
 * back unchanged, a base name only cleaned. Where both apply to a base name, the episode prefix
 * goes on first, so the order number ends up outermost.
 */
#include "download/file_prefixes.h"

#include <algorithm>
#include <array>
#include <fmt/format.h>

#include "text/unicode_text.h"
#include "download/output_pattern.h"
#include "text/name_cleaners.h"
#include "media/library_identity.h"
#include "text/ascii_text.h"

namespace kavrin {

namespace {

constexpr std::string_view kIndexField = "%(playlist_index|)s";
constexpr std::string_view kDefaultTemplate = "%(title,fulltitle|Unbenannt)s.%(ext)s";

int decimalDigits(std::int64_t value) {
  int digits = 1;
  while (value >= 10) {
    value /= 10;
    ++digits;
  }
  return digits;
}

std::string zeroPadded(std::int64_t value, int width) { return fmt::format("{:0{}d}", value, width); }

// The prefix in place of the index field, or in front of the template.
std::string placeTemplatePrefix(std::string_view trimmedTemplate, std::string_view prefix) {
  const std::string escaped = escapeTemplatePercent(prefix);
  // Placing a prefix uses up the index field, so a second prefix placed in the same template goes
  // in front instead.
  if (trimmedTemplate.find(kIndexField) != std::string_view::npos) {
    return replaceAll(trimmedTemplate, kIndexField, escaped);
  }
  return escaped + " - " + std::string(trimmedTemplate);
}

std::string trimmedTemplateOrDefault(std::string_view outputTemplate) {
  std::string t = trimSpace(outputTemplate);
  if (t.empty()) t = std::string(kDefaultTemplate);
  return t;
}

}  // namespace

std::string episodeFilePrefix(const DownloadRequest& r) {
  if (!r.episodeNumbering) return {};
  // Without a season or episode number the prefix would be the playlist index, which the order
  // prefix already shows; this avoids "003 - 03 - Name".
  if (r.playlistOrderNumbering && r.seasonNumber <= 0 && r.episodeNumber <= 0) return {};
  const std::int64_t episode = r.episodeNumber > 0 ? r.episodeNumber : r.playlistIndex;
  if (episode <= 0) return {};
  if (r.seasonNumber > 0 || r.episodeNumber > 0) return formatEpisodeIdentifier(r.seasonNumber, episode);
  // At least two digits: 7 becomes "07", 123 stays "123".
  return zeroPadded(episode, std::max(2, decimalDigits(episode)));
}

std::string playlistOrderFilePrefix(const DownloadRequest& r) {
  if (!r.playlistOrderNumbering || r.playlistIndex <= 0) return {};
  // The width follows the whole playlist, so its names sort in order: with 12 entries index 3 is
  // "003", with 1500 it is "0003".
  const int width = r.playlistCount > 0 ? std::max(3, decimalDigits(r.playlistCount)) : 3;
  return zeroPadded(r.playlistIndex, width);
}

bool valueContainsEpisodePrefix(std::string_view valueText, std::string_view prefixText) {
  const std::string value = toUpperText(trimSpace(valueText));
  const std::string prefix = toUpperText(trimSpace(prefixText));
  if (value.empty() || prefix.empty()) return false;
  // Season and episode are compared as parsed numbers, not as text; a name without both above zero
  // does not count as carrying the prefix.
  if (prefix.front() == 'S') {
    auto [vs, ve] = parseSeasonEpisodeIdentifier(value);
    if (vs <= 0 || ve <= 0) return false;
    return parseSeasonEpisodeIdentifier(prefix) == std::pair{vs, ve};
  }
  if (prefix.front() == 'E') {
    if (value.starts_with(prefix)) return true;
    // The prefix must open the name or follow one of these, so the "E02" inside "LE02" is no
    // match.
    static constexpr std::array<std::string_view, 7> kBefore = {" ", "-", "_", ".", "\u00b7", "(", "["};
    for (auto before : kBefore) {
      if (value.find(std::string(before) + prefix) != std::string::npos) return true;
    }
    return false;
  }
  // A bare number counts only at the start and only when it ends there: "07 - Intro" carries "07",
  // "070 Intro" does not.
  if (!value.starts_with(prefix)) return false;
  const std::string_view rest = std::string_view(value).substr(prefix.size());
  if (rest.empty()) return true;
  static constexpr std::array<std::string_view, 7> kAfter = {"-", "_", ".", ":", "\u00b7", "(", "["};
  for (auto after : kAfter) {
    if (rest.starts_with(after)) return true;
  }
  return isUnicodeSpace(decodeRuneAt(rest, 0).cp);
}

std::string withEpisodeFilePrefix(std::string_view baseText, const DownloadRequest& r) {
  std::string base = cleanFilenameSegment(baseText);
  const std::string prefix = episodeFilePrefix(r);
  if (prefix.empty() || base.empty()) return base;
  // The request's title is checked too, so a base name built from other values gets no number the
  // title already shows.
  if (valueContainsEpisodePrefix(base, prefix) || valueContainsEpisodePrefix(r.title, prefix)) return base;
  return prefix + " - " + base;
}

std::string withPlaylistOrderFilePrefix(std::string_view baseText, const DownloadRequest& r) {
  std::string base = cleanFilenameSegment(baseText);
  const std::string prefix = playlistOrderFilePrefix(r);
  // Unlike the episode prefix, this one is not looked for in the name, so a second call would add
  // it again.
  if (prefix.empty()) return base;
  if (base.empty()) return {};
  return prefix + " - " + base;
}

std::string withDownloadFilePrefixes(std::string_view base, const DownloadRequest& r) {
  return withPlaylistOrderFilePrefix(withEpisodeFilePrefix(base, r), r);
}

std::string applyEpisodeOutputPrefix(std::string_view outputTemplate, const DownloadRequest& r) {
  const std::string prefix = episodeFilePrefix(r);
  if (prefix.empty()) return std::string(outputTemplate);
  const std::string t = trimmedTemplateOrDefault(outputTemplate);
  // A template with the index field skips this check, since the field still has to be replaced by
  // the prefix.
  if (t.find(kIndexField) == std::string::npos &&
      (valueContainsEpisodePrefix(t, prefix) || valueContainsEpisodePrefix(r.title, prefix))) {
    return t;
  }
  return placeTemplatePrefix(t, prefix);
}

std::string applyPlaylistOrderOutputPrefix(std::string_view outputTemplate, const DownloadRequest& r) {
  const std::string prefix = playlistOrderFilePrefix(r);
  if (prefix.empty()) return std::string(outputTemplate);
  return placeTemplatePrefix(trimmedTemplateOrDefault(outputTemplate), prefix);
}

}  // namespace kavrin
