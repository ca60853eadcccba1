/*
 * Runs independent text checks over one output, so several facts can hold at once.
 */
#include "download/failed_run_output.h"

#include "media/source_errors.h"

namespace kavrin {

FailedRunOutput readFailedRunOutput(std::string_view output, bool mp4Path) {
  FailedRunOutput out;
  out.noAllowedFormat = toolTextShows(output, ToolTextSign::noAllowedFormat);
  out.noAudioInFile = toolTextShows(output, ToolTextSign::fileWithoutAudio);
  out.unavailableFragment = toolTextShows(output, ToolTextSign::fragmentUnavailable);
  // Off the MP4 path this stays unset, which keeps mp4StepFoundOnlyAudio() false.
  if (mp4Path) out.mp4Step = quickTimeFailureIn(output);
  return out;
}

}  // namespace kavrin
