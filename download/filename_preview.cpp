#include "download/filename_preview.h"

#include <fmt/format.h>

#include "text/unicode_text.h"
#include "media/quality_labels.h"
#include "media/audio_metadata.h"
#include "download/file_prefixes.h"
#include "download/name_limit.h"
#include "download/output_names.h"
#include "media/requested_quality.h"
#include "text/name_cleaners.h"
#include "text/ascii_text.h"

namespace kavrin {

namespace {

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

FilenamePreviewResult PreviewDownloadFilename(const FilenamePreviewRequest& request) {
  return buildDownloadFilenamePreview(request);
}

}  // namespace kavrin
