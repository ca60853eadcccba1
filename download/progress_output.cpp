/*
 * Sorts a download tool's output lines and turns the ones it recognises into progress events. A
 * scanned line is tried as a quality marker, then as a progress-marker line; the rest go to keep
 * and on through the plain rules, whose order decides which one takes a line. The tracker carries
 * state from line to line and the emitter decides whether an event goes out, so lines must arrive
 * in the order the tool wrote them.
 */
#include "download/progress_output.h"

#include "download/progress_events.h"
#include "download/progress_lines.h"
#include "download/progress_runs.h"
#include "download/progress_tracker.h"
#include "text/unicode_text.h"

namespace kavrin {

namespace {

void sendProgress(DownloadProgressEmitter& emitter, const DownloadProgressTracker::Update& update) {
  DownloadProgressEvent event;
  event.phase = DownloadPhase::downloading;
  event.status = DownloadStatus::loading;
  if (update.bytesOnly) {
    event.indeterminate = true;
    event.downloadedBytes = update.downloadedBytes;
  } else {
    event.progressKnown = true;
    event.progress = update.overall;
  }
  event.detail = update.detail;
  event.speed = update.rate.speed;
  event.eta = update.rate.eta;
  // The next line's progress replaces it: it may wait to go with the others.
  emitter.emit(std::move(event), ProgressDelivery::passing);
}

void sendPostprocessing(DownloadProgressEmitter& emitter, double overall, std::string_view detail,
                        std::string_view history) {
  DownloadProgressEvent event;
  event.phase = DownloadPhase::postprocessing;
  event.status = DownloadStatus::processing;
  event.progressKnown = true;
  event.progress = overall;
  event.detail = detail;
  event.historyEntry = history;
  emitter.emit(std::move(event));
}

}  // namespace

void handleScannedDownloadLine(DownloadProgressEmitter& emitter, DownloadProgressTracker& tracker,
                               std::string_view line, const std::function<void(std::string_view)>& keep) {
  const std::string_view text = trimToolText(line);
  if (auto label = parseSelectedVideoQualityMarker(text)) {
    DownloadProgressEvent event;
    event.phase = tracker.currentPhase();
    event.historyEntry = "Tatsächliche Videoqualität erkannt: " + *label;
    event.actualVideoQuality = *label;
    emitter.emit(std::move(event));
    return;
  }
  if (text.find(kProgressMarker) != std::string_view::npos) {
    // Structured, or (with too few fields) handled by the later rules.
    if (auto record = parseStructuredDownloadProgress(text)) {
      auto update = tracker.applyStructured(*record);
      if (update.changed) sendProgress(emitter, update);
    } else {
      handleDownloadOutputLine(emitter, tracker, text);
    }
    // A line holding the marker ends here even when it did not parse, so keep does not receive it.
    return;
  }
  // keep may be an empty function, and calling one throws std::bad_function_call. Blank lines are
  // handed over too, since the empty check comes later.
  if (keep) keep(text);
  handleDownloadOutputLine(emitter, tracker, text);
}

void handleDownloadOutputLine(DownloadProgressEmitter& emitter, DownloadProgressTracker& tracker,
                              std::string_view line) {
  const std::string_view text = trimToolText(line);
  if (text.empty()) return;
  if (auto record = parseStructuredDownloadProgress(text)) {
    auto update = tracker.applyStructured(*record);
    if (update.changed) sendProgress(emitter, update);
    return;
  }
  if (auto percent = parseFallbackDownloadPercent(text)) {
    // In the tests, 50.0% of a video run's first file becomes 24 overall, halfway through that
    // part's share of 0 to 48. Once structured lines have come, a plain percentage there changes
    // nothing and the line ends without an event.
    auto update = tracker.applyFallback(*percent, simplifyProgressDetail(text), fallbackProgressRate(text));
    if (update.changed) sendProgress(emitter, update);
    return;
  }
  // No return here: the tracker takes note of the announced parts and the line still goes through
  // the rules below.
  if (auto parts = parseAnnouncedFormatComponents(text)) tracker.noteAnnouncedFormatComponents(*parts);

  const std::string lower = toLowerText(text);
  if (auto cls = classifyDownloadPostprocessingLine(lower)) {
    auto reported = tracker.advanceReportedPostprocessing(98);
    if (reported.ok) sendPostprocessing(emitter, reported.overall, cls->detail, cls->historyEntry);
    return;
  }
  if (announcesDownloadDestination(lower)) {
    DownloadProgressEvent event;
    event.phase = tracker.currentPhase();
    event.status = DownloadStatus::loading;
    // A second file's destination line arrives while the phase is already downloading, and then
    // the event is not marked indeterminate.
    event.indeterminate = event.phase == DownloadPhase::preparing;
    event.detail = "Download vorbereitet";
    event.historyEntry = "Zieldatei vorbereitet";
    emitter.emit(std::move(event));
    return;
  }
  if (reportsAlreadyDownloaded(lower)) {
    auto reported = tracker.advanceReportedPostprocessing(98);
    if (reported.ok)
      sendPostprocessing(emitter, reported.overall, "Datei war bereits vorhanden", "Datei bereits vorhanden");
  }
}

}  // namespace kavrin
