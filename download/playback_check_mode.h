#pragma once

// The program's headless playback check: started with one of three flags
// and the absolute path of a regular file, it asks the media backend
// whether every video and audio track of the file opens and decodes, prints
// "VIDEO AUDIO BITS" and ends with 0 only when the file has video and every
// track passed. The MP4 compatibility step runs it on its output, and the
// download checks each finished MP4 with it.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kavrin {

// Check modes: 0 decodes only; 1 also requires the portable codecs
// (video avc1 or hvc1, audio AAC); 2 also allows AV1 video (av01).
enum class PlaybackCheckMode { decodeOnly = 0, verify = 1, verifyLocal = 2 };

inline constexpr int kPlaybackVideoPassed = 1;
inline constexpr int kPlaybackAudioPassed = 2;

// One failed track. The stage is "codec" for a failed codec check, else
// where decoding stopped: "open", "unplayable", "output", "start" or
// "sample"; the code is the backend's error code (0 when there is none).
struct PlaybackTrackFailure {
  bool video = false;
  std::string stage;
  std::int64_t code = 0;
};

struct PlaybackCheckReport {
  int videoTracks = 0;
  int audioTracks = 0;
  int bits = kPlaybackVideoPassed | kPlaybackAudioPassed;
  std::vector<PlaybackTrackFailure> failures;  // in track order
};

// Whether a track's media subtype passes the mode's codec check. Video
// subtypes are sample-entry codes ("avc1"), audio "aac " for AAC.
bool playbackCodecAllowed(bool video, std::string_view subtype, PlaybackCheckMode mode);

// "KAVRIN_QT_TRACK video codec 0" and the like, without the line feed.
std::string playbackTrackLine(const PlaybackTrackFailure& failure);

// The media backend: decodes the tracks of a file (through the module of
// media_backend/, loaded on first use; see media_backend.h), and answers
// non-zero when AV1 decodes in hardware.
PlaybackCheckReport decodePlaybackTracks(const std::string& path, PlaybackCheckMode mode);
int kavrin_has_av1_decoder();

// The check of one file as the command line runs it: the counts, the result
// bits, and in modes 1 and 2 one track line per failed track on standard
// error.
int kavrin_mp4_decode_tracks(const char* path, int mode, int* videoTracks, int* audioTracks);

// The head of the command-line dispatch: handles the arguments when the
// first one is exactly a playback-check flag. Answers (handled, exit code);
// the result line goes to standard output, track lines (modes 1 and 2) to
// standard error.
std::pair<bool, int> platformPlaybackProbe(const std::vector<std::string>& args);

}  // namespace kavrin
