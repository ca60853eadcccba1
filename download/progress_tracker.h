#pragma once

// The per-job progress tracker: turns structured and plain progress lines
// into one overall percentage that never moves back. The transfer fills 0 to
// 96 (split evenly over the item's entries and, within an entry, over its
// components: a video and an audio format count as two), post-processing
// 98 and 99, and the job's end 100.

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "download/progress_events.h"
#include "download/progress_lines.h"
#include "media/request_records.h"

namespace kavrin {

class DownloadProgressTracker {
 public:
  // With `useEntryLayout` the entries of a multi-part item share the bar.
  explicit DownloadProgressTracker(DownloadMode mode, bool useEntryLayout = false);
  DownloadProgressTracker(const DownloadProgressTracker&) = delete;
  DownloadProgressTracker& operator=(const DownloadProgressTracker&) = delete;

  struct Update {
    std::string detail;
    double overall = 0;
    bool changed = false;
    ProgressRate rate;  // what the line says of the transfer's speed and time left
    // A transfer of unknown size before any percentage: the bytes so far
    // (the event then carries them instead of a percentage).
    bool bytesOnly = false;
    double downloadedBytes = 0;
  };

  DownloadPhase currentPhase() const;
  Update applyStructured(const StructuredDownloadProgress& record);
  Update applyFallback(double percent, std::string detail, ProgressRate rate = {});
  // Remembers how many parts the format the tool announced has; used as the
  // entry's component count while the progress lines do not say.
  void noteAnnouncedFormatComponents(int components);
  double advancePostprocessing(double value);
  struct Reported {
    double overall = 0;
    bool ok = false;
  };
  Reported advanceReportedPostprocessing(double value);
  double finish(DownloadPhase phase, double value);

 private:
  double advancePostprocessingLocked(double value);

  mutable std::mutex mu;
  DownloadMode mode;
  bool useEntryLayout = false;
  int expectedComponents = 2;
  int announcedComponents = 0;
  std::map<std::string, std::vector<std::string>, std::less<>> entryComponents;
  std::map<std::string, int, std::less<>> entryExpected;
  bool structuredSeen = false;
  DownloadPhase phase = DownloadPhase::preparing;
  double maximum = 0;
  double lastFallbackPercent = 0;
  int fallbackComponent = 0;
};

}  // namespace kavrin
