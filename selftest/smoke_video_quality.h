#pragma once

// What quality a downloaded video must have: worked out from the analysed
// formats of its entry before the download, compared with the probe's
// measurement after it, and re-analysed once when they differ, since a
// source may change between the analysis and the download.

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "media/quality_labels.h"
#include "selftest/smoke_media_probe.h"
#include "selftest/smoke_results.h"

namespace kavrin {

struct SmokeVideoQuality {
  std::string Label;      // normalised, "1080p" or "1080p60"
  std::int64_t Height = 0;
  double FPS = 0;         // 0 when the label names none
};

struct SmokeVideoQualityExpectation {
  std::string SourceURL;  // the entry's page, for the re-analysis
  std::string Requested;  // trimmed, lower case, "best" when empty
  SmokeVideoQuality SourceBest;
  std::string Expected;   // the label the file must show
};

// "1080p", "720P60", " 1088p " (snapped to 1080p); a frame rate under 49.5
// stays in FPS but not in the label.
std::optional<SmokeVideoQuality> parseSmokeVideoQuality(std::string_view label);
// The formats' best video, else the highest parseable entry of the list.
std::optional<SmokeVideoQuality> bestSmokeVideoQuality(const AvailableFormats& formats);
// The expectation with an empty SourceURL, or the German reason why none
// can be made.
std::expected<SmokeVideoQualityExpectation, Error> buildSmokeVideoQualityExpectation(std::string_view requested,
                                                                                     const AvailableFormats& formats);
// The measured label of the main video stream, or "".
std::string actualSmokeVideoQuality(const SmokeMediaProbe& probe);
SmokeCheck smokeVideoQualityCheck(std::string_view fileName, const SmokeVideoQualityExpectation& expectation,
                                  const SmokeMediaProbe& probe);

using SmokeFormatsLookup = std::function<std::expected<AvailableFormats, Error>(const std::string& url)>;

// The quality check of one file with its one re-analysis after a failure:
// a fresh analysis that explains the file makes the check BLOCKED and
// replaces the expectation (so the file result shows what the source offers
// now); otherwise the failure stands with what the fresh analysis expected,
// or why it could not be made.
SmokeCheck checkSmokeVideoQualityWithReanalysis(std::string_view fileName, SmokeVideoQualityExpectation& expectation,
                                                const SmokeMediaProbe& probe, const SmokeFormatsLookup& formats);

}  // namespace kavrin
