#pragma once

#include <cstdint>
#include <expected>

#include "base/error.h"
#include "core/frontend_diagnostics.h"

namespace kavrin {

// Stores the page's measurement. Sizes must lie in 1..32768 and the ratio in
// 0.25..8 (finite); a refused call keeps the previous record.
std::expected<void, Error> SetFrontendDiagnosticMetrics(FrontendDiagnostics& figures, std::int64_t innerWidth,
                                                        std::int64_t innerHeight, double devicePixelRatio);

// A copy taken under the metrics lock.
DiagnosticFrontendMetrics frontendDiagnosticMetricsSnapshot(const FrontendDiagnostics& figures);

}  // namespace kavrin
