#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kavrin {

// An instant in UTC with nanoseconds, wide enough for the zero time (year 1,
// January 1, 00:00:00 UTC) that stands for "none" in the metadata cache.
struct LibraryCacheInstant {
  static constexpr std::int64_t kZeroUnixSeconds = -62135596800;  // 0001-01-01T00:00:00Z

  std::int64_t unixSeconds = kZeroUnixSeconds;
  std::int32_t nanos = 0;  // 0 .. 999,999,999

  bool isZero() const { return unixSeconds == kZeroUnixSeconds && nanos == 0; }
  auto operator<=>(const LibraryCacheInstant&) const = default;

  static LibraryCacheInstant fromClock(std::chrono::system_clock::time_point time);
  LibraryCacheInstant plusSeconds(std::int64_t seconds) const;
};

// "2006-01-02T15:04:05Z" of Unix seconds, in UTC.
std::string formatLibraryTimeSeconds(std::int64_t unixSeconds);
// RFC 3339 in UTC with as many fractional digits as needed (none for a
// whole second): "0001-01-01T00:00:00Z" for the zero instant.
std::string formatLibraryCacheInstant(const LibraryCacheInstant& instant);
// RFC 3339 with an optional fraction of up to nine digits and "Z" or a
// numeric offset; the result in UTC. nullopt for anything else, including
// times outside the years 1 to 9999.
std::optional<LibraryCacheInstant> parseLibraryCacheInstant(std::string_view text);

}  // namespace kavrin
