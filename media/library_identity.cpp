/*
 * Works out where a media file came from and which season and episode it is, from ffprobe tags and
 * the file name. collectFFprobeTags merges the tags into one set with lower-case keys, and the
 * later lookups rely on that, since firstFFprobeTag lower-cases the keys it searches for.
 * episodeNumbersFromMetadata derives the numbers, trying the tags before the file name.
 * applyLibraryIdentityMetadata then fills in source, provider, series, season and episode texts,
 * and reads the numbers, album and title already in the record, so it has to come after they are
 * set. In the lookups, 0 and the empty string mean unknown.
 */
#include "media/library_identity.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <vector>

#include <fmt/format.h>

#include "base/clean_path.h"
#include "media/source_provider.h"
#include "net/web_url.h"
#include "text/ascii_text.h"
#include "text/name_cleaners.h"
#include "text/unicode_text.h"

namespace kavrin {
namespace {

// A decimal text of digits as a number; 0 when it does not fit.
std::int64_t decimalValue(re2::StringPiece digits) {
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // A number past the 64-bit range, or text left over after the digits, counts as unknown instead
  // of giving a clipped value.
  if (ec != std::errc() || end != digits.data() + digits.size()) return 0;
  return value;
}

bool isBroadcaster(std::string_view provider) {
  std::string p = normalizeLibraryProvider(provider);
  return p == "ard" || p == "orf" || p == "zdf" || p == "arte";
}

std::string tagValue(const FFprobeTagSet& tags, std::string_view key) { return firstFFprobeTag(tags, {key}); }

std::string lastPathElement(std::string_view path) {
  std::string cleaned = cleanPath(path);
  std::size_t slash = cleaned.rfind('/');
  return slash == std::string::npos ? cleaned : cleaned.substr(slash + 1);
}

constexpr std::array<std::string_view, 7> kProviderIds = {"youtube", "ard", "zdf", "orf", "arte", "generic", "local"};

}  // namespace

// The patterns are allocated on first use and never deleted, so a reference stays valid until the
// process ends, even while other static objects are being destroyed.
const RE2& metadataYearPattern() {
  static const RE2& re = *new RE2(R"(\b(\d{4})\b)");
  return re;
}
// The letter and digit guards on both sides keep "XS1E2" and "S1E2b" out. 0* strips leading zeros
// but leaves the group at least one digit, so "S00E05" captures 0 and 5.
const RE2& seasonEpisodeIdentifierPattern() {
  static const RE2& re = *new RE2(R"((?i)(?:^|[^\pL\pN])S0*(\d+)\s*E0*(\d+)(?:[^\pL\pN]|$))");
  return re;
}
// At most one separator may stand between word and number: "Staffel - 02" captures 2, "Staffel Nr.
// 2" does not match.
const RE2& seasonLabelPattern() {
  static const RE2& re = *new RE2(R"((?i)\b(?:season|staffel)\s*[:#._-]?\s*0*(\d+))");
  return re;
}
const RE2& episodeLabelPattern() {
  static const RE2& re = *new RE2(R"((?i)\b(?:episode|folge)\s*[:#._-]?\s*0*(\d+))");
  return re;
}
const RE2& firstNumberPattern() {
  static const RE2& re = *new RE2(R"((?:^|\D)0*(\d+)(?:\D|$))");
  return re;
}
const RE2& wholeNumberPattern() {
  static const RE2& re = *new RE2(R"(^\s*0*(\d+)\s*$)");
  return re;
}
const RE2& numberPairPattern() {
  static const RE2& re = *new RE2(R"((?:^|\D)0*(\d+)\s*/\s*0*(\d+)(?:\D|$))");
  return re;
}

FFprobeTagSet normalizeFFprobeTags(const FFprobeTagSet& raw) {
  FFprobeTagSet out;
  for (const auto& [key, value] : raw) {
    std::string k = asciiLower(trimSpace(key));
    std::string v = cleanEmbeddedMetadataValue(value);
    // Keys that differ only in case or outer blanks fall together, and the last one visited wins.
    // Skipping empty values first keeps a blank one from replacing a filled one.
    if (k.empty() || v.empty()) continue;
    out[k] = std::move(v);
  }
  return out;
}

FFprobeTagSet collectFFprobeTags(const ffprobePayload& payload) {
  FFprobeTagSet tags = normalizeFFprobeTags(payload.format.tags);
  for (const auto& stream : payload.streams) {
    // try_emplace keeps what is there, so an earlier stream also beats a later one. Blank format
    // tags are already gone by now and do not hide a stream's value.
    for (auto& [key, value] : normalizeFFprobeTags(stream.tags)) tags.try_emplace(key, value);
  }
  return tags;
}

std::string firstFFprobeTag(const FFprobeTagSet& tags, std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    auto it = tags.find(asciiLower(trimSpace(key)));
    if (it == tags.end()) continue;
    // Cleaned here as well, so a set that skipped normalizeFFprobeTags also works if its keys are
    // lower-case. A key with a blank value does not end the search.
    std::string value = cleanEmbeddedMetadataValue(it->second);
    if (!value.empty()) return value;
  }
  return {};
}

