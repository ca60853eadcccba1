/*
 * Holds what probing one local media file found out, and maps each member to the key it has in the
 * metadata cache. The struct is plain data with value semantics, and the WireRecord specialization
 * pairs key texts with member pointers so that the JSON code can handle the record generically.
 */
#pragma once

#include <cstdint>
#include <string>

#include "base/json_document.h"

namespace kavrin {

// The probed metadata of one local media file. Stored in the library
// metadata cache under these field names.
struct localMediaProbeInfo {
  std::string YouTubeID;
  std::string DownloadQuality;
  // The numeric members start at 0, which stands for unknown, so a record that was only partly
  // filled holds no indeterminate values.
  std::int64_t TrackNumber = 0;
  std::int64_t DurationSeconds = 0;
  std::int64_t Width = 0;
  std::int64_t Height = 0;
  double FrameRate = 0;
  std::string Quality;
  std::string Title;
  std::string Artist;
  std::string Album;
  std::string AlbumArtist;
  std::string Genre;
  std::string MetadataYear;
  std::string Source;
  std::string Provider;
  std::string Series;
  // Season and Episode are texts and kept apart from SeasonNumber and EpisodeNumber, because an
  // episode may be a name such as "Pilot" that has no number.
  std::string Season;
  std::string Episode;
  std::int64_t SeasonNumber = 0;
  std::int64_t EpisodeNumber = 0;
  std::string EpisodeLabel;

  // Compares member by member, the frame rate exactly. A NaN there would make a record unequal to
  // its own copy.
  bool operator==(const localMediaProbeInfo&) const = default;
};

// Its keys in the cache file: every field always written.
template <>
struct WireRecord<localMediaProbeInfo> {
  static constexpr std::string_view name = "localMediaProbeInfo";
  // A member added to the struct has to be added here too, or it stays out of this mapping while
  // operator== still compares it. The quoted key is independent of the member's name, so changing
  // it changes the stored format.
  static constexpr auto fields = std::tuple{
      wire::field("YouTubeID", &localMediaProbeInfo::YouTubeID),
      wire::field("DownloadQuality", &localMediaProbeInfo::DownloadQuality),
      wire::field("TrackNumber", &localMediaProbeInfo::TrackNumber),
      wire::field("DurationSeconds", &localMediaProbeInfo::DurationSeconds),
      wire::field("Width", &localMediaProbeInfo::Width),
      wire::field("Height", &localMediaProbeInfo::Height),
      wire::field("FrameRate", &localMediaProbeInfo::FrameRate),
      wire::field("Quality", &localMediaProbeInfo::Quality),
      wire::field("Title", &localMediaProbeInfo::Title),
      wire::field("Artist", &localMediaProbeInfo::Artist),
      wire::field("Album", &localMediaProbeInfo::Album),
      wire::field("AlbumArtist", &localMediaProbeInfo::AlbumArtist),
      wire::field("Genre", &localMediaProbeInfo::Genre),
      wire::field("MetadataYear", &localMediaProbeInfo::MetadataYear),
      wire::field("Source", &localMediaProbeInfo::Source),
      wire::field("Provider", &localMediaProbeInfo::Provider),
      wire::field("Series", &localMediaProbeInfo::Series),
      wire::field("Season", &localMediaProbeInfo::Season),
      wire::field("Episode", &localMediaProbeInfo::Episode),
      wire::field("SeasonNumber", &localMediaProbeInfo::SeasonNumber),
      wire::field("EpisodeNumber", &localMediaProbeInfo::EpisodeNumber),
      wire::field("EpisodeLabel", &localMediaProbeInfo::EpisodeLabel),
  };
};

}  // namespace kavrin
