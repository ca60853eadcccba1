/*
 * Checks the exact text that formatRfc3339 writes, first for UTC instants on both sides of 1970
 * and at the limits of four-digit years, then for local time under a temporary TZ setting.
 */
#include "text/rfc3339.h"

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace kavrin {
namespace {

TEST(FormatRfc3339, WritesTheFractionAndZoneThatWereAskedFor) {
  struct Row {
    std::int64_t seconds;
    std::int32_t nanos;
    TimeFraction fraction;
    const char* want;
  } rows[] = {
      {0, 0, TimeFraction::none, "1970-01-01T00:00:00Z"},
      {1700000000, 500000000, TimeFraction::none, "2023-11-14T22:13:20Z"},
      {1700000000, 500000000, TimeFraction::trimmed, "2023-11-14T22:13:20.5Z"},
      {1700000000, 123456789, TimeFraction::trimmed, "2023-11-14T22:13:20.123456789Z"},
      {1700000000, 0, TimeFraction::trimmed, "2023-11-14T22:13:20Z"},
      {-1, 0, TimeFraction::none, "1969-12-31T23:59:59Z"},
      {-62135596800, 0, TimeFraction::trimmed, "0001-01-01T00:00:00Z"},
      {253402300799, 0, TimeFraction::none, "9999-12-31T23:59:59Z"},
      // Past four digits of year, either way.
      {-62167219200, 0, TimeFraction::none, "0000-01-01T00:00:00Z"},
      {-62167219201, 0, TimeFraction::none, "-001-12-31T23:59:59Z"},
      {253402300800, 0, TimeFraction::none, "10000-01-01T00:00:00Z"},
  };
  for (const Row& r : rows) EXPECT_EQ(formatRfc3339(r.seconds, r.nanos, r.fraction), r.want) << r.seconds;

  using namespace std::chrono;
  // One nanosecond before 1970 must split into second -1 and 999,999,999 nanoseconds. The expected
  // text needs a system_clock that ticks in nanoseconds.
  EXPECT_EQ(formatRfc3339(system_clock::time_point(duration_cast<system_clock::duration>(nanoseconds(-1))),
                          TimeFraction::trimmed),
            "1969-12-31T23:59:59.999999999Z");
}

TEST(FormatRfc3339, LocalTimeHasNoZone) {
  const char* saved = std::getenv("TZ");
  // Copied into a string because setenv may invalidate the pointer from getenv.
  const std::optional<std::string> before = saved ? std::optional<std::string>(saved) : std::nullopt;
  // Two hours east of UTC, no daylight saving.
  ::setenv("TZ", "XST-2", 1);
  ::tzset();
  // In UTC this instant is 22:13:20 on the 14th, so two hours more also change the date. The
  // result is stored and checked only after TZ is restored, since the setting is process-wide.
  const std::string local = formatRfc3339(1700000000, 7, TimeFraction::none, TimeZoneText::localWithoutZone);
  if (before) {
    ::setenv("TZ", before->c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
  EXPECT_EQ(local, "2023-11-15T00:13:20");
}

}  // namespace
}  // namespace kavrin
