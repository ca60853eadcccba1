#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/cancel_token.h"

namespace kavrin {

// The picture a listing answers and its cache keeps for a file's sidecar
// thumbnail is a preview sized for the library's rows, tiles and detail
// panel, so that a listing costs the same whatever the thumbnails weigh: a
// small picture as it is, a larger one as a JPEG of at most 240 x 135
// pixels made once with ffmpeg. The full picture stays on disk.

// Pictures up to this size are sent as they are.
inline constexpr std::int64_t kThumbnailAsIsBytes = 8 * 1024;
// No preview's data URL is longer; a longer one (kept by an earlier version
// of the cache, which held whole pictures) is made again.
inline constexpr std::size_t kThumbnailPreviewMaxDataURL = 16 * 1024;

// The previews of several thumbnails, one data URL for each (links followed,
// like the sidecar search): empty for a blank path, anything but a regular
// non-empty file within kMaxThumbnailBytes, a larger picture without ffmpeg
// (blank `ffmpeg`), or a picture ffmpeg cannot read; `cancel` ends a running
// ffmpeg. The pictures to shrink are made by one ffmpeg run, whose start
// costs more than a small picture's work; a picture that run could not make
// is tried alone.
std::vector<std::string> thumbnailPreviewDataURLs(const std::string& ffmpeg, const std::vector<std::string>& thumbnails,
                                                  const CancelToken& cancel);

// How many thumbnails a listing hands to one run at most.
inline constexpr std::size_t kMostPreviewsPerRun = 16;

// Whether a data URL is small enough to be a preview.
inline bool isThumbnailPreview(std::string_view dataURL) { return dataURL.size() <= kThumbnailPreviewMaxDataURL; }

}  // namespace kavrin
