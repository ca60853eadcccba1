#pragma once

// The page's own measurement of its viewport, kept for the diagnostic
// report's window section, and the folder the last report was saved into
// (the next report's save dialog starts there). App holds it as a base, so
// the parts that store and read it take this part alone.

#include <cstdint>
#include <mutex>
#include <string>

namespace kavrin {

// The zero record (not available) stands until the page reports.
struct DiagnosticFrontendMetrics {
  bool available = false;
  std::int64_t innerWidth = 0;  // CSS pixels
  std::int64_t innerHeight = 0;
  double devicePixelRatio = 0;
  std::string capturedAtUTC;  // RFC 3339 with nanoseconds, UTC
};

class FrontendDiagnostics {
 public:
  FrontendDiagnostics() = default;
  FrontendDiagnostics(const FrontendDiagnostics&) = delete;
  FrontendDiagnostics& operator=(const FrontendDiagnostics&) = delete;

  mutable std::mutex frontendDiagnosticMu;
  DiagnosticFrontendMetrics frontendDiagnostic;  // guarded by frontendDiagnosticMu
  std::string lastReportFolder;                  // guarded by frontendDiagnosticMu; empty before the first
};

}  // namespace kavrin
