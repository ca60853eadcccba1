#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kavrin {

// One privacy-safe session event: small codes and typed numbers and flags
// only, never free text, links, paths or anything the user typed.

enum class DiagnosticSessionEventType : std::uint8_t {
  unknown = 0,
  app = 1,
  componentCheck = 2,
  updateCheck = 3,
  updateInstall = 4,
  diagnosticReport = 5,
  supportSubmit = 6,
};

enum class DiagnosticSessionEventPhase : std::uint8_t {
  unknown = 0,
  startup = 1,
  result = 2,
  requested = 3,
  launcherStart = 4,
  created = 5,
};

enum class DiagnosticSessionEventOutcome : std::uint8_t {
  unknown = 0,
  requested = 1,
  started = 2,
  succeeded = 3,
  failed = 4,
};

using SessionEventTime = std::chrono::sys_time<std::chrono::nanoseconds>;

struct DiagnosticSessionEvent {
  // Empty until stored; the store stamps it.
  std::optional<SessionEventTime> timestamp;
  DiagnosticSessionEventType type = DiagnosticSessionEventType::unknown;
  DiagnosticSessionEventPhase phase = DiagnosticSessionEventPhase::unknown;
  DiagnosticSessionEventOutcome outcome = DiagnosticSessionEventOutcome::unknown;
  bool componentsReady = false;
  std::int64_t missingComponentCount = 0;
  std::int64_t invalidComponentCount = 0;
  bool hasCurrentVersionCode = false;
  std::int64_t currentVersionCode = 0;
  bool hasLatestVersionCode = false;
  std::int64_t latestVersionCode = 0;
  bool hasTargetVersionCode = false;
  std::int64_t targetVersionCode = 0;
  bool hasUpdateAvailable = false;
  bool updateAvailable = false;
  bool hasCritical = false;
  bool critical = false;
  bool diagnosticRequested = false;
  bool diagnosticAttached = false;
  bool hasDiagnosticByteCount = false;
  std::int64_t diagnosticByteCount = 0;

  // Whether type, phase and outcome form one of the allowed combinations.
  bool validKind() const;

  // The words the diagnostic report prints; "unknown" for any other code.
  std::string_view typeLabel() const;
  std::string_view phaseLabel() const;
  std::string_view outcomeLabel() const;

  bool operator==(const DiagnosticSessionEvent&) const = default;
};

inline constexpr std::size_t kSessionEventRingSize = 50;

}  // namespace kavrin
