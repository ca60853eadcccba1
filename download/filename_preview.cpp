#include "download/filename_preview.h"

#include <fmt/format.h>

#include "text/unicode_text.h"
#include "media/quality_labels.h"
#include "media/audio_metadata.h"
#include "download/file_prefixes.h"
#include "download/name_limit.h"
#include "download/output_names.h"
#include "media/record_fields.h"
#include "media/requested_quality.h"
#include "text/name_cleaners.h"
#include "text/ascii_text.h"

namespace kavrin {

namespace {

constexpr std::string_view kRecord = "Ungültige Dateinamen-Vorschau";

bool isBlank(std::string_view text) { return trimSpace(text).empty(); }

bool isBestQuality(std::string_view quality) {
  const std::string q = asciiLower(trimSpace(quality));
  return q.empty() || q == "best";
}

DownloadRequest previewDownloadRequest(const FilenamePreviewRequest& p) {
  DownloadRequest r;
  r.mode = p.mode;
  r.videoQuality = p.videoQuality;
  r.videoFormat = p.videoFormat;
  r.audioQuality = p.audioQuality;
  r.audioFormat = p.audioFormat;
  r.pattern = p.pattern;
  r.title = p.title;
  r.artist = p.artist;
  r.resolvedAudioTitle = p.audioFilenameTitle;
  r.resolvedAudioArtist = p.audioFilenameArtist;
  r.playlistTitle = p.playlistTitle;
  r.playlistOrderNumbering = p.playlistOrderNumbering;
  r.playlistIndex = p.playlistIndex;
  r.playlistCount = p.playlistCount;
  r.episodeNumbering = p.episodeNumbering;
  r.seasonNumber = p.seasonNumber;
  r.episodeNumber = p.episodeNumber;
  r.filenameOptionsEnabled = true;
  r.filenameArtist = p.filenameArtist;
  r.filenameQuality = p.filenameQuality;
  r.filenameCompatibilityFilter = p.filenameCompatibilityFilter;
  r.filenameCustomPattern = p.filenameCustomPattern;
  return r;
}

}  // namespace

Json toJson(const FilenamePreviewRequest& p) {
  Json out = Json::object();
  out["mode"] = p.mode;
  out["videoQuality"] = p.videoQuality;
  out["videoFormat"] = p.videoFormat;
  out["audioQuality"] = p.audioQuality;
  out["audioFormat"] = p.audioFormat;
  out["pattern"] = p.pattern;
  out["title"] = p.title;
  putText(out, "artist", p.artist);
  putText(out, "audioFilenameTitle", p.audioFilenameTitle);
  putText(out, "audioFilenameArtist", p.audioFilenameArtist);
  putText(out, "playlistTitle", p.playlistTitle);
  putText(out, "source", p.source);
  putText(out, "uploadDate", p.uploadDate);
  putText(out, "bestVideo", p.bestVideo);
  putText(out, "bestAudio", p.bestAudio);
  putFlag(out, "playlistOrderNumbering", p.playlistOrderNumbering);
  putCount(out, "playlistIndex", p.playlistIndex);
  putCount(out, "playlistCount", p.playlistCount);
  putFlag(out, "episodeNumbering", p.episodeNumbering);
  putCount(out, "seasonNumber", p.seasonNumber);
  putCount(out, "episodeNumber", p.episodeNumber);
  putFlag(out, "filenameArtist", p.filenameArtist);
  putFlag(out, "filenameQuality", p.filenameQuality);
  putFlag(out, "filenameCompatibilityFilter", p.filenameCompatibilityFilter);
  putFlag(out, "filenameCustomPattern", p.filenameCustomPattern);
  putFlag(out, "representative", p.representative);
  return out;
}

Json toJson(const FilenamePreviewResult& r) {
  Json out = Json::object();
  out["success"] = r.success;
  putText(out, "filename", r.filename);
  out["exact"] = r.exact;
  out["representative"] = r.representative;
  putText(out, "message", r.message);
  return out;
}

std::expected<FilenamePreviewRequest, Error> parseFilenamePreviewRequest(const Json& value) {
  if (!value.is_object()) return std::unexpected(Error(fmt::format("{}: kein JSON-Objekt", kRecord)));
  FilenamePreviewRequest p;
  const std::string errors[] = {
      readTextField(value, "mode", p.mode, kRecord),
      readTextField(value, "videoQuality", p.videoQuality, kRecord),
      readTextField(value, "videoFormat", p.videoFormat, kRecord),
      readTextField(value, "audioQuality", p.audioQuality, kRecord),
      readTextField(value, "audioFormat", p.audioFormat, kRecord),
      readTextField(value, "pattern", p.pattern, kRecord),
      readTextField(value, "title", p.title, kRecord),
      readTextField(value, "artist", p.artist, kRecord),
      readTextField(value, "audioFilenameTitle", p.audioFilenameTitle, kRecord),
      readTextField(value, "audioFilenameArtist", p.audioFilenameArtist, kRecord),
      readTextField(value, "playlistTitle", p.playlistTitle, kRecord),
      readTextField(value, "source", p.source, kRecord),
      readTextField(value, "uploadDate", p.uploadDate, kRecord),
      readTextField(value, "bestVideo", p.bestVideo, kRecord),
      readTextField(value, "bestAudio", p.bestAudio, kRecord),
      readBoolField(value, "playlistOrderNumbering", p.playlistOrderNumbering, kRecord),
      readWholeField(value, "playlistIndex", p.playlistIndex, kRecord),
      readWholeField(value, "playlistCount", p.playlistCount, kRecord),
      readBoolField(value, "episodeNumbering", p.episodeNumbering, kRecord),
      readWholeField(value, "seasonNumber", p.seasonNumber, kRecord),
      readWholeField(value, "episodeNumber", p.episodeNumber, kRecord),
      readBoolField(value, "filenameArtist", p.filenameArtist, kRecord),
      readBoolField(value, "filenameQuality", p.filenameQuality, kRecord),
      readBoolField(value, "filenameCompatibilityFilter", p.filenameCompatibilityFilter, kRecord),
      readBoolField(value, "filenameCustomPattern", p.filenameCustomPattern, kRecord),
      readBoolField(value, "representative", p.representative, kRecord),
  };
  for (const auto& error : errors) {
    if (!error.empty()) return std::unexpected(Error(error));
  }
  return p;
}

FilenamePreviewResult buildDownloadFilenamePreview(const FilenamePreviewRequest& p) {
  FilenamePreviewResult result;
  result.representative = p.representative;
  const DownloadRequest request = previewDownloadRequest(p);
  if (auto valid = validateOutputPattern(request.pattern); !valid) {
    result.message = valid.error().message();
    return result;
  }

  const downloadFilenameOptions options = resolveDownloadFilenameOptions(request);
  const bool audio = isAudioDownloadMode(request.mode);
  std::string quality = selectedOutputQuality(request.mode, request.videoQuality, request.audioQuality);
  bool exact = !p.representative;

  // The preview names the quality the download will really get where the
  // source's best is known; where it is not, the name is only an example.
  if (audio) {
    if (options.customPattern && isBestQuality(quality)) {
      exact = false;
      if (!isBestQuality(p.bestAudio)) quality = p.bestAudio;
    }
  } else {
    if (isBestQuality(quality)) {
      if (!isBestQuality(p.bestVideo)) {
        quality = p.bestVideo;
      } else {
        exact = false;
      }
    } else {
      const int wanted = parseRequestedMaxHeight(quality);
      const int best = parseRequestedMaxHeight(p.bestVideo);
      if (wanted > 0 && best > 0 && best < wanted) quality = p.bestVideo;
    }
    if (const int height = parseRequestedMaxHeight(quality); height > 0) {
      quality = videoQualityLabel(normalizeCommonVideoHeight(height), 0);
    }
  }

  mediaProbePayload payload;
  payload.title = p.title;
  payload.artist = p.artist;
  payload.playlist = p.playlistTitle;
  payload.playlist_title = p.playlistTitle;
  payload.webpage_url_domain = p.source;
  payload.upload_date = p.uploadDate;
  payload.playlist_index = p.playlistIndex;
  payload.playlist_count = p.playlistCount;

  std::string base;
  if (audio) {
    // The request carries the analysis's audio title and artist as the
    // job's would, so the preview names the file as the download will.
    const audioDownloadMetadata metadata = jobAudioDownloadMetadata(
        options.artist, options.quality, quality, options.compatibilityFilter, request, payload);
    if (options.customPattern) {
      payload.title = metadata.title;
      payload.artist = metadata.artist;
      base = renderExpectedOutputBase(true, quality, request, payload);
    } else {
      base = withDownloadFilePrefixes(metadata.baseName, request);
    }
  } else {
    base = renderExpectedOutputBase(true, quality, request, payload);
    if (options.artist && isBlank(resolveOutputFilenameValues(true, request, payload).artist)) exact = false;
  }

  // Shortened as the job shortens a name too long for the file system (the
  // target's limit is not known here; the usual one is).
  const std::string name = fitFileBaseName(sanitizeAutomaticFilenameSegment(base, "Unbenannt", options.compatibilityFilter),
                                           outputBaseNameBudget(kDefaultFileNameMax));
  if (options.customPattern) {
    const std::string pattern = trimSpace(request.pattern);
    const bool missingDate = pattern.find("{date}") != std::string::npos && isBlank(p.uploadDate);
    const bool missingSource = pattern.find("{source}") != std::string::npos && isBlank(p.source);
    const bool missingIndex = pattern.find("{index}") != std::string::npos && p.playlistIndex <= 0;
    const bool leftover = name.find_first_of("{}") != std::string::npos;
    if (missingDate || missingSource || missingIndex || leftover) exact = false;
  }

  result.success = true;
  result.filename = name + "." + requestedOutputExtension(request);
  result.exact = exact;
  return result;
}

std::expected<FilenamePreviewResult, Error> PreviewDownloadFilename(const Json& request) {
  auto parsed = parseFilenamePreviewRequest(request);
  if (!parsed) return std::unexpected(parsed.error());
  return buildDownloadFilenamePreview(*parsed);
}

}  // namespace kavrin
