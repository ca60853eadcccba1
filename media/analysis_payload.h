#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/json_document.h"
#include "media/media_value_limits.h"
#include "media/source_errors.h"

namespace kavrin {

// One format of a yt-dlp info document. Members carry the JSON keys' names.
struct formatEntry {
  std::string format_id;
  std::string format;
  std::string format_note;
  std::string resolution;
  std::string ext;
  std::string protocol;
  std::string vcodec;
  std::string acodec;
  std::string url;  // where the tool fetches this format
  std::int64_t height = 0;
  double fps = 0;
  double abr = 0;  // kilobits per second
  Json has_drm;    // any JSON type; null when absent (a list or object is
                   // kept as an empty one of its kind: only its kind matters)

  bool operator==(const formatEntry&) const = default;
};

// A format's keys in the tool's document. Values no real media has count as
// unknown (media/media_value_limits.h).
template <>
struct WireRecord<formatEntry> {
  static constexpr std::string_view name = "formatEntry";
  static constexpr auto fields = std::tuple{
      wire::field("format_id", &formatEntry::format_id),
      wire::field("format", &formatEntry::format),
      wire::field("format_note", &formatEntry::format_note),
      wire::field("resolution", &formatEntry::resolution),
      wire::field("ext", &formatEntry::ext),
      wire::field("protocol", &formatEntry::protocol),
      wire::field("vcodec", &formatEntry::vcodec),
      wire::field("acodec", &formatEntry::acodec),
      wire::field("url", &formatEntry::url),
      document::limited(wire::field("height", &formatEntry::height), plausibleVideoHeight),
      document::limited(wire::field("fps", &formatEntry::fps), plausibleFrameRate),
      wire::field("abr", &formatEntry::abr),
      wire::field("has_drm", &formatEntry::has_drm),
  };
};

// The part of a yt-dlp info document (one item, a playlist or a multi-part
// video) that the analysis and the download read. Members carry the JSON
// keys' names; `type` is "_type". Absent and null keys leave members empty.
struct mediaProbePayload {
  std::string type;
  bool is_live = false;
  std::string live_status;
  std::string title;
  std::string fulltitle;
  std::string alt_title;
  std::string track;
  std::string artist;
  std::string creator;
  std::string uploader;
  std::string channel;
  std::string album;
  std::string upload_date;
  std::string series;
  std::string season;
  std::string episode;
  std::int64_t season_number = 0;
  std::int64_t episode_number = 0;
  std::string playlist;
  std::string playlist_title;
  std::int64_t playlist_index = 0;
  std::int64_t playlist_count = 0;
  std::string webpage_url_domain;
  std::string extractor;
  std::string extractor_key;
  std::string ie_key;
  std::string id;
  std::string url;
  std::string original_url;
  std::string webpage_url;
  std::string thumbnail;
  double duration = 0;  // seconds, fractional
  double timestamp = 0;  // seconds since 1970 (UTC); a feed's publication time
  std::vector<formatEntry> formats;
  std::vector<mediaProbePayload> entries;

  // Never read from JSON: the failure of an entry's own probe, attached by
  // the collection recovery and carried on to the playlist entry.
  std::optional<SourceErrorInfo> EntryError;

