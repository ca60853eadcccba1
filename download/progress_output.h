#pragma once

// Every output line of a download run passes here: the selected-video
// marker, structured and plain progress and the tool's post-processing
// lines become events of the run.

#include <functional>
#include <string_view>

namespace kavrin {

class DownloadProgressEmitter;
class DownloadProgressTracker;

// One line as the tool wrote it (standard output or error). Marker and
// structured lines end here; every other line is first handed to `keep`
// (the job's collector of output lines, for error classification).
void handleScannedDownloadLine(DownloadProgressEmitter& emitter, DownloadProgressTracker& tracker,
                               std::string_view line, const std::function<void(std::string_view)>& keep);

// The progress and post-processing rules for one line; the first that
// applies sends its event.
void handleDownloadOutputLine(DownloadProgressEmitter& emitter, DownloadProgressTracker& tracker,
                              std::string_view line);

}  // namespace kavrin
