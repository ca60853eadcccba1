#pragma once

// The playback check's media backend lives in a module of its own
// (kMediaBackendModule, beside the executable) and is loaded when a probe
// first needs it. Its libraries (libavformat, libavcodec and the several
// dozen codec libraries they pull in) would otherwise be loaded at every
// start of the window, which never decodes media itself: they cost start
// time and memory there for nothing.

#include <string>
#include <string_view>

#include "download/playback_check_mode.h"

namespace kavrin {

inline constexpr const char* kMediaBackendModule = "kavrin-media.so";
inline constexpr const char* kMediaBackendEntry = "kavrin_media_backend";

using PlaybackCodecCheck = bool (*)(bool video, std::string_view subtype, PlaybackCheckMode mode);

// What the module offers. The codec check is handed in, so the module needs
// nothing of the program but this header.
struct MediaBackend {
  PlaybackCheckReport (*decodeTracks)(const std::string& path, PlaybackCheckMode mode, PlaybackCodecCheck allowed);
};

// The loaded backend, or nullptr when the module is missing or broken. The
// module is loaded once, on the first call; later calls answer the same.
const MediaBackend* mediaBackend();

}  // namespace kavrin

// The module's one entry point.
extern "C" const kavrin::MediaBackend* kavrin_media_backend();
