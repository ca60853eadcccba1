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

#include "base/error.h"
#include "base/json.h"
#include "base/wire_record.h"
#include "media/source_errors.h"

namespace kavrin {

// What a job downloads: the video (with its sound) or the audio alone. Read
// in any case; any other word, the empty one included, is video.
enum class DownloadMode { video, audio };
template <>
struct WireChoice<DownloadMode> {
  static constexpr std::string_view name = "DownloadMode";
  static constexpr std::string_view about =
      "What a download job fetches: the video with its sound, or the audio alone.";
  static constexpr bool anyCase = true;
  static constexpr WireWord<DownloadMode> words[] = {{DownloadMode::audio, "audio"}, {DownloadMode::video, "video"}};
};

// What a job does when a file of its name is already there: leave it and
// publish nothing, or publish under the next free numbered name. Read in any
// case; any other word leaves the file there as "skip" does (nothing is ever
// replaced).
enum class ConflictRule { skip, number };
template <>
struct WireChoice<ConflictRule> {
  static constexpr std::string_view name = "ConflictRule";
  static constexpr std::string_view about =
      "What a job does when a file of its name is there: skip it, or publish under the next free number.";
  static constexpr bool anyCase = true;
  static constexpr WireWord<ConflictRule> words[] = {{ConflictRule::skip, "skip"}, {ConflictRule::number, "number"}};
};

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
  DownloadMode mode = DownloadMode::video;
  std::string videoQuality;
  std::string videoFormat;
  // Absent or true selects the portable mode of the MP4 compatibility step.
  std::optional<bool> mp4OlderMacCompatibility;
  std::string audioFormat;
  std::string audioQuality;
  std::string pattern;
  ConflictRule conflictRule = ConflictRule::skip;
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
  // The longest format id of the source as the analysis saw it (bytes), 0
  // when unknown: what the names of the tool's intermediate files add.
  std::int64_t formatIdBytes = 0;

  // The self-test's audio-command audit: receives the argument list (without
  // the executable) of every yt-dlp command the job starts. Empty for every
  // request from the page or the saved queue; never part of the JSON.
  std::function<void(const std::vector<std::string>&)> smokeAudioCommand;
};

// How a job ended, set where its result is made: what the page, the saved
// queue and the run's phase decide by (never by the result's message).
// `skipped` is a successful job that published nothing, a file of its name
// was already there (shown as skipped, never as a finished download).
enum class DownloadOutcome { failed, completed, skipped, paused, canceled };
template <>
struct WireChoice<DownloadOutcome> {
  static constexpr std::string_view name = "DownloadOutcome";
  static constexpr std::string_view about =
      "How a download job ended; `skipped`: it published nothing, a file of its name was already there.";
  static constexpr WireWord<DownloadOutcome> words[] = {
      {DownloadOutcome::completed, "completed"}, {DownloadOutcome::skipped, "skipped"},
      {DownloadOutcome::paused, "paused"},       {DownloadOutcome::canceled, "canceled"},
      {DownloadOutcome::failed, "failed"},
  };
};

// A file a download job published: the media file and, when it has one,
// its picture. The page finds the job's file by this path, never by its
// title.
struct DownloadedFile {
  std::string path;
  std::string thumbnailPath;
};

template <>
struct WireRecord<DownloadedFile> {
  static constexpr std::string_view name = "DownloadedFile";
  static constexpr std::string_view about = "A media file a download job published, with its picture when it has one.";
  static constexpr WireErrors errors{"Ungültige Download-Datei"};
  static constexpr auto fields = std::tuple{
      wire::required("path", &DownloadedFile::path),
      wire::omitEmpty("thumbnailPath", &DownloadedFile::thumbnailPath),
  };
};

struct DownloadResult {
  bool success = false;
  bool canceled = false;
  std::string message;
  std::string outputDir;
  // The media files a finished job published (several for a multi-part
  // job); for a skipped job the files of its names that were already there.
  std::vector<DownloadedFile> files;
  std::optional<SourceErrorInfo> sourceError;
  // A job refused for its link before the tool ran (the message says why).
  LinkRefusal refusal = LinkRefusal::none;
  // A result nobody classified is a failure, as its `success` says.
  DownloadOutcome outcome = DownloadOutcome::failed;
};

