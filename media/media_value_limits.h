#pragma once

// What a media value read from a source may be: yt-dlp's JSON for the
// analysis, ffprobe's output for the library's probe of local files. A value
// that no real media has (a frame rate of 1e19, a height of 2^63-1, a
// duration of 1e300) counts as unknown, 0, the same as a missing one; so a
// label never reads "720p9223372036854775807" and no integer sent to the
// page exceeds what a JavaScript number holds exactly (2^53-1).

#include <cmath>
#include <cstdint>

#include "base/json.h"

namespace kavrin {

inline constexpr double kMaxPlausibleFrameRate = 1000;
inline constexpr std::int64_t kMaxPlausibleVideoHeight = 100'000;
inline constexpr double kMaxPlausibleDurationSeconds = static_cast<double>(kMaxPageInteger);

// Frames per second; 0 for NaN, infinity, a negative rate or one above 1000.
inline double plausibleFrameRate(double fps) {
  if (!std::isfinite(fps) || fps < 0 || fps > kMaxPlausibleFrameRate) return 0;
  return fps;
}

// A height in pixels; 0 for a negative height or one above 100,000.
inline std::int64_t plausibleVideoHeight(std::int64_t height) {
  if (height < 0 || height > kMaxPlausibleVideoHeight) return 0;
  return height;
}

// A duration in seconds, fraction kept; 0 for NaN, infinity, a negative
// duration or one above 2^53-1.
inline double plausibleDuration(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0 || seconds > kMaxPlausibleDurationSeconds) return 0;
  return seconds;
}

// The last moment whose calendar date has four digits: 9999-12-31 23:59:59 UTC.
inline constexpr double kMaxPlausibleTimestamp = 253'402'300'799.0;

// A moment in seconds since 1970-01-01 UTC; 0 (unknown) for NaN, infinity,
// the epoch itself or before, or a year past 9999.
inline double plausibleTimestamp(double seconds) {
  if (!std::isfinite(seconds) || seconds <= 0 || seconds > kMaxPlausibleTimestamp) return 0;
  return seconds;
}

// Whole seconds of a duration, cut (the analysis) or rounded to the nearest
// (the local probe); 0 where plausibleDuration gives 0.
enum class WholeSeconds { Truncated, Rounded };
inline std::int64_t plausibleDurationSeconds(double seconds, WholeSeconds how) {
  const double kept = plausibleDuration(seconds);
  const double whole = how == WholeSeconds::Rounded ? std::floor(kept + 0.5) : std::floor(kept);
  // Rounding up may pass the limit by one.
  return whole > kMaxPlausibleDurationSeconds ? 0 : static_cast<std::int64_t>(whole);
}

// Any other integer of a source (an episode, a track, a count, a width);
// 0 when it lies beyond 2^53-1 either way.
inline std::int64_t pageSafeInteger(std::int64_t value) {
  return value > kMaxPageInteger || value < -kMaxPageInteger ? 0 : value;
}

}  // namespace kavrin
