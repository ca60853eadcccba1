#pragma once

// The self-test's own ffprobe measurement of a downloaded file: which streams
// it really has, its container and duration, the size and frame rate of its
// main picture, its first audio codec and bit rate, and its track tag. The
// runner trusts this rather than the library listing.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace kavrin {

class ToolLocator;

struct SmokeMediaProbe {
  std::string FormatName;        // ffprobe's comma-separated names, trimmed
  double DurationSeconds = 0;    // 0 when missing or not a number
  bool HasVideo = false;         // a video stream that is no cover picture
  bool HasAudio = false;
  std::int64_t Width = 0;        // of the main video stream
  std::int64_t Height = 0;
  double FrameRate = 0;
  std::string Track;             // "track", else "track_number"
  std::string AudioCodec;        // of the first audio stream naming one, lower case
  std::int64_t AudioBitrate = 0; // bits per second of that stream; 0 when unknown
};

// The exact ffprobe arguments before the path.
const std::vector<std::string>& smokeMediaProbeArgs();

// Reads ffprobe's "-of json" output; the error names what could not be read.
std::expected<SmokeMediaProbe, Error> parseSmokeMediaProbe(std::string_view output);

// Runs ffprobe (as `tools` find it) on one file under a 20 s limit. Errors
// carry the German texts the file stage reports.
std::expected<SmokeMediaProbe, Error> probeSmokeMediaFile(const ToolLocator& tools, std::string_view path);

}  // namespace kavrin