std::string normalizeLibraryProvider(std::string_view text) {
  std::string id = asciiLower(trimSpace(text));
  if (std::find(kProviderIds.begin(), kProviderIds.end(), id) != kProviderIds.end()) return id;
  std::string detected = DetectSourceProvider("", {text});
  // Text that is merely detected as generic gives empty, while the word "generic" itself was
  // returned by the table lookup above. Callers can thus tell a stated provider from an
  // unrecognised text.
  return detected == kProviderGeneric ? std::string() : detected;
}

std::string librarySourceForProvider(std::string_view text) {
  std::string id = normalizeLibraryProvider(text);
  if (id == kProviderARD) return std::string(kARDMediathekDomain);
  if (id == kProviderORF) return std::string(kORFOnDemandHost);
  if (id == kProviderZDF) return std::string(kZDFDomain);
  if (id == kProviderArte) return std::string(kArteDomain);
  if (id == kProviderYouTube) return std::string(kYouTubeMainDomain);
  return {};
}

std::string libraryHostFromMetadataValue(std::string_view value) {
  std::string text = cleanEmbeddedMetadataValue(value);
  if (text.empty() || text.find_first_of("\r\n\t ") != std::string::npos) return {};
  // A bare host needs a scheme before the URL parser can split it.
  if (text.find("://") == std::string::npos) text = "https://" + text;
  auto url = parseWebURL(text);
  if (!url || (url->scheme != "http" && url->scheme != "https")) return {};
  std::string host = trimSpace(url->hostname());
  if (host.empty()) return {};
  if (host.back() == '.') host.pop_back();
  host = asciiLower(host);
  if (host.starts_with("www.")) host.erase(0, 4);
  if (host.find('.') == std::string::npos) return {};
  return host;
}

bool libraryMetadataValueHasHTTPURL(std::string_view value) {
  std::string lower = asciiLower(trimSpace(value));
  return lower.starts_with("http://") || lower.starts_with("https://");
}

LibrarySourceAndProvider librarySourceAndProviderFromMetadata(const FFprobeTagSet& tags) {
  std::string host;
  std::string provider;
  const std::string sourceTag = tagValue(tags, "kavrin_source");
  const std::string providerTag = normalizeLibraryProvider(tagValue(tags, "kavrin_provider"));
  // Either kavrin tag is enough to shut out the general tags below. A kavrin_provider text that
  // normalises to empty does not count, so without a kavrin_source it leads to the else branch.
  if (!sourceTag.empty() || !providerTag.empty()) {
    host = libraryHostFromMetadataValue(sourceTag);
    provider = providerTag;
    if (provider.empty() && !sourceTag.empty()) {
      std::string detected = DetectSourceProvider(sourceTag, {sourceTag});
      if (detected != kProviderGeneric) {
        provider = detected;
      } else if (!host.empty()) {
        provider = std::string(kProviderGeneric);
      }
    }
    // Reached when kavrin_source gives neither a known provider nor a host.
    if (provider.empty()) provider = "local";
  } else {
    provider = normalizeLibraryProvider(tagValue(tags, "provider"));
    struct Candidate {
      std::string_view key;
      bool bareHostAllowed;
    };
    static constexpr std::array<Candidate, 4> kCandidates = {
        {{"source", true}, {"webpage_url", false}, {"purl", false}, {"comment", false}}};
    for (const auto& candidate : kCandidates) {
      std::string value = tagValue(tags, candidate.key);
      if (trimSpace(value).empty()) continue;
      if (!candidate.bareHostAllowed && !libraryMetadataValueHasHTTPURL(value)) continue;
      // Host and provider each come from the first tag that yields one, so they may stem from
      // different tags.
      if (host.empty()) host = libraryHostFromMetadataValue(value);
      if (provider.empty()) {
        std::string detected = DetectSourceProvider(value, {value});
        if (detected != kProviderGeneric) provider = detected;
      }
    }
    if (provider.empty()) {
      if (host.empty()) return {"", "local"};
      provider = DetectSourceProvider("https://" + host, {host});
    }
  }
  // A provider with a fixed host overrides the host found in the tags, so links to different hosts
  // of one provider end up under one source.
  if (std::string canonical = librarySourceForProvider(provider); !canonical.empty()) {
    return {canonical, provider};
  }
  if (provider == "local") return {"", "local"};
  if (provider.empty()) provider = std::string(kProviderGeneric);
  return {host, provider};
}

