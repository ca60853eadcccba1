#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files/file_error.h"

namespace kavrin {

// Thumbnail image extensions in order of preference.
inline constexpr std::array<std::string_view, 4> kThumbnailImageExtensions = {".jpg", ".jpeg", ".png",
                                                                              ".webp"};
// The largest thumbnail the program publishes or reads.
inline constexpr std::int64_t kMaxThumbnailBytes = 32LL * 1024 * 1024;

// The media file's thumbnail: for each image extension in order, first
// _thumbs/<stem><ext> beside the media, then <media path without ext><ext>.
// Only a regular file (links followed) counts; empty when there is none.
std::string findSidecarThumbnail(std::string_view mediaPath);

// "data:<mime>;base64,<bytes>" of a regular image file of at most
// kMaxThumbnailBytes (links followed); empty for a blank path, anything that
// is not a regular file, an empty or too large file, or a read error.
std::string encodeFileDataURL(std::string_view path);

// Checks that a folder is a managed "_thumbs" folder; hides nothing here.
FileResult<> hideManagedThumbnailDirectory(std::string_view path);

}  // namespace kavrin
