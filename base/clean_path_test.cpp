#include "base/clean_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavrin {
namespace {

TEST(SameCleanPath, ComparesCleanedPathsExactly) {
  struct Row {
    std::string a, b;
    bool want;
  };
  const std::vector<Row> rows = {
      {"/x/./y", "/x/y", true},
      {"/x//y/", "/x/y", true},
      {"/x/z/../y", "/x/y", true},
      {"", ".", true},
      {" /x", "/x", false},
      {"x", "/x", false},
      // Linux file systems tell case apart, so these are different folders.
      {"/Users/a/Music/", "/users/A/music", false},
      {"/Musik/Ärger", "/Musik/ärger", false},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(sameCleanPath(r.a, r.b), r.want) << r.a << " vs " << r.b;
  }
}

}  // namespace
}  // namespace kavrin
