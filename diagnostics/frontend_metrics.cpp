/*
 * Checks a measurement of the page, stamps it with the current UTC time and keeps it as the one
 * latest record in the shared FrontendDiagnostics, where readers copy it under the same mutex.
 */
#include "diagnostics/frontend_metrics.h"

#include <chrono>
#include <cmath>
#include <mutex>

#include "core/component_check.h"

namespace kavrin {

std::expected<void, Error> SetFrontendDiagnosticMetrics(FrontendDiagnostics& figures, std::int64_t innerWidth,
                                                        std::int64_t innerHeight, double devicePixelRatio) {
  constexpr std::int64_t kMaxSide = 32768;
  if (innerWidth < 1 || innerWidth > kMaxSide || innerHeight < 1 || innerHeight > kMaxSide) {
    return std::unexpected(Error("Frontend-Abmessungen sind ungültig"));
  }
  // NaN compares false with both bounds, so the range tests alone would let it through.
  if (!std::isfinite(devicePixelRatio) || devicePixelRatio < 0.25 || devicePixelRatio > 8) {
    return std::unexpected(Error("Frontend-Skalierung ist ungültig"));
  }
  DiagnosticFrontendMetrics record;
  record.available = true;
  record.innerWidth = innerWidth;
  record.innerHeight = innerHeight;
  record.devicePixelRatio = devicePixelRatio;
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  record.capturedAtUTC = formatRFC3339NanoUTC(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
  // The record is complete by now, so the lock covers just the move and a reader gets the old or
  // the new one whole.
  std::lock_guard lock(figures.frontendDiagnosticMu);
  figures.frontendDiagnostic = std::move(record);
  return {};
}

DiagnosticFrontendMetrics frontendDiagnosticMetricsSnapshot(const FrontendDiagnostics& figures) {
  std::lock_guard lock(figures.frontendDiagnosticMu);
  return figures.frontendDiagnostic;
}

}  // namespace kavrin
