/*
 * Runs path pairs from a table through the containment checks, then lets removeDirIfEmpty work on
 * real files and folders below the root of a ScopedTestEnv.
 */
#include "library/path_containment.h"

#include <gtest/gtest.h>

#include "testing/test_env.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;

TEST(PathContainment, StrictWithinEqualAndDepth) {
  // Paths are cleaned before they are compared: "/r/a/../b" becomes "/r/b", one part below "/r",
  // while "/r/.." becomes "/" and lies above it. "/ab" is not below "/a", since whole parts are
  // compared.
  struct Case {
    const char* path;
    const char* root;
    bool strict;
    bool withinOrEqual;
    int depth;
  } cases[] = {
      {"/a/b", "/a", true, true, 1},      {"/a", "/a", false, true, 0},
      {"/a/", "/a", false, true, 0},      {"/ab", "/a", false, false, 0},
      {"/A/b", "/a", false, false, 0},  // case matters on Linux
      {"/A", "/a", false, false, 0},      {"/r/a/b", "/r", true, true, 2},
      {"/r/a/../b", "/r", true, true, 1}, {"/r/..", "/r", false, false, 0},
      {"/x", "/r", false, false, 0},      {"a/b", "/a", false, false, 0},  // one relative, one absolute
      {"a/b", "a", true, true, 1},        {"b", ".", true, true, 1},
      {"../b", ".", false, false, 0},     {"/", "/", false, true, 0},
      {"/etc", "/", true, true, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isStrictPathWithinRoot(c.path, c.root), c.strict) << c.path << " under " << c.root;
    EXPECT_EQ(isPathWithinOrEqual(c.path, c.root), c.withinOrEqual) << c.path << " under " << c.root;
    // Depth is compared only for paths below root; the 0 of the other rows is not checked, and
    // "/x" from "/r" would give 2.
    if (c.strict) {
      EXPECT_EQ(pathDepthFromRoot(c.path, c.root), c.depth) << c.path;
    }
  }
  EXPECT_EQ(pathDepthFromRoot("/r", "/r"), 0);
  EXPECT_EQ(pathDepthFromRoot("r", "/r"), 0);
  EXPECT_EQ(lexicalRelativePath("/r/b", "/r/a/c"), "../a/c");
  // Nothing is shared, and the root's first part is "..", which has no step back.
  EXPECT_EQ(lexicalRelativePath("../x", "a"), std::nullopt);
}

TEST(PathContainment, RemoveDirIfEmptyKeepsAnythingThatHoldsAnEntry) {
  testing::ScopedTestEnv env;
  const fs::path empty = env.root() / "empty";
  const fs::path hidden = env.root() / "hidden";
  fs::create_directories(empty);
  testing::writeFile(hidden / ".keep", "");
  EXPECT_FALSE(removeDirIfEmpty(hidden.string()));
  EXPECT_TRUE(fs::exists(hidden / ".keep"));
  EXPECT_TRUE(removeDirIfEmpty(empty.string()));
  EXPECT_FALSE(fs::exists(empty));
  // The folder is gone by now, so opendir fails and the answer is false.
  EXPECT_FALSE(removeDirIfEmpty(empty.string()));
  testing::writeFile(env.root() / "file", "");
  EXPECT_FALSE(removeDirIfEmpty((env.root() / "file").string()));
  EXPECT_TRUE(fs::exists(env.root() / "file"));
}

}  // namespace
}  // namespace kavrin
