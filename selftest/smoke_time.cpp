/*
 * Turns system clock points into the UTC texts and integer counts declared in the header; it keeps
 * no state of its own.
 */
#include "selftest/smoke_time.h"

#include <ctime>

#include <fmt/format.h>

#include "text/rfc3339.h"

namespace kavrin {
namespace {

std::tm utcFields(SmokeClock::time_point time) {
  // Floor rounds towards the past also before 1970: half a second before the epoch becomes -1, not
  // 0.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(time);
  const std::time_t t = static_cast<std::time_t>(seconds.time_since_epoch().count());
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  return tm;
}

}  // namespace

std::string formatSmokeTimeUtc(SmokeClock::time_point time) { return formatRfc3339(time, TimeFraction::none); }

std::string formatSmokeRunIdTime(SmokeClock::time_point time) {
  const std::tm tm = utcFields(time);
  // tm_year counts from 1900 and tm_mon from 0, so December 2026 arrives as 126 and 11.
  return fmt::format("{:04}{:02}{:02}-{:02}{:02}{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                     tm.tm_min, tm.tm_sec);
}

std::int64_t smokeMillisBetween(SmokeClock::time_point start, SmokeClock::time_point end) {
  // Negative when end lies before start; truncation goes towards zero, so -1.5 ms gives -1.
  return std::chrono::duration_cast<std::chrono::milliseconds>(end - start).count();
}

std::int64_t smokeUnixNanos(SmokeClock::time_point time) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

}  // namespace kavrin
