/*
 * Converts between the clock, RFC 3339 text and an instant held as whole seconds plus nanoseconds.
 * The parser reads fixed positions for date and time, then walks a cursor over the optional
 * fraction and the zone, and accepts the text only if that cursor ends exactly at its end. Both
 * formatters hand over to formatRfc3339 and differ only in how they treat the fraction.
 */
#include "library/cache_time.h"

#include "text/floor_div.h"
#include "text/rfc3339.h"

namespace kavrin {
namespace {

using namespace std::chrono;

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

// Reads exactly `width` decimal digits at `at`.
std::optional<int> digits(std::string_view text, std::size_t at, std::size_t width) {
  if (at + width > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = at; i < at + width; ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

LibraryCacheInstant LibraryCacheInstant::fromClock(system_clock::time_point time) {
  const std::int64_t ns = duration_cast<nanoseconds>(time.time_since_epoch()).count();
  LibraryCacheInstant out;
  // Rounds down rather than towards zero, so that nanos stays in 0 to 999,999,999 before 1970 too:
  // -1 ns becomes second -1 with 999,999,999 ns.
  out.unixSeconds = floorDiv(ns, kNanosPerSecond);
  out.nanos = static_cast<std::int32_t>(ns - out.unixSeconds * kNanosPerSecond);
  return out;
}

LibraryCacheInstant LibraryCacheInstant::plusSeconds(std::int64_t seconds) const {
  LibraryCacheInstant out = *this;
  out.unixSeconds += seconds;
  return out;
}

std::string formatLibraryTimeSeconds(std::int64_t unixSeconds) {
  return formatRfc3339(unixSeconds, 0, TimeFraction::none);
}

std::string formatLibraryCacheInstant(const LibraryCacheInstant& instant) {
  return formatRfc3339(instant.unixSeconds, instant.nanos, TimeFraction::trimmed);
}

std::optional<LibraryCacheInstant> parseLibraryCacheInstant(std::string_view text) {
  // yyyy-mm-ddThh:mm:ss
  auto year = digits(text, 0, 4);
  auto month = digits(text, 5, 2);
  auto day = digits(text, 8, 2);
  auto hour = digits(text, 11, 2);
  auto minute = digits(text, 14, 2);
  auto second = digits(text, 17, 2);
  // The digit checks come first: once the seconds at 17 and 18 were read, the text has at least 19
  // characters and the separator positions exist.
  if (!year || !month || !day || !hour || !minute || !second || text[4] != '-' || text[7] != '-' ||
      (text[10] != 'T' && text[10] != 't') || text[13] != ':' || text[16] != ':') {
    return std::nullopt;
  }
  const year_month_day ymd{std::chrono::year{*year}, std::chrono::month{static_cast<unsigned>(*month)},
                           std::chrono::day{static_cast<unsigned>(*day)}};
  // ok() refuses days such as February 30; a leap second written as 60 is refused as well.
  if (*year < 1 || !ymd.ok() || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
  std::size_t at = 19;
  std::int32_t nanos = 0;
  if (at < text.size() && text[at] == '.') {
    ++at;
    std::size_t count = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      // A tenth digit is refused, not rounded; nine digits still fit 32 bits.
      if (count == 9) return std::nullopt;
      nanos = nanos * 10 + (text[at] - '0');
      ++count;
      ++at;
    }
    if (count == 0) return std::nullopt;
    // Scales to nanoseconds: ".5" has one digit, so eight multiplications give 500,000,000.
    for (std::size_t i = count; i < 9; ++i) nanos *= 10;
  }
  std::int64_t offsetSeconds = 0;
  if (at < text.size() && (text[at] == 'Z' || text[at] == 'z')) {
    ++at;
  } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    auto offHour = digits(text, at + 1, 2);
    auto offMinute = digits(text, at + 4, 2);
    if (!offHour || !offMinute || at + 3 >= text.size() || text[at + 3] != ':' || *offHour > 23 || *offMinute > 59) {
      return std::nullopt;
    }
    offsetSeconds = (*offHour * 3600 + *offMinute * 60) * (text[at] == '-' ? -1 : 1);
    at += 6;
  } else {
    return std::nullopt;
  }
  if (at != text.size()) return std::nullopt;
  const std::int64_t dayCount = sys_days{ymd}.time_since_epoch().count();
  LibraryCacheInstant out;
  // The offset is subtracted to reach UTC: 01:00 at +02:00 is 23:00 of the day before.
  out.unixSeconds = dayCount * 86400 + *hour * 3600 + *minute * 60 + *second - offsetSeconds;
  out.nanos = nanos;
  return out;
}

}  // namespace kavrin
