/*
 * Checks both formatters against one table, so they must agree on which revisions are valid.
 */
#include "base/version.h"

#include <gtest/gtest.h>
#include <limits>

namespace kavrin {
namespace {

TEST(AppVersion, DisplayVersionAndRevisionLabel) {
  struct Case {
    int revision;
    const char* display;
    const char* label;
  };
  // 9999 and 10000 sit on either side of the upper limit.
  const Case cases[] = {
      {0, "V1.9.24", "none"},
      {1, "V1.9.24-T1", "T1"},
      {7, "V1.9.24-T7", "T7"},
      {9999, "V1.9.24-T9999", "T9999"},
      {10000, "V1.9.24-INVALID", "invalid"},
      {-1, "V1.9.24-INVALID", "invalid"},
      {std::numeric_limits<int>::min(), "V1.9.24-INVALID", "invalid"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatAppDisplayVersion("V1.9.24", c.revision), c.display) << c.revision;
    EXPECT_EQ(formatAppTestRevisionLabel(c.revision), c.label) << c.revision;
  }
  // This literal has to change together with kAppVersion or kAppTestRevision.
  EXPECT_EQ(formatAppDisplayVersion(kAppVersion, kAppTestRevision), "V1.9.24");
}

}  // namespace
}  // namespace kavrin