void applyLibraryIdentityMetadata(localMediaProbeInfo* info, const FFprobeTagSet& tags) {
  if (info == nullptr) return;
  auto [source, provider] = librarySourceAndProviderFromMetadata(tags);
  // Set first, because the broadcaster test below reads the record's provider.
  info->Source = source;
  info->Provider = provider;
  info->Series = firstFFprobeTag(tags, {"kavrin_series", "series", "show"});
  const bool hasEpisodeInfo = info->SeasonNumber > 0 || info->EpisodeNumber > 0 ||
                              !firstFFprobeTag(tags, {"kavrin_episode", "episode"}).empty();
  const bool broadcaster = isBroadcaster(info->Provider);
  // The album stands in for the series only when a number or an episode tag marks the file as an
  // episode. This must precede the title fallback below, which needs a series.
  if (broadcaster && hasEpisodeInfo && info->Series.empty()) info->Series = info->Album;
  info->Season = firstFFprobeTag(tags, {"kavrin_season", "season"});
  if (info->Season.empty() && info->SeasonNumber > 0) info->Season = std::to_string(info->SeasonNumber);
  info->Episode = firstFFprobeTag(tags, {"kavrin_episode", "episode"});
  if (info->Episode.empty()) {
    // Identifier, label and pair forms of an episode id only give numbers.
    std::string episodeID = tagValue(tags, "episode_id");
    auto [s, e] = parseSeasonEpisodeIdentifier(episodeID);
    // "S01E05", "Folge 5" and "3/12" are kept out of the episode text. A plain "1234" is none of
    // these forms and is used as it stands.
    const bool numbersOnly = (s > 0 && e > 0) || RE2::PartialMatch(episodeID, episodeLabelPattern()) ||
                             RE2::PartialMatch(episodeID, numberPairPattern());
    if (!numbersOnly) info->Episode = episodeID;
  }
  // Comes before the number fallback, so a broadcaster's episode shows its title and falls back to
  // its number only when the title is empty.
  if (info->Episode.empty() && broadcaster && hasEpisodeInfo && !info->Series.empty()) {
    info->Episode = info->Title;
  }
  if (info->Episode.empty() && info->EpisodeNumber > 0) info->Episode = std::to_string(info->EpisodeNumber);
}

std::string firstMetadataYearTag(const FFprobeTagSet& tags, std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    std::string value = tagValue(tags, key);
    if (value.empty()) continue;
    re2::StringPiece year;
    // The first filled key decides, even without a year in it: "2021-03-04" gives "2021", while
    // "20210304" has no separate four-digit word and is returned whole.
    if (RE2::PartialMatch(value, metadataYearPattern(), &year)) return std::string(year);
    return value;
  }
  return {};
}

std::int64_t parsePositiveMetadataNumber(std::string_view text) {
  std::string trimmed = trimSpace(text);
  re2::StringPiece digits;
  // Only the first number counts: "3/12" gives 3, and "0/12" gives 0, not 12.
  if (!RE2::PartialMatch(trimmed, firstNumberPattern(), &digits)) return 0;
  std::int64_t n = decimalValue(digits);
  return n > 0 ? n : 0;
}

std::int64_t firstPositiveMetadataNumber(const FFprobeTagSet& tags, std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    if (std::int64_t n = parsePositiveMetadataNumber(tagValue(tags, key)); n > 0) return n;
  }
  return 0;
}

