#pragma once

// The file name the page shows while the user edits the name pattern or the
// name options, built by the very functions that name real downloads.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/wire_record.h"
#include "media/request_records.h"

namespace kavrin {

struct FilenamePreviewRequest {
  DownloadMode mode = DownloadMode::video;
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
  // The video qualities the source offers (its ladder, as the analysis
  // lists them): the preview then names the height the download's format
  // choice takes from it. Empty when unknown.
  std::vector<std::string> videoQualities;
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
  std::int64_t formatIdBytes = 0;  // the source's longest format id, 0 when unknown
  // The folder the download goes into: a name is shortened for its volume's
  // limit as the download's is.
  std::string targetDir;
};

struct FilenamePreviewResult {
  bool success = false;
  std::string filename;  // with extension
  bool exact = false;    // the name the download will produce
  bool representative = false;
  std::string message;  // the pattern's validation message
  // The name's bit-rate label is the finished file's: the requested one
  // where the sound is encoded, the source's own where its stream is kept.
  bool labelFromFile = false;
};

// The page's request: null and absent keys keep the empty value, a value of
// the wrong type is refused with a text naming the key.
template <>
struct WireRecord<FilenamePreviewRequest> {
  static constexpr std::string_view name = "FilenamePreviewRequest";
  static constexpr std::string_view about =
      "What the file-name preview needs of a planned download; every field is optional.";
  static constexpr WireErrors errors{"Ungültige Dateinamen-Vorschau"};
  static constexpr auto fields = std::tuple{
      wire::field("mode", &FilenamePreviewRequest::mode),
      wire::field("videoQuality", &FilenamePreviewRequest::videoQuality),
      wire::field("videoFormat", &FilenamePreviewRequest::videoFormat),
      wire::field("audioQuality", &FilenamePreviewRequest::audioQuality),
      wire::field("audioFormat", &FilenamePreviewRequest::audioFormat),
      wire::field("pattern", &FilenamePreviewRequest::pattern),
      wire::field("title", &FilenamePreviewRequest::title),
      wire::omitEmpty("artist", &FilenamePreviewRequest::artist),
      wire::omitEmpty("audioFilenameTitle", &FilenamePreviewRequest::audioFilenameTitle),
      wire::omitEmpty("audioFilenameArtist", &FilenamePreviewRequest::audioFilenameArtist),
      wire::omitEmpty("playlistTitle", &FilenamePreviewRequest::playlistTitle),
      wire::omitEmpty("source", &FilenamePreviewRequest::source),
      wire::omitEmpty("uploadDate", &FilenamePreviewRequest::uploadDate),
      wire::omitEmpty("bestVideo", &FilenamePreviewRequest::bestVideo),
      wire::omitEmpty("bestAudio", &FilenamePreviewRequest::bestAudio),
      wire::omitEmpty("videoQualities", &FilenamePreviewRequest::videoQualities),
      wire::omitEmpty("playlistOrderNumbering", &FilenamePreviewRequest::playlistOrderNumbering),
      wire::omitEmpty("playlistIndex", &FilenamePreviewRequest::playlistIndex),
      wire::omitEmpty("playlistCount", &FilenamePreviewRequest::playlistCount),
      wire::omitEmpty("episodeNumbering", &FilenamePreviewRequest::episodeNumbering),
      wire::omitEmpty("seasonNumber", &FilenamePreviewRequest::seasonNumber),
      wire::omitEmpty("episodeNumber", &FilenamePreviewRequest::episodeNumber),
      wire::omitEmpty("filenameArtist", &FilenamePreviewRequest::filenameArtist),
      wire::omitEmpty("filenameQuality", &FilenamePreviewRequest::filenameQuality),
      wire::omitEmpty("filenameCompatibilityFilter", &FilenamePreviewRequest::filenameCompatibilityFilter),
      wire::omitEmpty("filenameCustomPattern", &FilenamePreviewRequest::filenameCustomPattern),
      wire::omitEmpty("representative", &FilenamePreviewRequest::representative),
      wire::omitEmpty("formatIdBytes", &FilenamePreviewRequest::formatIdBytes),
      wire::omitEmpty("targetDir", &FilenamePreviewRequest::targetDir),
  };
};

template <>
struct WireRecord<FilenamePreviewResult> {
  static constexpr std::string_view name = "FilenamePreviewAnswer";
  static constexpr WireErrors errors{"Ungültige Dateinamen-Vorschau"};
  static constexpr auto fields = std::tuple{
      wire::field("success", &FilenamePreviewResult::success),
      wire::omitEmpty("filename", &FilenamePreviewResult::filename),
      wire::field("exact", &FilenamePreviewResult::exact),
      wire::field("representative", &FilenamePreviewResult::representative),
      wire::omitEmpty("message", &FilenamePreviewResult::message),
      wire::omitEmpty("labelFromFile", &FilenamePreviewResult::labelFromFile),
  };
};

// The label height ("720p") of the video the download's format choice
// takes for `quality` from a source whose offered label heights are
// `offered` (or, with no ladder known, whose best is `best`, 0 when
// unknown): the highest offered within the cap of the requested label. 0
// when that cannot be known, or when nothing is within the cap (the job
// then refuses the quality).
std::int64_t previewedVideoHeight(std::string_view quality, const std::vector<std::int64_t>& offered,
                                  std::int64_t best);

FilenamePreviewResult buildDownloadFilenamePreview(const FilenamePreviewRequest& request);

// The bridge method: an invalid pattern is a result (success false); an
// argument of the wrong shape is refused by the bridge.
FilenamePreviewResult PreviewDownloadFilename(const FilenamePreviewRequest& request);

}  // namespace kavrin
