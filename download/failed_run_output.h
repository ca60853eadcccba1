#pragma once

// What a failed tool run's output shows, read once: the facts by which the
// job decides how it failed before the source-error classifier is asked.

#include <optional>
#include <string_view>

#include "download/quicktime_failure.h"

namespace kavrin {

struct FailedRunOutput {
  // The tool found no format its selector allows: none with video (the
  // video selector never falls back to audio alone), or none within the
  // quality's cap with the source's sound.
  bool noAllowedFormat = false;
  // The audio step found no audio stream in what was downloaded.
  bool noAudioInFile = false;
  // The tool gave up on a stream because a part of it stayed unavailable
  // after its retries.
  bool unavailableFragment = false;
  // The MP4 step's failure, for a run on the MP4 path.
  std::optional<CompatibilityFailure> mp4Step;

  // The MP4 step found no video track in what the tool got (a source whose
  // codecs were not declared).
  bool mp4StepFoundOnlyAudio() const { return mp4Step && mp4Step->has(QuickTimeReason::noVideo); }
};

FailedRunOutput readFailedRunOutput(std::string_view output, bool mp4Path);

}  // namespace kavrin
