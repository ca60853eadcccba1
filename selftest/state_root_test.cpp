/*
 * Checks the redirection of state names through two nested roots, and the link test on real files.
 * The root is process-wide, so the first test undoes both activations before it ends; a root left
 * set would reach later tests in the same process.
 */
#include "selftest/state_root.h"

#include <gtest/gtest.h>

#include "testing/test_env.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;
using Answer = std::pair<fs::path, bool>;

TEST(StateRoot, LookupsFollowNestedActivations) {
  const Answer none{fs::path(), false};
  // Without a root even valid names get no answer.
  for (const char* name : {"queue", "debug-analysis.log", ""}) {
    EXPECT_EQ(smokeStateDirectoryPath(name), none) << name;
    EXPECT_EQ(smokeStateFilePath(name), none) << name;
  }

  // The blanks and the trailing slash must be gone from the answers below.
  auto restoreOuter = activateSmokeStateRoot("  /runs/r1/state/ ");
  EXPECT_EQ(smokeStateDirectoryPath("queue"), Answer(fs::path("/runs/r1/state/queue"), true));
  EXPECT_EQ(smokeStateDirectoryPath(" queue\t"), Answer(fs::path("/runs/r1/state/queue"), true));
  EXPECT_EQ(smokeStateFilePath("library_metadata_cache.json"),
            Answer(fs::path("/runs/r1/state/library_metadata_cache.json"), true));
  // A root is set here, so these are refused for the name alone.
  for (const char* bad : {"", "  ", "a/b", "/queue", "..", "."}) {
    EXPECT_EQ(smokeStateDirectoryPath(bad), none) << bad;
    EXPECT_EQ(smokeStateFilePath(bad), none) << bad;
  }

  auto restoreInner = activateSmokeStateRoot("/runs/r2/state");
  EXPECT_EQ(smokeStateDirectoryPath("tool-cache"), Answer(fs::path("/runs/r2/state/tool-cache"), true));
  // The inner restorer runs first and must bring back r1, not the empty state.
  restoreInner();
  EXPECT_EQ(smokeStateDirectoryPath("tool-cache"), Answer(fs::path("/runs/r1/state/tool-cache"), true));
  restoreOuter();
  EXPECT_EQ(smokeStateDirectoryPath("tool-cache"), none);
}

TEST(StateRoot, LinkTest) {
  testing::ScopedTestEnv env;
  const fs::path dir = env.root() / "dir";
  fs::create_directories(dir);
  // The link points to an existing folder, so a check that followed it would answer false.
  fs::create_symlink(dir, env.root() / "link");
  testing::writeFile(env.root() / "file", "");
  EXPECT_EQ(smokePathHasReparsePoint(env.root() / "link"), std::make_pair(true, std::error_code()));
  EXPECT_EQ(smokePathHasReparsePoint(dir), std::make_pair(false, std::error_code()));
  EXPECT_EQ(smokePathHasReparsePoint(env.root() / "file"), std::make_pair(false, std::error_code()));
  // A missing path is told apart from an ordinary file by its error, as both answer false.
  auto [isLink, error] = smokePathHasReparsePoint(env.root() / "missing");
  EXPECT_FALSE(isLink);
  EXPECT_EQ(error, std::errc::no_such_file_or_directory);
}

}  // namespace
}  // namespace kavrin
