#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "shell/error.h"

namespace kavrin {

class App;

// The page's own measurement of its viewport, for the diagnostic report's
// window section. The zero record (not available) stands until the page
// reports.
struct DiagnosticFrontendMetrics {
  bool available = false;
  std::int64_t innerWidth = 0;  // CSS pixels
  std::int64_t innerHeight = 0;
  double devicePixelRatio = 0;
  std::string capturedAtUTC;  // RFC 3339 with nanoseconds, UTC
};

// Stores the page's measurement. Sizes must lie in 1..32768 and the ratio in
// 0.25..8 (finite); a refused call keeps the previous record.
std::expected<void, Error> SetFrontendDiagnosticMetrics(App& app, std::int64_t innerWidth, std::int64_t innerHeight,
                                                        double devicePixelRatio);

// A copy taken under the metrics lock.
DiagnosticFrontendMetrics frontendDiagnosticMetricsSnapshot(const App& app);

}  // namespace kavrin
