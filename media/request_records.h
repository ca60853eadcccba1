#pragma once

// The two records a download job crosses the system as: the request the page
// sends to DownloadMedia (and the saved queue stores) and the result the call
// gives back. Their JSON (key order, left-out empties) is what the page sends
// and reads and what the staging fingerprint hashes.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "media/source_errors.h"
#include "shell/error.h"
#include "shell/json.h"

namespace kavrin {

struct DownloadRequest {
  std::int64_t jobId = 0;
  std::string runToken;
  std::string url;
  std::string title;
  std::string artist;
  std::string source;
  std::string uploadDate;
  std::string resolvedAudioTitle;
  std::string resolvedAudioArtist;
  std::string thumbnail;
  bool analysisValidated = false;
  std::string targetDir;
  std::string mode;
  std::string videoQuality;
  std::string videoFormat;
  // Absent or true selects the portable mode of the MP4 compatibility step.
  std::optional<bool> mp4OlderMacCompatibility;
  std::string audioFormat;
  std::string audioQuality;
  std::string pattern;
  std::string conflictRule;
  bool channelAppend = false;
  std::string playlistTitle;
  bool playlistOrderNumbering = false;
  std::int64_t playlistIndex = 0;
  std::int64_t playlistCount = 0;
  bool episodeNumbering = false;
  std::string series;
  std::string season;
  std::string episode;
  std::int64_t seasonNumber = 0;
  std::int64_t episodeNumber = 0;
  bool filenameOptionsEnabled = false;
  bool filenameArtist = false;
  bool filenameQuality = false;
  bool filenameCompatibilityFilter = false;
  bool filenameCustomPattern = false;
  bool audioFilenameArtist = false;
  bool audioFilenameQuality = false;
  bool audioCompatibilityFilter = false;

  // The self-test's audio-command audit: receives the argument list (without
  // the executable) of every yt-dlp command the job starts. Empty for every
  // request from the page or the saved queue; never part of the JSON.
  std::function<void(const std::vector<std::string>&)> smokeAudioCommand;
};

struct DownloadResult {
  bool success = false;
  bool canceled = false;
  std::string message;
  std::string outputDir;
  std::optional<SourceErrorInfo> sourceError;
};

Json toJson(const DownloadRequest& request);
Json toJson(const DownloadResult& result);

inline void to_json(Json& out, const DownloadRequest& request) { out = toJson(request); }
inline void to_json(Json& out, const DownloadResult& result) { out = toJson(result); }

// Reads a request as the page (or the saved queue) wrote it. Unknown keys are
// ignored and null stands for the empty value; a value of the wrong type, a
// fraction or an out-of-range number where a whole number belongs is refused
// with a text naming the key.
std::expected<DownloadRequest, Error> parseDownloadRequest(const Json& value);

}  // namespace kavrin
