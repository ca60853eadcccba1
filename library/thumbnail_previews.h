#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/cancel_token.h"

namespace kavrin {

// The picture the library page shows for a file's sidecar thumbnail is a
// preview sized for the library's rows, tiles and detail panel, so that
// the page holds small pictures whatever the thumbnails weigh: a small
// picture as it is, a larger one as a JPEG of at most 240 x 135 pixels made
// with ffmpeg. The full picture stays on disk.

// Pictures up to this size are sent as they are.
inline constexpr std::int64_t kThumbnailAsIsBytes = 8 * 1024;
// No preview JPEG is larger; a busy picture is made again smaller.
inline constexpr std::size_t kMaxThumbnailPreviewBytes = 12 * 1024;

// A preview: its bytes and their type ("image/jpeg" for a made one, the
// sniffed type of a small picture sent as it is); empty bytes for none.
struct ThumbnailPreview {
  std::string contentType;
  std::string bytes;
  bool operator==(const ThumbnailPreview&) const = default;
};

// The previews of several thumbnail files (links followed), one for each:
// none for a blank path, anything but a regular non-empty file within
// kMaxThumbnailBytes, a picture whose bytes are no PNG, JPEG or WebP, a
// larger picture without ffmpeg (blank `ffmpeg`), or one ffmpeg cannot
// read. The pictures to shrink are made by one ffmpeg run, whose start
// costs more than a small picture's work; a picture that run could not make
// is tried alone. `cancel` ends a running ffmpeg.
std::vector<ThumbnailPreview> thumbnailPreviews(const std::string& ffmpeg, const std::vector<std::string>& thumbnails,
                                                const CancelToken& cancel);

// How many thumbnails one run takes at most.
inline constexpr std::size_t kMostPreviewsPerRun = 16;

}  // namespace kavrin
