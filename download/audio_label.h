#pragma once

// The bit-rate label in an audio file's name says what the file holds. The
// tool's audio step keeps the source's stream unchanged where its codec is
// already the target format's (an MP3 podcast published as MP3, AAC as M4A,
// Opus as Opus) and encodes at the requested rate otherwise. A kept stream
// keeps its own rate, so its name carries that rate, read from the finished
// file; an encoded one carries the requested label. Which of the two
// happened is decided by fields (the chosen format's codec and extension),
// and the rate is known for sure only once the file is there: the job names
// the file when it publishes it, and looks for any label of the name
// before it transfers anything.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/cancel_token.h"
#include "media/request_records.h"

namespace kavrin {

// The codec of the chosen format as the audio step compares it ("mp3",
// "aac", "opus", "vorbis", "flac", "alac"): from the format's `acodec`,
// else from its extension; empty when neither tells.
std::string sourceAudioCodec(std::string_view acodec, std::string_view ext);

// Whether the tool keeps a stream of that codec unchanged for the target
// format (the job's audio format, "mp3" when empty).
bool toolKeepsSourceAudio(std::string_view sourceCodec, std::string_view targetFormat);

// Whether a job's label can follow its file: an audio job whose request
// fixes a rate ("320") for a lossy format the tool may keep a stream in.
bool audioLabelFollowsFile(const DownloadRequest& request);

// The rate (kilobits per second, before snapping) a kept stream's name
// shows: the finished file's audio stream, else the source's declared
// average (`abr`), else the file's overall rate; 0 when none is known.
std::int64_t keptAudioKbps(std::int64_t streamBitRate, double sourceAbr, std::int64_t formatBitRate);

// The audio label of a name ("128K") from its digits and a trailing "K",
// standing between `prefix` and `suffix` in `name`; empty when the name is
// not of that shape.
std::string labelBetween(std::string_view name, std::string_view prefix, std::string_view suffix);

// The fields of the finished file that decide its label, read by ffprobe;
// nothing when it cannot be read.
struct finishedAudioRates {
  std::int64_t streamBitRate = 0;
  std::int64_t formatBitRate = 0;
};
std::optional<finishedAudioRates> probeFinishedAudioRates(const std::string& ffprobe, const std::string& path,
                                                          const CancelToken& token);

}  // namespace kavrin
