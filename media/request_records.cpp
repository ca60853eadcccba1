/*
 * Converts download requests between their struct and JSON form, and results to JSON. Writing sets
 * the keys one by one. Parsing reads the same keys through thin wrappers that add the record name
 * to any error, collects the outcome of each read, and returns either the filled request or the
 * first error.
 */
#include "media/request_records.h"

#include <string_view>

#include "media/record_fields.h"

namespace kavrin {

namespace {

// Opens each field error, as in: Ungültiger Download-Auftrag: "jobId" muss eine ganze Zahl sein.
constexpr std::string_view kRecord = "Ungültiger Download-Auftrag";

std::string readText(const Json& obj, const char* key, std::string& out) {
  return readTextField(obj, key, out, kRecord);
}
std::string readBool(const Json& obj, const char* key, bool& out) { return readBoolField(obj, key, out, kRecord); }
std::string readOptionalBool(const Json& obj, const char* key, std::optional<bool>& out) {
  return readOptionalBoolField(obj, key, out, kRecord);
}
std::string readWhole(const Json& obj, const char* key, std::int64_t& out) {
  return readWholeField(obj, key, out, kRecord);
}

}  // namespace

// The key names must match those in parseDownloadRequest letter for letter. A misspelt key would
// raise no error there, since an absent key is accepted and the field just keeps its initial
// value.
Json toJson(const DownloadRequest& r) {
  Json out = Json::object();
  out["jobId"] = r.jobId;
  putText(out, "runToken", r.runToken);
  out["url"] = r.url;
  putText(out, "title", r.title);
  putText(out, "artist", r.artist);
  putText(out, "source", r.source);
  putText(out, "uploadDate", r.uploadDate);
  putText(out, "resolvedAudioTitle", r.resolvedAudioTitle);
  putText(out, "resolvedAudioArtist", r.resolvedAudioArtist);
  putText(out, "thumbnail", r.thumbnail);
  putFlag(out, "analysisValidated", r.analysisValidated);
  out["targetDir"] = r.targetDir;
  out["mode"] = r.mode;
  out["videoQuality"] = r.videoQuality;
  out["videoFormat"] = r.videoFormat;
  // Leaving the key out when there is no value keeps three states apart: true, false and not
  // chosen. Writing false instead would turn "not chosen" into a choice once the request is parsed
  // again.
  if (r.mp4OlderMacCompatibility.has_value()) {
    out["mp4OlderMacCompatibility"] = *r.mp4OlderMacCompatibility;
  }
  out["audioFormat"] = r.audioFormat;
  out["audioQuality"] = r.audioQuality;
  out["pattern"] = r.pattern;
  out["conflictRule"] = r.conflictRule;
  putFlag(out, "channelAppend", r.channelAppend);
  putText(out, "playlistTitle", r.playlistTitle);
  putFlag(out, "playlistOrderNumbering", r.playlistOrderNumbering);
  putCount(out, "playlistIndex", r.playlistIndex);
  putCount(out, "playlistCount", r.playlistCount);
  putFlag(out, "episodeNumbering", r.episodeNumbering);
  putText(out, "series", r.series);
  putText(out, "season", r.season);
  putText(out, "episode", r.episode);
  putCount(out, "seasonNumber", r.seasonNumber);
  putCount(out, "episodeNumber", r.episodeNumber);
  putFlag(out, "filenameOptionsEnabled", r.filenameOptionsEnabled);
  putFlag(out, "filenameArtist", r.filenameArtist);
  putFlag(out, "filenameQuality", r.filenameQuality);
  putFlag(out, "filenameCompatibilityFilter", r.filenameCompatibilityFilter);
  putFlag(out, "filenameCustomPattern", r.filenameCustomPattern);
  putFlag(out, "audioFilenameArtist", r.audioFilenameArtist);
  putFlag(out, "audioFilenameQuality", r.audioFilenameQuality);
  putFlag(out, "audioCompatibilityFilter", r.audioCompatibilityFilter);
  return out;
}

Json toJson(const DownloadResult& r) {
  Json out = Json::object();
  out["success"] = r.success;
  putFlag(out, "canceled", r.canceled);
  out["message"] = r.message;
  putText(out, "outputDir", r.outputDir);
  // Assigning an empty optional's content would be undefined, so the key is written only when the
  // download carried a source error.
  if (r.sourceError.has_value()) out["sourceError"] = *r.sourceError;
  return out;
}

std::expected<DownloadRequest, Error> parseDownloadRequest(const Json& value) {
  // An array, text or null has no members to look up, so it is refused before any field is read.
  if (!value.is_object()) {
    return std::unexpected(Error("Ungültiger Download-Auftrag: kein JSON-Objekt"));
  }
  DownloadRequest r;
  // Each element is the error text of one read, empty on success, and the read fills its field of
  // r as a side effect. A braced list is evaluated from left to right, so the order here is also
  // the order in which errors are reported. Unknown keys are not looked at, and absent ones are no
  // error: an empty object yields a request with its initial values.
  const std::string errors[] = {
      readWhole(value, "jobId", r.jobId),
      readText(value, "runToken", r.runToken),
      readText(value, "url", r.url),
      readText(value, "title", r.title),
      readText(value, "artist", r.artist),
      readText(value, "source", r.source),
      readText(value, "uploadDate", r.uploadDate),
      readText(value, "resolvedAudioTitle", r.resolvedAudioTitle),
      readText(value, "resolvedAudioArtist", r.resolvedAudioArtist),
      readText(value, "thumbnail", r.thumbnail),
      readBool(value, "analysisValidated", r.analysisValidated),
      readText(value, "targetDir", r.targetDir),
      readText(value, "mode", r.mode),
      readText(value, "videoQuality", r.videoQuality),
      readText(value, "videoFormat", r.videoFormat),
      readOptionalBool(value, "mp4OlderMacCompatibility", r.mp4OlderMacCompatibility),
      readText(value, "audioFormat", r.audioFormat),
      readText(value, "audioQuality", r.audioQuality),
      readText(value, "pattern", r.pattern),
      readText(value, "conflictRule", r.conflictRule),
      readBool(value, "channelAppend", r.channelAppend),
      readText(value, "playlistTitle", r.playlistTitle),
      readBool(value, "playlistOrderNumbering", r.playlistOrderNumbering),
      readWhole(value, "playlistIndex", r.playlistIndex),
      readWhole(value, "playlistCount", r.playlistCount),
      readBool(value, "episodeNumbering", r.episodeNumbering),
      readText(value, "series", r.series),
      readText(value, "season", r.season),
      readText(value, "episode", r.episode),
      readWhole(value, "seasonNumber", r.seasonNumber),
      readWhole(value, "episodeNumber", r.episodeNumber),
      readBool(value, "filenameOptionsEnabled", r.filenameOptionsEnabled),
      readBool(value, "filenameArtist", r.filenameArtist),
      readBool(value, "filenameQuality", r.filenameQuality),
      readBool(value, "filenameCompatibilityFilter", r.filenameCompatibilityFilter),
      readBool(value, "filenameCustomPattern", r.filenameCustomPattern),
      readBool(value, "audioFilenameArtist", r.audioFilenameArtist),
      readBool(value, "audioFilenameQuality", r.audioFilenameQuality),
      readBool(value, "audioCompatibilityFilter", r.audioCompatibilityFilter),
  };
  // All fields have been read by now, but just the first problem is returned: with a text for
  // jobId and a number for mode, the message names jobId. The partly filled request is dropped
  // with it, so a caller never sees one.
  for (const auto& error : errors) {
    if (!error.empty()) return std::unexpected(Error(error));
  }
  return r;
}

}  // namespace kavrin
