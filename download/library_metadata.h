#pragma once

// The program's own tags in every download: where a file came from (its
// canonical source, provider, series, season and episode, and for
// video-platform downloads the video id and the quality asked for), so the
// library recognises it later. Files without free-form tags (AVI, WAV) carry
// the same record as one comment (media/library_comment.h).

#include <string>
#include <string_view>
#include <vector>

#include "media/analysis_payload.h"
#include "media/request_records.h"
#include "media/library_comment.h"

namespace kavrin {

// "--parse-metadata" and a literal that stores the cleaned value in the
// field; nothing when the value cleans to nothing or the field is blank.
void appendLiteralMetadataField(std::vector<std::string>& args, std::string_view field, std::string_view value);

// The text without control characters (U+0000 to U+001F, U+007F to U+009F):
// a value that reaches the tool's arguments can hold none (a NUL cannot be
// passed at all), as the names made of it hold none.
std::string withoutControlCharacters(std::string_view text);

// The record of a job, without video id and target quality.
embeddedLibraryMetadata buildEmbeddedLibraryMetadata(bool hasPayload, const DownloadRequest& request,
                                                     const mediaProbePayload& payload);

// The record as the tags carry it: with the video id and the selected
// quality of a video-platform link.
embeddedLibraryMetadata libraryMetadataForDownload(bool hasPayload, const DownloadRequest& request,
                                                   const mediaProbePayload& payload);

// The request with source, series, season, episode and their numbers
// resolved; broadcaster episodes get episode numbering.
DownloadRequest withEffectiveLibraryMetadata(bool hasPayload, const DownloadRequest& request,
                                             const mediaProbePayload& payload);

// The tag fields (each under its name and with the "meta_" prefix) and, for
// an AVI or WAV output, the library comment.
void appendLibraryMetadataArgs(std::vector<std::string>& args, bool hasPayload, std::string_view outputFormat,
                               const DownloadRequest& request, const mediaProbePayload& payload);

}  // namespace kavrin
