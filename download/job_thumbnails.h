#pragma once

// Completing the thumbnails of one job, cheapest source first: sidecar
// images moved into "_thumbs", a lone thumbnail the output names paired
// with the one final file that lacks one, the source's thumbnail address
// (fetched once), yt-dlp fetching it again per base name, and a frame or the
// embedded cover extracted with ffmpeg. Every step counts what it produced
// and never fails; a failed file just stays without a new thumbnail.

#include <chrono>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/cancel_token.h"
#include "base/error.h"
#include "download/job_files.h"
#include "media/analysis_payload.h"
#include "media/request_records.h"

namespace kavrin {

class ToolLocator;

inline constexpr std::chrono::seconds kThumbnailFetchTimeout{20};
inline constexpr std::chrono::seconds kThumbnailRefetchTimeout{90};
inline constexpr std::chrono::seconds kThumbnailFrameTimeout{45};
inline constexpr std::size_t kThumbnailFetchMaxBytes = 8 * 1024 * 1024;

// The request's thumbnail address, else the payload's, when it is HTTP(S).
std::string downloadThumbnailURL(const DownloadRequest& request, const mediaProbePayload& payload);

// A base name has media (one of the 13 media extensions) / each of its
// media files has its own thumbnail (findSidecarThumbnail) in the folder.
bool baseNameHasMedia(const std::string& folder, std::string_view base);
bool baseNameHasThumbnail(const std::string& folder, std::string_view base);
// Not blank, has media and no thumbnail.
bool baseNameLacksThumbnail(const std::string& folder, std::string_view base);

// A media file just published beside another of its name without the
// extension (clip.mkv beside clip.mp4): while that other file was the only
// one, a picture of the older stem-only form ("_thumbs/clip.jpg") was its
// own; it now gets that picture under its own name, so it keeps it whatever
// becomes of the shared one. True when it got one.
bool keepStemThumbnailOfSibling(std::string_view publishedMedia);

// Recent images the output names as thumbnails directly inside the folder
// (with their ".jpg", ".jpeg", ".png", ".webp" variants).
std::vector<std::string> jobThumbnailPathsFromOutput(std::string_view output, std::string_view folder,
                                                     JobTimeLimit since);

struct ThumbnailReconcile {
  int published = 0;
  bool ambiguous = false;  // several thumbnails or several files lacking one
};
// One final file without a thumbnail and one thumbnail named by the output:
// the thumbnail becomes the file's.
ThumbnailReconcile reconcileJobThumbnailToFinalMedia(std::string_view output, std::string_view folder,
                                                     JobTimeLimit since, const std::vector<std::string>& finalMedia);

// The image type of the bytes: ".jpg", ".png", ".webp", or "" for anything
// else (an error page, an unknown format).
std::string sniffThumbnailImageExtension(std::string_view bytes);
// The extension to store fetched bytes under: the sniffed type (the bytes
// decide, whatever the Content-Type claims); "" when they are no image.
std::string thumbnailExtensionFromResponse(std::string_view contentType, std::string_view body);

struct ThumbnailData {
  std::string bytes;
  std::string extension;
};
// GET of the address (HTTP or HTTPS, 20 s, at most 8 MiB kept); only image
// bytes count.
std::expected<ThumbnailData, Error> fetchThumbnailData(std::string_view url, const CancelToken& token);

// Writes the address's image for every media file of the base names that
// lacks a thumbnail; the address is fetched at most once.
int ensureMissingThumbnailsFromURL(std::string_view folder, const JobNameSet& names, std::string_view url,
                                   const CancelToken& token);

// yt-dlp writes the source's thumbnail (as JPEG) under the template; true
// when it ended successfully within 90 s.
bool refetchSourceThumbnail(std::string_view ytdlp, std::string_view url, std::string_view outputTemplate,
                            std::string_view ffmpegFolder, const std::vector<std::string>& jsRuntimeArgs,
                            const CancelToken& token);

// The ffmpeg arguments of the attempts for a kind ("audio": the first video
// stream, i.e. the embedded cover; "video": a frame at 1 s, then the first
// frame). Every output is a single image written under its literal name.
std::vector<std::vector<std::string>> fallbackThumbnailAttempts(std::string_view kind, const std::string& media,
                                                                const std::string& output);
// Runs the attempts until one leaves a non-empty regular file at `output`.
bool extractFallbackFrame(std::string_view ffmpeg, const std::string& media, std::string_view kind,
                          const std::string& output, const CancelToken& token);
// Extracts the media file's thumbnail into "_thumbs" as its own picture
// (managedThumbnailName with ".jpg").
bool createFallbackThumbnail(std::string_view ffmpeg, const std::string& media, std::string_view kind,
                             const CancelToken& token);
// The job's own pictures that are missing, made from its media files with
// the ffmpeg `tools` find.
int repairMissingJobThumbnails(const ToolLocator& tools, std::string_view folder, const JobNameSet& names,
                               const CancelToken& token);
int countMissingJobThumbnails(std::string_view folder, const JobNameSet& names);

}  // namespace kavrin
