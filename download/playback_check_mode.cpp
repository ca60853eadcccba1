/*
 * Runs the playback check from the command line and turns its outcome into an exit code. The first
 * argument selects a mode, the path is vetted, and only then does the backend decode the tracks.
 * Counts and bits return through kavrin_mp4_decode_tracks, which also reports failed tracks on
 * standard error, while the summary line goes to standard output.
 */
#include "download/playback_check_mode.h"

#include <cstdio>
#include <fmt/format.h>

#include "library/file_identity.h"

namespace kavrin {

namespace {

struct CheckFlag {
  std::string_view flag;
  PlaybackCheckMode mode;
};
constexpr CheckFlag kCheckFlags[] = {
    {"--kavrin-quicktime-probe", PlaybackCheckMode::decodeOnly},
    {"--kavrin-quicktime-verify", PlaybackCheckMode::verify},
    {"--kavrin-quicktime-verify-local", PlaybackCheckMode::verifyLocal},
};

void printFlushed(std::FILE* out, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), out);
  std::fflush(out);
}

}  // namespace

// Subtypes are compared as four characters, so AAC needs its trailing blank. AV1 passes under
// verifyLocal but fails under verify.
bool playbackCodecAllowed(bool video, std::string_view subtype, PlaybackCheckMode mode) {
  if (mode == PlaybackCheckMode::decodeOnly) return true;
  if (!video) return subtype == "aac ";
  if (subtype == "avc1" || subtype == "hvc1") return true;
  return mode == PlaybackCheckMode::verifyLocal && subtype == "av01";
}

std::string playbackTrackLine(const PlaybackTrackFailure& f) {
  return fmt::format("KAVRIN_QT_TRACK {} {} {}", f.video ? "video" : "audio", f.stage, f.code);
}

// Both count pointers are written unconditionally and must not be null. Failure lines are joined
// first and written with one call.
int kavrin_mp4_decode_tracks(const char* path, int mode, int* videoTracks, int* audioTracks) {
  const auto checkMode = static_cast<PlaybackCheckMode>(mode);
  const PlaybackCheckReport report = decodePlaybackTracks(path, checkMode);
  if (checkMode != PlaybackCheckMode::decodeOnly) {
    std::string lines;
    for (const auto& failure : report.failures) lines += playbackTrackLine(failure) + "\n";
    if (!lines.empty()) printFlushed(stderr, lines);
  }
  *videoTracks = report.videoTracks;
  *audioTracks = report.audioTracks;
  return report.bits;
}

// (false, 0) means the arguments are not for this check; once a flag matches, bad arguments give
// (true, 1).
std::pair<bool, int> platformPlaybackProbe(const std::vector<std::string>& args) {
  if (args.empty()) return {false, 0};
  const CheckFlag* flag = nullptr;
  for (const auto& candidate : kCheckFlags) {
    if (args.front() == candidate.flag) flag = &candidate;
  }
  if (flag == nullptr) return {false, 0};
  if (args.size() != 2) return {true, 1};
  const std::string& path = args[1];
  if (path.empty() || path.front() != '/') return {true, 1};
  // A link, a folder or a name swapped while it is looked at is refused
  // before any media code reads it.
  if (!snapshotRegularFile(path)) return {true, 1};

  int videoTracks = 0;
  int audioTracks = 0;
  const int bits = kavrin_mp4_decode_tracks(path.c_str(), static_cast<int>(flag->mode), &videoTracks, &audioTracks);
  printFlushed(stdout, fmt::format("{} {} {}\n", videoTracks, audioTracks, bits));
  // The report starts with both bits set, so "1 0 3" passes without audio, while "0 1 3" fails for
  // lack of video.
  const bool passed = videoTracks != 0 && bits == (kPlaybackVideoPassed | kPlaybackAudioPassed);
  return {true, passed ? 0 : 1};
}

}  // namespace kavrin
