#include "text/media_extensions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavrin {
namespace {

TEST(IsMediaExtension, MatchesUnderSimpleCaseFolding) {
  struct Row {
    std::string ext;
    bool want;
  };
  const std::vector<Row> rows = {
      {".MKV", true},
      {".mp4", true},
      {".Ogg", true},
      {".jpeg", false},
      {"mp4", false},
      {".mp4 ", false},
      {"", false},
      {".mp", false},
      // Kelvin sign and long s fold to k and s.
      {".m\u212av", true},
      {".opu\u017f", true},
      // Dotted capital I does not fold to i outside Turkic text.
      {".av\u0130", false},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(isMediaExtension(r.ext), r.want) << r.ext;
  }
}

}  // namespace
}  // namespace kavrin
