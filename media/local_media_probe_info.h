#pragma once

#include <cstdint>
#include <string>

namespace kavrin {

// The probed metadata of one local media file. Stored in the library
// metadata cache under these field names.
struct localMediaProbeInfo {
  std::string YouTubeID;
  std::string DownloadQuality;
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
  std::string Season;
  std::string Episode;
  std::int64_t SeasonNumber = 0;
  std::int64_t EpisodeNumber = 0;
  std::string EpisodeLabel;

  bool operator==(const localMediaProbeInfo&) const = default;
};

}  // namespace kavrin