  bool operator==(const mediaProbePayload&) const = default;
};

// Decoding of the tool's document. Types are strict: a text where a number
// belongs, a fraction (or a number too large) where an integer belongs,
// fails the whole document; null leaves a member empty. Nesting deeper than
// kMaxPayloadNesting levels of entries fails too.
inline constexpr int kMaxPayloadNesting = 64;

template <>
struct WireRecord<mediaProbePayload> {
  static constexpr std::string_view name = "mediaProbePayload";
  static constexpr auto fields = std::tuple{
      wire::field("_type", &mediaProbePayload::type),
      wire::field("is_live", &mediaProbePayload::is_live),
      wire::field("live_status", &mediaProbePayload::live_status),
      wire::field("title", &mediaProbePayload::title),
      wire::field("fulltitle", &mediaProbePayload::fulltitle),
      wire::field("alt_title", &mediaProbePayload::alt_title),
      wire::field("track", &mediaProbePayload::track),
      wire::field("artist", &mediaProbePayload::artist),
      wire::field("creator", &mediaProbePayload::creator),
      wire::field("uploader", &mediaProbePayload::uploader),
      wire::field("channel", &mediaProbePayload::channel),
      wire::field("album", &mediaProbePayload::album),
      wire::field("upload_date", &mediaProbePayload::upload_date),
      wire::field("series", &mediaProbePayload::series),
      wire::field("season", &mediaProbePayload::season),
      wire::field("episode", &mediaProbePayload::episode),
      document::limited(wire::field("season_number", &mediaProbePayload::season_number), pageSafeInteger),
      document::limited(wire::field("episode_number", &mediaProbePayload::episode_number), pageSafeInteger),
      wire::field("playlist", &mediaProbePayload::playlist),
      wire::field("playlist_title", &mediaProbePayload::playlist_title),
      document::limited(wire::field("playlist_index", &mediaProbePayload::playlist_index), pageSafeInteger),
      document::limited(wire::field("playlist_count", &mediaProbePayload::playlist_count), pageSafeInteger),
      wire::field("webpage_url_domain", &mediaProbePayload::webpage_url_domain),
      wire::field("extractor", &mediaProbePayload::extractor),
      wire::field("extractor_key", &mediaProbePayload::extractor_key),
      wire::field("ie_key", &mediaProbePayload::ie_key),
      wire::field("id", &mediaProbePayload::id),
      wire::field("url", &mediaProbePayload::url),
      wire::field("original_url", &mediaProbePayload::original_url),
      wire::field("webpage_url", &mediaProbePayload::webpage_url),
      wire::field("thumbnail", &mediaProbePayload::thumbnail),
      document::limited(wire::field("duration", &mediaProbePayload::duration), plausibleDuration),
      document::limited(wire::field("timestamp", &mediaProbePayload::timestamp), plausibleTimestamp),
      wire::field("formats", &mediaProbePayload::formats),
      document::nestedAtMost(wire::field("entries", &mediaProbePayload::entries), kMaxPayloadNesting),
  };
};

// Decodes one JSON value into a payload by the table above; with a
// repeated key the last value counts.
std::optional<mediaProbePayload> decodeMediaProbePayload(const Json& value);
// The same for one JSON document as text, read without building a JSON
// tree. Invalid UTF-8 and lone surrogate escapes become U+FFFD first.
std::optional<mediaProbePayload> decodeMediaProbePayloadText(std::string_view text);

// Picks the payload out of the tool's output: the last line beginning with
// "{" that decodes, else the whole trimmed output; nullopt when nothing does.
// Warnings and progress lines around the JSON are so ignored.
std::optional<mediaProbePayload> parseMediaProbePayload(std::string_view output);

// has_drm by its JSON type: bool as is, number non-zero, text "true", "yes",
// "1" or "maybe", any list or object; absent or null is no DRM.
// True when a format of the payload passes the test.
bool anyFormat(const mediaProbePayload& payload, bool (*test)(const formatEntry&));

bool formatHasDRM(const formatEntry& format);

// Storyboards, thumbnails and image formats (by format, note, resolution,
// extension and protocol words).
bool formatLooksLikeImageOnlyOrPlaceholder(const formatEntry& format);

// No real codec, and at least one of the two not declared at all (absent or
// null in the tool's JSON, where only "none" means the stream is missing):
// an HLS playlist without CODECS, a bare media playlist, an HDS manifest.
bool formatHasUndeclaredCodecs(const formatEntry& format);

// Neither DRM nor an image, and either a real video or audio codec, or
// codecs the source did not declare (which the tool still downloads), or a
// media file extension fetched over HTTP(S).
bool formatLooksLikeDownloadableMedia(const formatEntry& format);

// The media-extension rule alone: neither codec declared, a media
// extension, protocol http or https.
bool formatIsPlainMediaFile(const formatEntry& format);

// At least one format and every format an image or placeholder.
bool payloadHasOnlyImageLikeFormats(const mediaProbePayload& payload);

// A sum of untrusted numbers: beyond the range it gives the range's end,
// never undefined behaviour.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b);

}  // namespace kavrin
