/*
 * Computes a job's overall percentage from the tool's progress lines and holds it at the highest
 * value reached. Structured lines are placed by entry and component; plain lines count only until
 * the first structured one arrives and find a change of component by a drop in their percentage.
 * Both stop counting once post-processing or a terminal phase is set. One mutex guards all the
 * state, and methods ending in Locked expect it to be held.
 */
#include "download/progress_tracker.h"

#include <algorithm>

#include "download/progress_events.h"
#include "text/unicode_text.h"

namespace kavrin {

namespace {

constexpr double kTransferShare = 96;

bool isCodecKnown(std::string_view codec) {
  const std::string_view c = trimToolText(codec);
  return !c.empty() && !equalFoldText(c, "none");
}

// Names a component by id and format, such as "item|137", then by its codecs, then by a fixed
// word. A bare "|" means that both halves were empty.
std::string componentKey(const StructuredDownloadProgress& r) {
  std::string key(trimToolText(r.id));
  key += '|';
  key += trimToolText(r.formatID);
  if (key != "|") return key;
  key.assign(trimToolText(r.vcodec));
  key += '|';
  key += trimToolText(r.acodec);
  if (key != "|") return key;
  return "download";
}

}  // namespace

// expectedComponents is computed from the member mode, which therefore has to stay declared before
// it.
DownloadProgressTracker::DownloadProgressTracker(DownloadMode jobMode, bool entryLayout)
    : mode(jobMode), useEntryLayout(entryLayout), expectedComponents(mode == DownloadMode::audio ? 1 : 2) {}

DownloadPhase DownloadProgressTracker::currentPhase() const {
  std::lock_guard lock(mu);
  return phase;
}

void DownloadProgressTracker::noteAnnouncedFormatComponents(int components) {
  std::lock_guard lock(mu);
  if (components > 0) announcedComponents = components;
}

DownloadProgressTracker::Update DownloadProgressTracker::applyStructured(const StructuredDownloadProgress& r) {
  std::lock_guard lock(mu);
  if (phase == DownloadPhase::postprocessing || isTerminalDownloadPhase(phase)) return {{}, maximum, false};
  // Set even by a line with no bytes yet; from here on applyFallback changes nothing.
  structuredSeen = true;

  const bool byEntry = useEntryLayout && r.entryIndex > 0;
  const std::string entry = byEntry ? "entry-" + std::to_string(r.entryIndex) : std::string("single");
  auto expectedIt = entryExpected.find(entry);
  // What the entry's earlier lines established comes first, then the announced count, then the
  // default of the mode.
  int entryDefault = expectedIt != entryExpected.end() && expectedIt->second > 0 ? expectedIt->second
                     : announcedComponents > 0                                   ? announcedComponents
                                                                                 : expectedComponents;
  int count = r.requestedFormatCount > 0 ? r.requestedFormatCount : entryDefault;
  // A format with both codecs, or an audio job, is one component whatever count was requested.
  if ((isCodecKnown(r.vcodec) && isCodecKnown(r.acodec)) || mode == DownloadMode::audio) count = 1;
  count = std::max(count, 1);

  auto& components = entryComponents[entry];
  std::string key = componentKey(r);
  auto found = std::find(components.begin(), components.end(), key);
  // Taken before the push_back, which may invalidate found; a new key gets the old size, its
  // future position.
  const auto index = static_cast<double>(found - components.begin());
  if (found == components.end()) components.push_back(std::move(key));

  // Never fewer than the components seen, so index stays below expected.
  const int expected = std::max(static_cast<int>(components.size()), count);
  entryExpected.insert_or_assign(entry, expected);

  double n = 1, i = 1;
  if (byEntry && r.entryCount > 1 && r.entryCount >= r.entryIndex) {
    n = static_cast<double>(r.entryCount);
    i = static_cast<double>(r.entryIndex);
  }
  const double percent = structuredProgressPercent(r);
  // Entry 2 of 3 with two components, the first at 100 %: (2 * 1 + 0 + 1) * 96 / (2 * 3) = 48.
  double value = (expected * (i - 1) + index + percent / 100) * kTransferShare / (expected * n);
  value = std::min(value, kTransferShare);
  maximum = std::max(maximum, value);
  phase = DownloadPhase::downloading;
  // Also reached when this line's value lies below the maximum: the detail is new, the bar stays.
  if (maximum > 0) return {structuredProgressDetail(r), maximum, true, {std::max(r.speed, 0.0), std::max(r.eta, 0.0)}};
  // Nothing says how much is to come (a chunked or endless stream): the
  // bytes so far and the speed tell that the transfer moves.
  if (!structuredProgressSizeKnown(r) && r.downloadedBytes > 0) {
    return {transferredBytesDetail(r.downloadedBytes, r.speed),
            maximum,
            true,
            {std::max(r.speed, 0.0), 0},
            true,
            r.downloadedBytes};
  }
  return {{}, maximum, false};
}

DownloadProgressTracker::Update DownloadProgressTracker::applyFallback(double percent, std::string detail,
                                                                       ProgressRate rate) {
  std::lock_guard lock(mu);
  if (structuredSeen || phase == DownloadPhase::postprocessing || isTerminalDownloadPhase(phase))
    return {{}, maximum, false};
  percent = std::clamp(percent, 0.0, 100.0);
  // After 95, a 3 starts the next component: (1 + 0.03) * 96 / 2 = 49.44. After 89 it would not.
  if (expectedComponents > 1 && lastFallbackPercent >= 90 && percent + 5 < lastFallbackPercent) {
    fallbackComponent = std::min(fallbackComponent + 1, expectedComponents - 1);
  }
  lastFallbackPercent = percent;
  const double value = (fallbackComponent + percent / 100) * kTransferShare / expectedComponents;
  maximum = std::min(std::max(maximum, value), kTransferShare);
  phase = DownloadPhase::downloading;
  if (maximum > 0) return {std::move(detail), maximum, true, rate};
  return {{}, maximum, false};
}

double DownloadProgressTracker::advancePostprocessingLocked(double value) {
  if (isTerminalDownloadPhase(phase)) return maximum;
  value = std::clamp(value, 98.0, 99.0);
  maximum = std::max(maximum, value);
  phase = DownloadPhase::postprocessing;
  return maximum;
}

double DownloadProgressTracker::advancePostprocessing(double value) {
  std::lock_guard lock(mu);
  return advancePostprocessingLocked(value);
}

// The 0.001 absorbs rounding in a sum that should reach 96.
DownloadProgressTracker::Reported DownloadProgressTracker::advanceReportedPostprocessing(double value) {
  std::lock_guard lock(mu);
  // A multi-part item merges each part as it comes; only once every part
  // is through does post-processing really begin.
  if (useEntryLayout && maximum + 0.001 < kTransferShare) return {maximum, false};
  if (isTerminalDownloadPhase(phase)) return {maximum, true};
  return {advancePostprocessingLocked(value), true};
}

// A value of 0 keeps the bar where it stands, as for a failed job.
double DownloadProgressTracker::finish(DownloadPhase newPhase, double value) {
  std::lock_guard lock(mu);
  maximum = std::max(maximum, value);
  phase = newPhase;
  return maximum;
}

}  // namespace kavrin
