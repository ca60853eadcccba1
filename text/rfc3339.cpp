/*
 * Splits a count of seconds since 1970 into a calendar date and a second of the day, then writes
 * both as text. The time_point overload only separates whole seconds from nanoseconds and hands
 * over to the other one. Local time is produced by shifting the seconds by the zone offset first,
 * so that the rest of the code treats it like UTC.
 */
#include "text/rfc3339.h"

#include <ctime>

#include <fmt/format.h>

#include "text/floor_div.h"

namespace kavrin {
namespace {

using namespace std::chrono;

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

}  // namespace

std::string formatRfc3339(std::int64_t unixSeconds, std::int32_t nanos, TimeFraction fraction, TimeZoneText zone) {
  if (zone == TimeZoneText::localWithoutZone) {
    const std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm local{};
    // tm_gmtoff is the offset in seconds east of UTC at this instant, daylight saving included. If
    // the conversion fails, the UTC time is written, still without a zone.
    if (::localtime_r(&t, &local) != nullptr) unixSeconds += local.tm_gmtoff;
  }
  // For -1 this gives day -1 and second 86399, which is 23:59:59 on 1969-12-31.
  const std::int64_t dayCount = floorDiv(unixSeconds, 86400);
  const std::int64_t secondOfDay = unixSeconds - dayCount * 86400;
  const year_month_day ymd{sys_days{days{dayCount}}};
  const int year = static_cast<int>(ymd.year());
  std::string out;
  if (year >= 0 && year <= 9999) {
    // Written digit by digit: a listing formats one time per file.
    out.resize(19);
    auto put = [&](std::size_t at, std::int64_t value, int width) {
      for (int i = width - 1; i >= 0; --i, value /= 10)
        out[at + static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
    };
    put(0, year, 4);
    out[4] = '-';
    put(5, static_cast<unsigned>(ymd.month()), 2);
    out[7] = '-';
    put(8, static_cast<unsigned>(ymd.day()), 2);
    out[10] = 'T';
    put(11, secondOfDay / 3600, 2);
    out[13] = ':';
    put(14, (secondOfDay / 60) % 60, 2);
    out[16] = ':';
    put(17, secondOfDay % 60, 2);
  } else {
    out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", year, static_cast<unsigned>(ymd.month()),
                      static_cast<unsigned>(ymd.day()), secondOfDay / 3600, (secondOfDay / 60) % 60, secondOfDay % 60);
  }
  if (fraction == TimeFraction::trimmed && nanos > 0) {
    // Padding to nine digits keeps the place value: 500000000 ends as "5", and 5000000 as "005". A
    // value above zero has a non-zero digit, so the loop cannot empty the string.
    std::string digits = fmt::format("{:09}", nanos);
    while (digits.back() == '0') digits.pop_back();
    out += '.';
    out += digits;
  }
  if (zone == TimeZoneText::utc) out += 'Z';
  return out;
}

std::string formatRfc3339(system_clock::time_point time, TimeFraction fraction, TimeZoneText zone) {
  const std::int64_t ns = duration_cast<nanoseconds>(time.time_since_epoch()).count();
  const std::int64_t seconds = floorDiv(ns, kNanosPerSecond);
  return formatRfc3339(seconds, static_cast<std::int32_t>(ns - seconds * kNanosPerSecond), fraction, zone);
}

}  // namespace kavrin
