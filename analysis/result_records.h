/*
 * Pairs two plain structs with compile-time tables that tie each JSON key to a member pointer. The
 * toJson functions hand a record to recordToJson, which works from the table of that type, and the
 * to_json hooks route nlohmann's own conversions through the same functions. A row made with
 * wire::field is written whatever its value, and one made with wire::omitEmpty disappears when the
 * member is empty, zero, false or unset. Zero and "not known" therefore look the same to a reader
 * of the JSON.
 */
#pragma once

// The two records the analysis hands to the page: the result of one link and
// one entry of a playlist, channel or collection. Plain values; their JSON
// keys, key order and left-out empties are what the page and the self-test
// read, so their field tables are the only way they are written.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/wire_record.h"
#include "media/quality_labels.h"
#include "media/source_errors.h"

namespace kavrin {

// An aggregate without constructors, so callers can fill it with designated initializers. C++
// requires those in declaration order, which means that moving a member can break code such as
// {.Title = "A", .Source = "s", .PlaylistIndex = 1}.
struct PlaylistEntry {
  std::string Title;                // always written
  std::string Artist;
  std::string AudioFilenameTitle;
  std::string AudioFilenameArtist;
  std::string UploadDate;
  std::string BestVideo;
  std::string BestAudio;
  std::string Source;               // always written
  std::string Webpage;
  std::string Thumbnail;
  // Zero leaves the key out, so a reader sees a missing duration and never a length of 0.
  std::int64_t Duration = 0;        // whole seconds
  std::string Series;
  std::string Season;
  std::string Episode;
  // A season numbered 0 cannot be told from an absent one, because both drop the key.
  std::int64_t SeasonNumber = 0;
  std::int64_t EpisodeNumber = 0;
  // Counting from 1 keeps 0 free for "no position"; a first entry numbered 0 would lose its key.
  std::int64_t PlaylistIndex = 0;   // from 1
  std::int64_t PlaylistCount = 0;
  bool EpisodeNumbering = false;    // always written
  // Unset for an entry without an error, and then no key is written.
  std::optional<SourceErrorInfo> SourceError;
};

// Holds a single item as well as a list: for a list, the playlist members and Entries are filled
// in beside the common ones. Members left at their defaults cost nothing in the JSON except for
// title and source.
struct MediaInfo {
  std::string Title;                // always written
  std::string Artist;
  std::string AudioFilenameTitle;
  std::string AudioFilenameArtist;
  std::string UploadDate;
  std::string Album;
  std::string Series;
  std::string Season;
  std::string Episode;
  std::int64_t SeasonNumber = 0;
  std::int64_t EpisodeNumber = 0;
  // Written only when true, unlike the member of the same name in PlaylistEntry, so a reader must
  // take a missing key as false.
  bool EpisodeNumbering = false;
  std::string Source;               // always written
  std::string Webpage;
  std::string Extractor;
  std::string Thumbnail;
  std::int64_t Duration = 0;        // whole seconds
  bool IsPlaylist = false;
  std::string PlaylistTitle;
  std::int64_t PlaylistCount = 0;
  bool IsYouTubeChannel = false;
  std::int64_t SkippedLiveCount = 0;
  // Nested records in list order; an empty vector drops the "entries" key.
  std::vector<PlaylistEntry> Entries;
  // Optional so that "no offer determined" and "an offer with nothing in it" stay apart: the first
  // drops the key, the second still writes it.
  std::optional<AvailableFormats> Formats;
  bool IsLive = false;
  std::string UnsupportedReason;
  // The value none counts as empty, so the key appears only for an actual refusal. The text and
  // this value are separate members, and setting one does not set the other.
  LinkRefusal Refusal = LinkRefusal::none;  // what `UnsupportedReason` says
  std::optional<SourceErrorInfo> SourceError;
};

// A specialization has to be declared before the first use that would instantiate the general
// template, so both tables stand above the toJson functions.
template <>
struct WireRecord<PlaylistEntry> {
  static constexpr std::string_view name = "PlaylistEntry";
  static constexpr std::string_view about = "One entry of a playlist, channel or collection.";
  static constexpr WireErrors errors{"Ungültiger Playlist-Eintrag"};
  // Row order is key order in the output, so a moved row changes the JSON even though the struct
  // stays the same. Switching a row between field and omitEmpty changes whether readers can count
  // on the key.
  static constexpr auto fields = std::tuple{
      wire::field("title", &PlaylistEntry::Title),
      wire::omitEmpty("artist", &PlaylistEntry::Artist),
      wire::omitEmpty("audioFilenameTitle", &PlaylistEntry::AudioFilenameTitle),
      wire::omitEmpty("audioFilenameArtist", &PlaylistEntry::AudioFilenameArtist),
      wire::omitEmpty("uploadDate", &PlaylistEntry::UploadDate),
      wire::omitEmpty("bestVideo", &PlaylistEntry::BestVideo),
      wire::omitEmpty("bestAudio", &PlaylistEntry::BestAudio),
      wire::field("source", &PlaylistEntry::Source),
      wire::omitEmpty("webpage", &PlaylistEntry::Webpage),
      wire::omitEmpty("thumbnail", &PlaylistEntry::Thumbnail),
      wire::omitEmpty("duration", &PlaylistEntry::Duration),
      wire::omitEmpty("series", &PlaylistEntry::Series),
      wire::omitEmpty("season", &PlaylistEntry::Season),
      wire::omitEmpty("episode", &PlaylistEntry::Episode),
      wire::omitEmpty("seasonNumber", &PlaylistEntry::SeasonNumber),
      wire::omitEmpty("episodeNumber", &PlaylistEntry::EpisodeNumber),
      wire::omitEmpty("playlistIndex", &PlaylistEntry::PlaylistIndex),
      wire::omitEmpty("playlistCount", &PlaylistEntry::PlaylistCount),
      wire::field("episodeNumbering", &PlaylistEntry::EpisodeNumbering),
      wire::omitEmpty("sourceError", &PlaylistEntry::SourceError),
  };
};

template <>
struct WireRecord<MediaInfo> {
  static constexpr std::string_view name = "MediaInfo";
  static constexpr std::string_view about = "The analysis result of one link.";
  static constexpr WireErrors errors{"Ungültige Medieninformation"};
  // A new member stays out of the table's output until it gets a row here. The rows follow the
  // struct's declaration order, which makes a forgotten one easy to spot.
  static constexpr auto fields = std::tuple{
      wire::field("title", &MediaInfo::Title),
      wire::omitEmpty("artist", &MediaInfo::Artist),
      wire::omitEmpty("audioFilenameTitle", &MediaInfo::AudioFilenameTitle),
      wire::omitEmpty("audioFilenameArtist", &MediaInfo::AudioFilenameArtist),
      wire::omitEmpty("uploadDate", &MediaInfo::UploadDate),
      wire::omitEmpty("album", &MediaInfo::Album),
      wire::omitEmpty("series", &MediaInfo::Series),
      wire::omitEmpty("season", &MediaInfo::Season),
      wire::omitEmpty("episode", &MediaInfo::Episode),
      wire::omitEmpty("seasonNumber", &MediaInfo::SeasonNumber),
      wire::omitEmpty("episodeNumber", &MediaInfo::EpisodeNumber),
      wire::omitEmpty("episodeNumbering", &MediaInfo::EpisodeNumbering),
      wire::field("source", &MediaInfo::Source),
      wire::omitEmpty("webpage", &MediaInfo::Webpage),
      wire::omitEmpty("extractor", &MediaInfo::Extractor),
      wire::omitEmpty("thumbnail", &MediaInfo::Thumbnail),
      wire::omitEmpty("duration", &MediaInfo::Duration),
      wire::omitEmpty("isPlaylist", &MediaInfo::IsPlaylist),
      wire::omitEmpty("playlistTitle", &MediaInfo::PlaylistTitle),
      wire::omitEmpty("playlistCount", &MediaInfo::PlaylistCount),
      wire::omitEmpty("isYouTubeChannel", &MediaInfo::IsYouTubeChannel),
      wire::omitEmpty("skippedLiveCount", &MediaInfo::SkippedLiveCount),
      wire::omitEmpty("entries", &MediaInfo::Entries),
      wire::omitEmpty("formats", &MediaInfo::Formats),
      wire::omitEmpty("isLive", &MediaInfo::IsLive),
      wire::omitEmpty("unsupportedReason", &MediaInfo::UnsupportedReason),
      wire::omitEmpty("refusal", &MediaInfo::Refusal),
      wire::omitEmpty("sourceError", &MediaInfo::SourceError),
  };
};

inline Json toJson(const PlaylistEntry& entry) { return recordToJson(entry); }
inline Json toJson(const MediaInfo& info) { return recordToJson(info); }

// Lets nlohmann convert the records implicitly (Json j = info;).
inline void to_json(Json& out, const PlaylistEntry& entry) { out = toJson(entry); }
// nlohmann finds this hook by argument-dependent lookup, so it has to stay in the namespace of the
// record types and keep this exact name.
inline void to_json(Json& out, const MediaInfo& info) { out = toJson(info); }

}  // namespace kavrin
