/*
 * Runs tables of texts through the three version parsers and compares the resulting codes. An
 * expected 0 mostly means a refusal, though the text "0" gives the same value, so callers cannot
 * tell the two apart.
 */
#include "update/version_code.h"

#include <gtest/gtest.h>

#include <string>

namespace kavrin {
namespace {

TEST(VersionCode, ReadsThreeNumbersAndNothingElse) {
  const struct {
    std::string text;
    int code;
  } cases[] = {
      {"1.9.24", 10924},
      {"V1.9.24", 10924},
      {"v1.2.3", 10203},
      {"Vv1.2.3", 10203},
      {"1.2.3 ", 10203},
      {"\t1.2.3", 10203},
      {"1.99.99", 19999},
      {"V1.10.0", 11000},
      {"0.0.1", 1},
      {"1.100.0", 0},
      {"1.2.100", 0},
      {"1.2", 0},
      {"1.2.3.4", 0},
      {"1.2.3-beta", 0},
      {" V1.2.3", 0},
      {"vV1.2.3", 0},
      {"1..3", 0},
      {"", 0},
      {"1.2.-3", 0},
      {"１.2.3", 0},
      // Numbers that do not fit an int are unreadable, not wrapped.
      {"99999999999.1.2", 0},
      {"1.00000000000000000001.2", 10102},
      {"214748.36.47", 2147483647},
      {"214748.36.48", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(versionCodeFromString(c.text), c.code) << '"' << c.text << '"';
}

// Leading zeros leave the running value at 0, so length alone never counts as overflow.
TEST(VersionCode, AtoiSafeRefusesAnythingButDigitsThatFit) {
  const struct {
    std::string text;
    int value;
  } cases[] = {
      {"0", 0},
      {"42", 42},
      {" 10925 ", 10925},
      {"", 0},
      {"+1", 0},
      {"-1", 0},
      {"1e3", 0},
      {"2147483647", 2147483647},
      {"2147483648", 0},
      {"99999999999999999999999", 0},
      {"0002147483647", 2147483647},
  };
  for (const auto& c : cases) EXPECT_EQ(atoiSafe(c.text), c.value) << '"' << c.text << '"';
}

// The dot picks the parser: "1.9" is read as a version text and fails for lack of a third part.
TEST(VersionCode, AppcastVersionsAreVersionTextsOrBuildNumbers) {
  EXPECT_EQ(sparkleVersionCode("10925"), 10925);
  EXPECT_EQ(sparkleVersionCode(" 1.9.30 "), 10930);
  EXPECT_EQ(sparkleVersionCode("V1.9.25"), 10925);
  EXPECT_EQ(sparkleVersionCode("1.9"), 0);
  EXPECT_EQ(sparkleVersionCode("build 7"), 0);
  EXPECT_EQ(sparkleVersionCode("4294967296"), 0);
}

}  // namespace
}  // namespace kavrin
