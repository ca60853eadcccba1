#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include <re2/re2.h>

#include "media/ffprobe_payload.h"
#include "media/local_media_probe_info.h"

namespace kavrin {

// Shared patterns, compiled once.
const RE2& metadataYearPattern();            // \b(\d{4})\b
const RE2& seasonEpisodeIdentifierPattern();  // S01E05 between non-alphanumerics
const RE2& seasonLabelPattern();             // "season"/"staffel" and a number
const RE2& episodeLabelPattern();            // "episode"/"folge" and a number
const RE2& firstNumberPattern();
const RE2& wholeNumberPattern();
const RE2& numberPairPattern();              // "3/12"

// Tag sets.
FFprobeTagSet normalizeFFprobeTags(const FFprobeTagSet& raw);
// Format tags first, then each stream's tags whose keys are not yet present.
FFprobeTagSet collectFFprobeTags(const ffprobePayload& payload);
// The first non-empty cleaned value of the keys (each trimmed, lower-cased).
std::string firstFFprobeTag(const FFprobeTagSet& tags, std::initializer_list<std::string_view> keys);

// Provider ids: "youtube", "ard", "zdf", "orf", "arte", "generic", "local".
// A provider id, or a text DetectSourceProvider recognises; empty otherwise.
std::string normalizeLibraryProvider(std::string_view text);
// The fixed source host of a provider (ard, orf, zdf, arte, youtube); empty
// for every other provider.
std::string librarySourceForProvider(std::string_view text);
// The host of a link, bare host or domain text: lower-case, without port,
// trailing "." and leading "www."; empty unless it holds a ".".
std::string libraryHostFromMetadataValue(std::string_view value);
bool libraryMetadataValueHasHTTPURL(std::string_view value);

struct LibrarySourceAndProvider {
  std::string source;
  std::string provider;
};
LibrarySourceAndProvider librarySourceAndProviderFromMetadata(const FFprobeTagSet& tags);

// Sets Source, Provider, Series, Season and Episode of a record whose Album,
// Title, SeasonNumber and EpisodeNumber are filled. Nothing without a record.
void applyLibraryIdentityMetadata(localMediaProbeInfo* info, const FFprobeTagSet& tags);

std::string firstMetadataYearTag(const FFprobeTagSet& tags, std::initializer_list<std::string_view> keys);
std::int64_t parsePositiveMetadataNumber(std::string_view text);
std::int64_t firstPositiveMetadataNumber(const FFprobeTagSet& tags, std::initializer_list<std::string_view> keys);
// A whole number as it is (0 included); otherwise the number after the
// label when a label pattern is given and the number is above 0; else 0.
std::int64_t parseLabeledMetadataNumber(std::string_view text, const RE2* labelPattern);
std::int64_t firstLabeledMetadataNumber(const FFprobeTagSet& tags, const RE2& labelPattern,
                                        std::initializer_list<std::string_view> keys);

// The first match of `pattern` in the trimmed text: its group `group` when
// that is a decimal number above 0, else 0.
std::int64_t positiveMatchNumber(const RE2& pattern, std::string_view text, int group);

// "S01E05" anywhere between non-alphanumerics: (1, 5); (0, 0) otherwise.
std::pair<std::int64_t, std::int64_t> parseSeasonEpisodeIdentifier(std::string_view text);
std::pair<std::int64_t, std::int64_t> episodeNumbersFromMetadata(const FFprobeTagSet& tags, std::string_view path);
// "S%02dE%02d", "E%02d" without a season, "" without an episode.
std::string formatEpisodeIdentifier(std::int64_t season, std::int64_t episode);

}  // namespace kavrin
