#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace kavrin {

// The one writer of "2006-01-02T15:04:05" times. Callers pick the parts
// their files have always had.
enum class TimeFraction {
  none,     // whole seconds
  trimmed,  // up to nine digits, trailing zeros dropped, no point for a whole second
};
enum class TimeZoneText {
  utc,               // the instant in UTC with "Z"
  localWithoutZone,  // the wall-clock time of the local zone with no zone at all
};

// `nanos` is 0 .. 999,999,999 after `unixSeconds`; years 1 to 9999.
std::string formatRfc3339(std::int64_t unixSeconds, std::int32_t nanos, TimeFraction fraction,
                          TimeZoneText zone = TimeZoneText::utc);
std::string formatRfc3339(std::chrono::system_clock::time_point time, TimeFraction fraction,
                          TimeZoneText zone = TimeZoneText::utc);

}  // namespace kavrin
