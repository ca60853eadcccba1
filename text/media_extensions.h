#pragma once

#include <array>
#include <string_view>

namespace kavrin {

// The media extensions, in the order in which a list of them is probed.
inline constexpr std::array<std::string_view, 13> kMediaExtensions = {
    ".mp4", ".mkv", ".webm", ".avi", ".mov", ".m4v", ".mp3", ".m4a", ".opus", ".wav", ".flac", ".aac", ".ogg"};

// True when the extension (with its dot) is a media extension, compared
// without regard to case (Unicode simple case folding).
bool isMediaExtension(std::string_view extension);

}  // namespace kavrin
