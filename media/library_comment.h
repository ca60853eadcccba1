#pragma once

// The embedded library record: where a download came from, carried by files
// without free-form tags (AVI, WAV) as one comment, "KAVRIN_LIBRARY_V1:" and
// unpadded URL-safe Base64 of compact JSON. The download writes it; the
// library's probe reads it back.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "media/ffprobe_payload.h"

namespace kavrin {

struct embeddedLibraryMetadata {
  std::string YouTubeID;
  std::string TargetQuality;
  std::string Source;
  std::string Provider;
  std::string Series;
  std::string Season;
  std::string Episode;
  std::int64_t SeasonNumber = 0;
  std::int64_t EpisodeNumber = 0;

  bool operator==(const embeddedLibraryMetadata&) const = default;
};

inline constexpr std::string_view kLibraryCommentPrefix = "KAVRIN_LIBRARY_V1:";

// The comment text, or empty when the record cannot be written.
std::string encodeEmbeddedLibraryComment(const embeddedLibraryMetadata& metadata);
// The record of a comment; nullopt for any other text (other prefix,
// padding, the standard Base64 alphabet, JSON that is not this record).
std::optional<embeddedLibraryMetadata> decodeEmbeddedLibraryComment(std::string_view text);

// A step of the library's local probe: fills the library tags a file lacks
// from its embedded library comment, for containers without free-form tags.
void enrichFFprobeTagsWithLibraryComment(FFprobeTagSet& tags);

}  // namespace kavrin
