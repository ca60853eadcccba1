#include "media/library_comment.h"

#include <array>

#include "base/json.h"
#include "base/json_document.h"
#include "base/wire_record.h"
#include "media/library_identity.h"
#include "text/base64.h"
#include "text/unicode_text.h"

namespace kavrin {

// The comment's record: empty texts and zero numbers left out, and a number
// beyond what a JavaScript reader holds exactly left out like an unknown
// one (the bridge's rule for integers, which the comment has always kept).
template <>
struct WireRecord<embeddedLibraryMetadata> {
  static constexpr std::string_view name = "embeddedLibraryMetadata";
  static constexpr auto fields = std::tuple{
      wire::omitEmpty("youtubeId", &embeddedLibraryMetadata::YouTubeID),
      wire::omitEmpty("targetQuality", &embeddedLibraryMetadata::TargetQuality),
      wire::omitEmpty("source", &embeddedLibraryMetadata::Source),
      wire::omitEmpty("provider", &embeddedLibraryMetadata::Provider),
      wire::omitEmpty("series", &embeddedLibraryMetadata::Series),
      wire::omitEmpty("season", &embeddedLibraryMetadata::Season),
      wire::omitEmpty("episode", &embeddedLibraryMetadata::Episode),
      wire::omitEmpty("seasonNumber", &embeddedLibraryMetadata::SeasonNumber),
      wire::omitEmpty("episodeNumber", &embeddedLibraryMetadata::EpisodeNumber),
  };
};

namespace {

// Compact JSON in the record's key order, leaving out empty and zero fields.
// "<", ">" and "&" are written as escapes so the comment never carries
// markup characters, whatever reads it.
std::string compactRecordJson(const embeddedLibraryMetadata& m) {
  const std::string text = dumpJson(recordToJson(m));
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '<':
        escaped += "\\u003c";
        break;
      case '>':
        escaped += "\\u003e";
        break;
      case '&':
        escaped += "\\u0026";
        break;
      default:
        escaped.push_back(c);
    }
  }
  return escaped;
}

}  // namespace

std::string encodeEmbeddedLibraryComment(const embeddedLibraryMetadata& metadata) {
  const std::string json = compactRecordJson(metadata);
  if (json.empty()) return {};
  return std::string(kLibraryCommentPrefix) + encodeBase64URL(json);
}

std::optional<embeddedLibraryMetadata> decodeEmbeddedLibraryComment(std::string_view text) {
  const std::string trimmed = trimSpace(text);
  if (trimmed.size() < kLibraryCommentPrefix.size() || !trimmed.starts_with(kLibraryCommentPrefix)) {
    return std::nullopt;
  }
  auto bytes = decodeBase64URL(std::string_view(trimmed).substr(kLibraryCommentPrefix.size()));
  if (!bytes) return std::nullopt;
  // A value of the wrong type, or a number beyond 64 bits, makes the text
  // no comment of ours.
  embeddedLibraryMetadata m;
  const JsonReadResult read = readJsonValue(parseJsonText(*bytes), m, {.mismatch = JsonMismatch::failsDocument});
  if (read != JsonDocument::object) return std::nullopt;
  for (std::string* field : {&m.Source, &m.Provider, &m.Series, &m.Season, &m.Episode}) *field = trimSpace(*field);
  if (m.SeasonNumber < 0) m.SeasonNumber = 0;
  if (m.EpisodeNumber < 0) m.EpisodeNumber = 0;
  return m;
}

// The library probe's step: fills missing or blank library tags from the
// comment; tags the file carries itself always win.
void enrichFFprobeTagsWithLibraryComment(FFprobeTagSet& tags) {
  auto record = decodeEmbeddedLibraryComment(firstFFprobeTag(tags, {"comment"}));
  if (!record) return;
  const std::string season = record->SeasonNumber > 0 ? std::to_string(record->SeasonNumber) : std::string();
  const std::string episode = record->EpisodeNumber > 0 ? std::to_string(record->EpisodeNumber) : std::string();
  const std::array<std::pair<const char*, const std::string*>, 9> candidates = {{
      {"kavrin_youtube_id", &record->YouTubeID},
      {"kavrin_target_quality", &record->TargetQuality},
      {"kavrin_source", &record->Source},
      {"kavrin_provider", &record->Provider},
      {"kavrin_series", &record->Series},
      {"kavrin_season", &record->Season},
      {"kavrin_episode", &record->Episode},
      {"season_number", &season},
      {"episode_number", &episode},
  }};
  for (const auto& [key, value] : candidates) {
    if (value->empty()) continue;
    auto it = tags.find(key);
    if (it == tags.end() || trimSpace(it->second).empty()) tags[key] = *value;
  }
}

}  // namespace kavrin
