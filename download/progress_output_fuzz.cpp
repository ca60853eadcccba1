// Feeds arbitrary tool output, line by line, through a download run's line
// handling (progress, markers, post-processing) and classifies the lines the
// run keeps as a failed download would. The first byte picks the job's mode
// and layout.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "media/source_errors.h"
#include "download/progress_lines.h"
#include "download/progress_output.h"
#include "download/progress_runs.h"
#include "download/progress_tracker.h"
#include "core/app.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Built on the first input and reused for the rest of the process, so inputs share its run
  // registry. It is not deleted, so no App destructor runs at exit.
  static kavrin::App* app = [] {
    auto* made = new kavrin::App();
    made->downloadRuns().setDownloadProgressSink(
        [](const kavrin::DownloadProgressEvent& event) { (void)kavrin::dumpJson(kavrin::toJson(event)); });
    return made;
  }();
  // Without a first byte there are no flags, and size - 1 below would wrap round to a huge length.
  if (size == 0) return 0;
  const std::uint8_t flags = data[0];
  std::string_view output(reinterpret_cast<const char*>(data) + 1, size - 1);

  auto emitter = app->downloadRuns().beginDownloadProgressRun(7, "run");
  // Flags 5, for example, has bits 1 and 4 set: an audio run that finishes as failed, with the
  // second argument false.
  kavrin::DownloadProgressTracker tracker((flags & 1) ? kavrin::DownloadMode::audio : kavrin::DownloadMode::video,
                                          (flags & 2) != 0);
  std::string kept;
  while (!output.empty()) {
    const auto end = output.find_first_of("\r\n");
    const std::string_view line = output.substr(0, end);
    // Splitting at either character makes a carriage return plus line feed yield an extra empty
    // line. With no line end left, the remainder is the last line and removing it ends the loop.
    output.remove_prefix(end == std::string_view::npos ? output.size() : end + 1);
    kavrin::handleScannedDownloadLine(*emitter, tracker, line, [&](std::string_view keep) {
      kept.append(keep);
      kept.push_back('\n');
    });
    (void)kavrin::simplifyProgressDetail(line);
    (void)kavrin::parseAnnouncedFormatComponents(line);
    if (auto record = kavrin::parseStructuredDownloadProgress(line)) {
      (void)kavrin::structuredProgressPercent(*record);
      (void)kavrin::structuredProgressDetail(*record);
    }
  }
  (void)tracker.finish((flags & 4) ? kavrin::DownloadPhase::failed : kavrin::DownloadPhase::finished, 100);
  // Takes job 7 out of the shared registry before the next input registers it again.
  app->downloadRuns().endDownloadProgressRun(7, emitter);
  const auto error = kavrin::ClassifySourceError("https://www.youtube.com/watch?v=x", kept);
  const kavrin::Json json = error;
  (void)kavrin::dumpJson(json);
  return 0;
}
