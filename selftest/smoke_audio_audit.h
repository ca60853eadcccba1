#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace kavrin {

// What the last recorded yt-dlp command of an audio download carried: the
// last value of each audio option and how often each option appeared.
struct SmokeAudioCommandEvidence {
  std::string selector;  // last -f / --format
  std::string format;    // last --audio-format
  std::string quality;   // last --audio-quality
  int selectorCount = 0;
  int formatCount = 0;
  int qualityCount = 0;
  bool extractAudio = false;  // -x / --extract-audio, unless a later --no-extract-audio
  bool ignoreConfig = false;  // --ignore-config

  bool operator==(const SmokeAudioCommandEvidence&) const = default;
};

// The self-test's audit of the commands an audio download really started.
// A download hands every command it starts (arguments without the program)
// to record(), on its own thread; the runner reads it after the download.
class SmokeAudioCommandAudit {
 public:
  // Parses one started command; its evidence replaces the earlier one and
  // the count of recorded commands rises.
  void record(const std::vector<std::string>& args);

  struct Snapshot {
    int records = 0;
    SmokeAudioCommandEvidence evidence;
  };
  // A consistent copy of the count and the evidence.
  Snapshot snapshot() const;

 private:
  mutable std::mutex mu;
  int records = 0;
  SmokeAudioCommandEvidence evidence;
};

// The evidence of one argument list (the parsing record() does).
SmokeAudioCommandEvidence smokeAudioCommandEvidence(const std::vector<std::string>& args);

}  // namespace kavrin
