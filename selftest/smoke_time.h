#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace kavrin {

using SmokeClock = std::chrono::system_clock;

// RFC 3339 in UTC with whole seconds: "2026-12-12T15:25:18Z".
std::string formatSmokeTimeUtc(SmokeClock::time_point time);
// "yyyyMMdd-HHmmss" in UTC, the run ID's leading part.
std::string formatSmokeRunIdTime(SmokeClock::time_point time);
// Whole milliseconds from start to end (truncated).
std::int64_t smokeMillisBetween(SmokeClock::time_point start, SmokeClock::time_point end);
std::int64_t smokeUnixNanos(SmokeClock::time_point time);

}  // namespace kavrin
