#pragma once

// The two records the analysis hands to the page: the result of one link and
// one entry of a playlist, channel or collection. Plain values; their JSON
// keys, key order and left-out empties are what the page and the self-test
// read, so toJson is the only way they are written.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "media/quality_labels.h"
#include "media/source_errors.h"
#include "shell/json.h"

namespace kavrin {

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
  std::int64_t Duration = 0;        // whole seconds
  std::string Series;
  std::string Season;
  std::string Episode;
  std::int64_t SeasonNumber = 0;
  std::int64_t EpisodeNumber = 0;
  std::int64_t PlaylistIndex = 0;   // from 1
  std::int64_t PlaylistCount = 0;
  bool EpisodeNumbering = false;    // always written
  std::optional<SourceErrorInfo> SourceError;
};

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
  std::vector<PlaylistEntry> Entries;
  std::optional<AvailableFormats> Formats;
  bool IsLive = false;
  std::string UnsupportedReason;
  std::optional<SourceErrorInfo> SourceError;
};

Json toJson(const PlaylistEntry& entry);
Json toJson(const MediaInfo& info);

// Lets nlohmann convert the records implicitly (Json j = info;).
inline void to_json(Json& out, const PlaylistEntry& entry) { out = toJson(entry); }
inline void to_json(Json& out, const MediaInfo& info) { out = toJson(info); }

}  // namespace kavrin
