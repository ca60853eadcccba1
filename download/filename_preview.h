#pragma once

// The file name the page shows while the user edits the name pattern or the
// name options, built by the very functions that name real downloads.

#include <cstdint>
#include <expected>
#include <string>

#include "shell/error.h"
#include "shell/json.h"

namespace kavrin {

struct FilenamePreviewRequest {
  std::string mode;
  std::string videoQuality;
  std::string videoFormat;
  std::string audioQuality;
  std::string audioFormat;
  std::string pattern;
  std::string title;
  std::string artist;
  std::string audioFilenameTitle;
  std::string audioFilenameArtist;
  std::string playlistTitle;
  std::string source;
  std::string uploadDate;
  std::string bestVideo;
  std::string bestAudio;
  bool playlistOrderNumbering = false;
  std::int64_t playlistIndex = 0;
  std::int64_t playlistCount = 0;
  bool episodeNumbering = false;
  std::int64_t seasonNumber = 0;
  std::int64_t episodeNumber = 0;
  bool filenameArtist = false;
  bool filenameQuality = false;
  bool filenameCompatibilityFilter = false;
  bool filenameCustomPattern = false;
  // One item standing for many (a playlist or collection): the name can
  // only be an example.
  bool representative = false;
};

struct FilenamePreviewResult {
  bool success = false;
  std::string filename;  // with extension
  bool exact = false;    // the name the download will produce
  bool representative = false;
  std::string message;  // the pattern's validation message
};

Json toJson(const FilenamePreviewRequest& request);
Json toJson(const FilenamePreviewResult& result);

// Reads the page's request; null and absent keys keep the empty value, a
// value of the wrong type is refused with a text naming the key.
std::expected<FilenamePreviewRequest, Error> parseFilenamePreviewRequest(const Json& value);

FilenamePreviewResult buildDownloadFilenamePreview(const FilenamePreviewRequest& request);

// The bridge method: an invalid pattern is a result (success false), only
// an argument of the wrong shape is an error.
std::expected<FilenamePreviewResult, Error> PreviewDownloadFilename(const Json& request);

}  // namespace kavrin
