#pragma once

// The MP4 plug-in's failure as the job reads it from the tool's output. The
// plug-in names each cause as a stage/reason token ("metadata/no-video",
// "ffmpeg/timeout-1840") after its marker line; the job decides by these
// codes, and the German text is made from them only where the user is told.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavrin {

inline constexpr std::string_view kQuickTimePluginOpenLabel = "QuickTime-Plugin konnte nicht geöffnet werden";

enum class QuickTimeStage { file, metadata, ffprobe, playbackCheck, ffmpeg, hardware, software };

enum class QuickTimeReason {
  timeout,
  noSpace,
  permission,
  missing,
  exists,
  readOnly,
  io,
  notPrivate,
  notRegular,
  changed,
  noVideo,
  invalidReport,
  encoderMissing,
  invalidMedia,
  incompatible,
  contentChanged,
  decodeVideo,
  decodeAudio,
  decodeBoth,
  exitCode,
  systemError,
  ffmpegError,
};

struct QuickTimeCause {
  QuickTimeStage stage = QuickTimeStage::file;
  QuickTimeReason reason = QuickTimeReason::io;
  // The exit code, errno or FFmpeg error code of a numbered reason; for a
  // timeout the seconds of the limit the tool hit (0: the plug-in named none).
  std::int64_t number = 0;
};

struct CompatibilityFailure {
  // yt-dlp could not load the post-processors from the package.
  bool packageUnusable = false;
  // The first two causes the program knows, most telling first.
  std::vector<QuickTimeCause> causes;

  bool has(QuickTimeReason reason) const;
};

// The plug-in's failure in a failed job's output (its first marker line);
// nothing when the output holds no failure of the plug-in.
std::optional<CompatibilityFailure> quickTimeFailureIn(std::string_view output);

// The failure as German details: one line per cause.
std::string quickTimeFailureText(const CompatibilityFailure& failure);

}  // namespace kavrin
