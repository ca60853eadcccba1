#include "media/library_comment.h"

#include <array>

#include "base/json.h"
#include "media/library_identity.h"
#include "text/base64.h"
#include "text/unicode_text.h"

namespace kavrin {

namespace {

// Compact JSON in the record's key order, leaving out empty and zero fields.
// "<", ">" and "&" are written as escapes so the comment never carries
// markup characters, whatever reads it.
std::string compactRecordJson(const embeddedLibraryMetadata& m) {
  Json out = Json::object();
  putText(out, "youtubeId", m.YouTubeID);
  putText(out, "targetQuality", m.TargetQuality);
  putText(out, "source", m.Source);
  putText(out, "provider", m.Provider);
  putText(out, "series", m.Series);
  putText(out, "season", m.Season);
  putText(out, "episode", m.Episode);
  putCount(out, "seasonNumber", m.SeasonNumber);
  putCount(out, "episodeNumber", m.EpisodeNumber);
  const std::string text = dumpJson(out);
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

bool readCommentText(const Json& obj, const char* key, std::string& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

bool readCommentNumber(const Json& obj, const char* key, std::int64_t& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  if (it->is_number_integer()) {
    out = it->get<std::int64_t>();
    return true;
  }
  if (it->is_number_unsigned()) return false;  // beyond int64
  return false;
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
  const Json obj = parseJsonText(*bytes);
  if (obj.is_discarded() || !obj.is_object()) return std::nullopt;
  embeddedLibraryMetadata m;
  const bool ok = readCommentText(obj, "youtubeId", m.YouTubeID) &&
                  readCommentText(obj, "targetQuality", m.TargetQuality) && readCommentText(obj, "source", m.Source) &&
                  readCommentText(obj, "provider", m.Provider) && readCommentText(obj, "series", m.Series) &&
                  readCommentText(obj, "season", m.Season) && readCommentText(obj, "episode", m.Episode) &&
                  readCommentNumber(obj, "seasonNumber", m.SeasonNumber) &&
                  readCommentNumber(obj, "episodeNumber", m.EpisodeNumber);
  if (!ok) return std::nullopt;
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
