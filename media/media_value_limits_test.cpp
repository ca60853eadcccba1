/*
 * Checks the limits for media values at their edges: the largest accepted value, the first one
 * beyond it, negatives, and for doubles infinity and NaN. Whatever is implausible has to come back
 * as 0. The last test also covers putCount, which omits an integer that is too large instead of
 * writing 0.
 */
#include "media/media_value_limits.h"

#include <gtest/gtest.h>

#include <limits>

namespace kavrin {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::int64_t kMax64 = std::numeric_limits<std::int64_t>::max();
// Computed here, not taken from the header, so that a changed limit there fails these tests. The
// value is 9007199254740991.
constexpr std::int64_t k2p53m1 = (std::int64_t{1} << 53) - 1;

// The limit is inclusive: 1000 passes and 1000.5 does not.
TEST(MediaValueLimits, FrameRates) {
  const std::pair<double, double> cases[] = {
      {0, 0},    {25, 25}, {59.94, 59.94}, {1000, 1000}, {1000.5, 0},
      {1e19, 0}, {-25, 0}, {kInf, 0},      {-kInf, 0},   {kNaN, 0},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(plausibleFrameRate(in), want) << in;
}

TEST(MediaValueLimits, Heights) {
  const std::pair<std::int64_t, std::int64_t> cases[] = {
      {0, 0}, {720, 720}, {4320, 4320}, {100'000, 100'000}, {100'001, 0}, {kMax64, 0}, {-1, 0},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(plausibleVideoHeight(in), want) << in;
}

TEST(MediaValueLimits, Durations) {
  struct Case {
    double seconds;
    std::int64_t truncated;
    std::int64_t rounded;
  };
  const Case cases[] = {
      {0, 0, 0},
      {59.4, 59, 59},
      {59.5, 59, 60},
      {7200, 7200, 7200},
      {static_cast<double>(k2p53m1), k2p53m1, 0},  // rounding up would pass the limit
      {4503599627370495.5, 4503599627370495, 4503599627370496},  // 2^52 - 0.5
      {9007199254740992.0, 0, 0},  // 2^53
      {9.223372036854775807e18, 0, 0},
      {1e300, 0, 0},
      {-5, 0, 0},
      {kInf, 0, 0},
      {kNaN, 0, 0},
  };
  // Both modes run on the same input since they part at the half second: 59.5 gives 59 and 60. At
  // 2^53-1 adding 0.5 rounds to 2^53 in a double, which is over the limit, so the rounded result
  // is 0 while the truncated one survives.
  for (const auto& c : cases) {
    EXPECT_EQ(plausibleDurationSeconds(c.seconds, WholeSeconds::Truncated), c.truncated) << c.seconds;
    EXPECT_EQ(plausibleDurationSeconds(c.seconds, WholeSeconds::Rounded), c.rounded) << c.seconds;
  }
  EXPECT_EQ(plausibleDuration(61.25), 61.25);
  EXPECT_EQ(plausibleDuration(1e300), 0);
}

// Negative integers are kept here, unlike heights and durations, and the limit is symmetric.
TEST(MediaValueLimits, IntegersForThePage) {
  const std::pair<std::int64_t, std::int64_t> cases[] = {
      {0, 0}, {42, 42}, {-3, -3}, {k2p53m1, k2p53m1}, {k2p53m1 + 1, 0}, {-k2p53m1 - 1, 0}, {kMax64, 0},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(pageSafeInteger(in), want) << in;

  // The page writers leave out what the page cannot hold exactly.
  Json out = Json::object();
  putCount(out, "fits", k2p53m1);
  putCount(out, "beyond", k2p53m1 + 1);
  putCount(out, "far", kMax64);
  // Comparing the whole text proves that the two larger counts left no key behind, not even one
  // with 0 or null.
  EXPECT_EQ(dumpJson(out), R"({"fits":9007199254740991})");
}

}  // namespace
}  // namespace kavrin