std::int64_t positiveMatchNumber(const RE2& pattern, std::string_view text, int group) {
  if (group < 0 || group > pattern.NumberOfCapturingGroups()) return 0;
  std::string trimmed = trimSpace(text);
  // Slot 0 holds the whole match, hence one more slot than the group's index.
  std::vector<re2::StringPiece> groups(static_cast<std::size_t>(group) + 1);
  if (!pattern.Match(trimmed, 0, trimmed.size(), RE2::UNANCHORED, groups.data(), group + 1)) return 0;
  const auto& match = groups[static_cast<std::size_t>(group)];
  // RE2 leaves the data pointer null for a group that took no part in the match.
  if (match.data() == nullptr || match.empty()) return 0;
  std::string_view digits(match.data(), match.size());
  if (!std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c) != 0; })) {
    return 0;
  }
  std::int64_t n = decimalValue(digits);
  return n > 0 ? n : 0;
}

std::int64_t parseLabeledMetadataNumber(std::string_view text, const RE2* labelPattern) {
  std::string trimmed = trimSpace(text);
  re2::StringPiece digits;
  if (RE2::PartialMatch(trimmed, wholeNumberPattern(), &digits)) return decimalValue(digits);
  if (labelPattern != nullptr) return positiveMatchNumber(*labelPattern, trimmed, 1);
  return 0;
}

std::int64_t firstLabeledMetadataNumber(const FFprobeTagSet& tags, const RE2& labelPattern,
                                        std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    std::string value = tagValue(tags, key);
    auto [season, episode] = parseSeasonEpisodeIdentifier(value);
    // The address of the pattern picks the half of the pair, so the season is returned only for
    // the object seasonLabelPattern() itself, not for an equal copy. "S02E07" gives 2 for that one
    // and 7 for any other.
    if (season > 0 && episode > 0) return &labelPattern == &seasonLabelPattern() ? season : episode;
    if (std::int64_t n = parseLabeledMetadataNumber(value, &labelPattern); n > 0) return n;
  }
  return 0;
}

std::pair<std::int64_t, std::int64_t> parseSeasonEpisodeIdentifier(std::string_view text) {
  std::string trimmed = trimSpace(text);
  re2::StringPiece season;
  re2::StringPiece episode;
  if (!RE2::PartialMatch(trimmed, seasonEpisodeIdentifierPattern(), &season, &episode)) return {0, 0};
  std::int64_t s = decimalValue(season);
  std::int64_t e = decimalValue(episode);
  // The pair counts only as a whole: "S00E05" gives (0, 0), not (0, 5).
  if (s <= 0 || e <= 0) return {0, 0};
  return {s, e};
}

// Each source fills only what is still 0, from number tags through labelled tags and episode_id to
// the file name, so the two numbers may come from different places. With season_number "2" and no
// other tag, "Show S03E04.mkv" gives (2, 4).
std::pair<std::int64_t, std::int64_t> episodeNumbersFromMetadata(const FFprobeTagSet& tags, std::string_view path) {
  std::int64_t season = firstPositiveMetadataNumber(tags, {"season_number"});
  if (season == 0) season = firstLabeledMetadataNumber(tags, seasonLabelPattern(), {"kavrin_season", "season"});
  std::int64_t episode = firstPositiveMetadataNumber(tags, {"episode_number", "episode_sort"});
  if (episode == 0) {
    episode = firstLabeledMetadataNumber(tags, episodeLabelPattern(), {"kavrin_episode", "episode"});
  }
  const std::string episodeID = tagValue(tags, "episode_id");
  if (auto [s, e] = parseSeasonEpisodeIdentifier(episodeID); s > 0 && e > 0) {
    if (season == 0) season = s;
    if (episode == 0) episode = e;
  }
  if (episode == 0) {
    re2::StringPiece digits;
    if (RE2::PartialMatch(episodeID, episodeLabelPattern(), &digits)) {
      episode = decimalValue(digits);
    } else {
      // Without a label the whole id must be a number, so "vid-8841" does not become episode 8841.
      episode = parseLabeledMetadataNumber(episodeID, nullptr);
    }
  }
  if (auto [s, e] = parseSeasonEpisodeIdentifier(lastPathElement(path)); s > 0 && e > 0) {
    if (season == 0) season = s;
    if (episode == 0) episode = e;
  }
  return {season, episode};
}

std::string formatEpisodeIdentifier(std::int64_t season, std::int64_t episode) {
  if (episode <= 0) return {};
  // Two digits are a minimum width, not a limit: season 1, episode 123 gives "S01E123".
  if (season > 0) return fmt::format("S{:02d}E{:02d}", season, episode);
  return fmt::format("E{:02d}", episode);
}

}  // namespace kavrin
