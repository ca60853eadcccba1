#pragma once

// The names of a download: the effective name options of a request, the
// yt-dlp output template of a job and the base name the program expects its
// output to get (which recognises the job's final files and is what the
// filename preview shows). Pure functions over the request and, when the job
// has one, the analysis payload.

#include <string>
#include <string_view>

#include "media/analysis_payload.h"
#include "media/audio_metadata.h"
#include "download/output_pattern.h"
#include "media/request_records.h"

namespace kavrin {

// The five name flags that apply to a request.
struct downloadFilenameOptions {
  bool enabled = false;
  bool artist = false;
  bool quality = false;
  bool compatibilityFilter = false;
  bool customPattern = false;
};

downloadFilenameOptions resolveDownloadFilenameOptions(const DownloadRequest& request);

// The request with its pattern made from the options and cleaned; with the
// compatibility filter also its title, artist and playlist title filtered.
DownloadRequest normalizeDownloadRequestFilenameFields(const downloadFilenameOptions& options,
                                                       const DownloadRequest& request);

// The general output template of a job ("quality" is the selected quality).
std::string buildDownloadOutputTemplate(bool hasPayload, const downloadFilenameOptions& options,
                                        std::string_view quality, const DownloadRequest& request,
                                        const mediaProbePayload& payload);

// The template of an audio job with a payload and a custom pattern: the
// derived song title and artist are written literally.
std::string buildCustomAudioOutputTemplate(const audioDownloadMetadata& metadata,
                                           const downloadFilenameOptions& options, std::string_view quality,
                                           const DownloadRequest& request, const mediaProbePayload& payload);

// The playlist index as text when no other prefix numbers the file.
std::string customFilenameLiteralIndex(const DownloadRequest& request);

// Title, artist and playlist title of the names; with name options a music
// video's title is replaced by the song identity the analysis resolved.
downloadFilenameValues resolveOutputFilenameValues(bool hasPayload, const DownloadRequest& request,
                                                   const mediaProbePayload& payload);

bool shouldUseResolvedVideoFilenameIdentity(std::string_view title, std::string_view artist,
                                            std::string_view resolvedTitle, std::string_view resolvedArtist);

// The output extension without dot: the audio format in audio mode, else
// the video format; "mp3" or "mp4" when empty.
std::string requestedOutputExtension(const DownloadRequest& request);

// YYYY-MM-DD from "20240131" or "2024-01-31T...", else empty.
std::string formatFilenameUploadDate(std::string_view text);

// The base name (no extension) the output of the job's template gets.
std::string renderExpectedOutputBase(bool hasPayload, std::string_view quality, const DownloadRequest& request,
                                     const mediaProbePayload& payload);

}  // namespace kavrin
