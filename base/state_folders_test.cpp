/*
 * Tests the redirected lookups, the symbolic link check and the making of private folders. The
 * state root is shared by the whole process, so tests that set one also restore it, and the first
 * expectations rely on none being set at the start. Folder tests work on real files below a scoped
 * test root, while the lookup test uses made-up paths, as lookups never touch the disk.
 */
#include "base/state_folders.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "testing/test_env.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;
using Answer = std::pair<fs::path, bool>;

TEST(StateRoot, LookupsFollowNestedActivations) {
  const Answer none{fs::path(), false};
  for (const char* name : {"queue", "debug-analysis.log", ""}) {
    EXPECT_EQ(smokeStateDirectoryPath(name), none) << name;
    EXPECT_EQ(smokeStateFilePath(name), none) << name;
  }

  auto restoreOuter = activateSmokeStateRoot("  /runs/r1/state/ ");
  EXPECT_EQ(smokeStateDirectoryPath("queue"), Answer(fs::path("/runs/r1/state/queue"), true));
  // Blanks around a name are trimmed before it is joined to the root.
  EXPECT_EQ(smokeStateDirectoryPath(" queue\t"), Answer(fs::path("/runs/r1/state/queue"), true));
  EXPECT_EQ(smokeStateFilePath("library_metadata_cache.json"),
            Answer(fs::path("/runs/r1/state/library_metadata_cache.json"), true));
  // Two blanks trim to an empty name; the others are refused for a slash or for being a dot name.
  for (const char* bad : {"", "  ", "a/b", "/queue", "..", "."}) {
    EXPECT_EQ(smokeStateDirectoryPath(bad), none) << bad;
    EXPECT_EQ(smokeStateFilePath(bad), none) << bad;
  }

  auto restoreInner = activateSmokeStateRoot("/runs/r2/state");
  EXPECT_EQ(smokeStateDirectoryPath("tool-cache"), Answer(fs::path("/runs/r2/state/tool-cache"), true));
  // Inner before outer: each restore writes back the root it replaced, here /runs/r1/state, and
  // the outer one then writes back the empty root.
  restoreInner();
  EXPECT_EQ(smokeStateDirectoryPath("tool-cache"), Answer(fs::path("/runs/r1/state/tool-cache"), true));
  restoreOuter();
  EXPECT_EQ(smokeStateDirectoryPath("tool-cache"), none);
}

TEST(StateRoot, LinkTest) {
  testing::ScopedTestEnv env;
  const fs::path dir = env.root() / "dir";
  fs::create_directories(dir);
  fs::create_symlink(dir, env.root() / "link");
  testing::writeFile(env.root() / "file", "");
  // The link points to an existing folder, so following it would give false here.
  EXPECT_EQ(smokePathHasReparsePoint(env.root() / "link"), std::make_pair(true, std::error_code()));
  EXPECT_EQ(smokePathHasReparsePoint(dir), std::make_pair(false, std::error_code()));
  EXPECT_EQ(smokePathHasReparsePoint(env.root() / "file"), std::make_pair(false, std::error_code()));
  auto [isLink, error] = smokePathHasReparsePoint(env.root() / "missing");
  EXPECT_FALSE(isLink);
  EXPECT_EQ(error, std::errc::no_such_file_or_directory);
}

TEST(StateFolders, PrivateFoldersAreMadeWithMode0700AndFailuresAreReported) {
  testing::ScopedTestEnv env;
  // The mask keeps only the nine permission bits, so a set-group-ID bit inherited from a parent
  // cannot upset the comparison.
  auto mode = [](const fs::path& p) { return fs::status(p).permissions() & fs::perms::all; };
  // Outside a self-test nothing is made.
  auto none = privateStateDir("tool-cache");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  // Neither "run" nor "state" exists yet, so one call has to create three levels.
  auto restore = activateSmokeStateRoot((env.root() / "run" / "state").string());
  auto made = privateStateDir("tool-cache");
  ASSERT_TRUE(made) << made.error().message();
  EXPECT_EQ(*made, env.root() / "run" / "state" / "tool-cache");
  EXPECT_EQ(mode(*made), fs::perms::owner_all);
  EXPECT_EQ(mode(env.root() / "run"), fs::perms::owner_all) << "missing parents are private too";

  // An existing folder is made private; a file in the way is an error.
  fs::create_directories(env.root() / "open");
  // Starts at 0777, so creating missing folders alone would not pass: the mode must be changed.
  fs::permissions(env.root() / "open", fs::perms::all);
  ASSERT_TRUE(makePrivateDirs(env.root() / "open"));
  EXPECT_EQ(mode(env.root() / "open"), fs::perms::owner_all);
  // The root is still active, so this file sits exactly where privateStateDir wants its folder.
  testing::writeFile(env.root() / "run" / "state" / "queue", "not a folder");
  auto blocked = privateStateDir("queue");
  ASSERT_FALSE(blocked);
  EXPECT_NE(blocked.error().message().find("/run/state/queue"), std::string::npos) << blocked.error().message();
  EXPECT_EQ(blocked.error().systemErrno(), ENOTDIR);
  restore();
}

}  // namespace
}  // namespace kavrin