template <>
struct WireRecord<DownloadRequest> {
  static constexpr std::string_view name = "DownloadRequest";
  static constexpr std::string_view about =
      "One download job as the page hands it to DownloadMedia (and the saved queue keeps it).";
  static constexpr WireErrors errors{"Ungültiger Download-Auftrag"};
  static constexpr auto fields = std::tuple{
      wire::field("jobId", &DownloadRequest::jobId),
      wire::omitEmpty("runToken", &DownloadRequest::runToken),
      wire::field("url", &DownloadRequest::url),
      wire::omitEmpty("title", &DownloadRequest::title),
      wire::omitEmpty("artist", &DownloadRequest::artist),
      wire::omitEmpty("source", &DownloadRequest::source),
      wire::omitEmpty("uploadDate", &DownloadRequest::uploadDate),
      wire::omitEmpty("resolvedAudioTitle", &DownloadRequest::resolvedAudioTitle),
      wire::omitEmpty("resolvedAudioArtist", &DownloadRequest::resolvedAudioArtist),
      wire::omitEmpty("thumbnail", &DownloadRequest::thumbnail),
      wire::omitEmpty("analysisValidated", &DownloadRequest::analysisValidated),
      wire::field("targetDir", &DownloadRequest::targetDir),
      wire::knownWordOrEmpty("mode", &DownloadRequest::mode),
      wire::field("videoQuality", &DownloadRequest::videoQuality),
      wire::field("videoFormat", &DownloadRequest::videoFormat),
      wire::field("mp4OlderMacCompatibility", &DownloadRequest::mp4OlderMacCompatibility),
      wire::field("audioFormat", &DownloadRequest::audioFormat),
      wire::field("audioQuality", &DownloadRequest::audioQuality),
      wire::field("pattern", &DownloadRequest::pattern),
      wire::knownWordOrEmpty("conflictRule", &DownloadRequest::conflictRule),
      wire::omitEmpty("channelAppend", &DownloadRequest::channelAppend),
      wire::omitEmpty("playlistTitle", &DownloadRequest::playlistTitle),
      wire::omitEmpty("playlistOrderNumbering", &DownloadRequest::playlistOrderNumbering),
      wire::omitEmpty("playlistIndex", &DownloadRequest::playlistIndex),
      wire::omitEmpty("playlistCount", &DownloadRequest::playlistCount),
      wire::omitEmpty("episodeNumbering", &DownloadRequest::episodeNumbering),
      wire::omitEmpty("series", &DownloadRequest::series),
      wire::omitEmpty("season", &DownloadRequest::season),
      wire::omitEmpty("episode", &DownloadRequest::episode),
      wire::omitEmpty("seasonNumber", &DownloadRequest::seasonNumber),
      wire::omitEmpty("episodeNumber", &DownloadRequest::episodeNumber),
      wire::omitEmpty("filenameOptionsEnabled", &DownloadRequest::filenameOptionsEnabled),
      wire::omitEmpty("filenameArtist", &DownloadRequest::filenameArtist),
      wire::omitEmpty("filenameQuality", &DownloadRequest::filenameQuality),
      wire::omitEmpty("filenameCompatibilityFilter", &DownloadRequest::filenameCompatibilityFilter),
      wire::omitEmpty("filenameCustomPattern", &DownloadRequest::filenameCustomPattern),
      wire::omitEmpty("audioFilenameArtist", &DownloadRequest::audioFilenameArtist),
      wire::omitEmpty("audioFilenameQuality", &DownloadRequest::audioFilenameQuality),
      wire::omitEmpty("audioCompatibilityFilter", &DownloadRequest::audioCompatibilityFilter),
      wire::omitEmpty("formatIdBytes", &DownloadRequest::formatIdBytes),
  };
};

template <>
struct WireRecord<DownloadResult> {
  static constexpr std::string_view name = "DownloadResult";
  static constexpr std::string_view about = "The outcome of one DownloadMedia call; refusals and failures included.";
  static constexpr WireErrors errors{"Ungültiges Download-Ergebnis"};
  static constexpr auto fields = std::tuple{
      wire::field("success", &DownloadResult::success),
      wire::omitEmpty("canceled", &DownloadResult::canceled),
      wire::field("message", &DownloadResult::message),
      wire::omitEmpty("outputDir", &DownloadResult::outputDir),
      wire::omitEmpty("files", &DownloadResult::files),
      wire::omitEmpty("sourceError", &DownloadResult::sourceError),
      wire::omitEmpty("refusal", &DownloadResult::refusal),
      wire::field("outcome", &DownloadResult::outcome),
  };
};

// A result of the outcome, its `success` and `canceled` as the outcome says.
inline DownloadResult downloadResultOf(DownloadOutcome outcome, std::string message, std::string outputDir = {}) {
  DownloadResult r;
  r.success = outcome == DownloadOutcome::completed || outcome == DownloadOutcome::skipped;
  r.canceled = outcome == DownloadOutcome::paused || outcome == DownloadOutcome::canceled;
  r.message = std::move(message);
  r.outputDir = std::move(outputDir);
  r.outcome = outcome;
  return r;
}

inline Json toJson(const DownloadRequest& request) { return recordToJson(request); }
inline Json toJson(const DownloadResult& result) { return recordToJson(result); }

inline void to_json(Json& out, const DownloadRequest& request) { out = toJson(request); }
inline void to_json(Json& out, const DownloadResult& result) { out = toJson(result); }

}  // namespace kavrin
