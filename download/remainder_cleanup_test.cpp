/*
 * Calls the clean-up through the bridge table with four kinds of path, expects 0 for each, and
 * checks that a leftover partial file stays on disk.
 */
#include "download/remainder_cleanup.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/app.h"
#include "core/bridge.h"
#include "testing/bridge_table.h"
#include "testing/test_env.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;

void touch(const fs::path& dir, const std::vector<std::string>& names) {
  for (const auto& n : names) testing::writeFile(dir / n, "x");
}

TEST(CleanupIncompleteDownloadsMethod, ChecksTheFolderOnly) {
  testing::ScopedTestEnv env;
  App app;
  testing::writeFile(env.root() / "file.txt", "x");
  touch(env.root(), {"Clip.mp4.part"});
  // The blank name returns before stat, the missing path ends at ENOENT, and the file and folder
  // both pass, since the path's type is not checked.
  for (const std::string& folder :
       {std::string(" "), (env.root() / "missing").string(), (env.root() / "file.txt").string(), env.root().string()}) {
    auto answer = bridgeTable().call(app, "CleanupIncompleteDownloads", Json::array({folder}));
    ASSERT_TRUE(answer) << folder << ": " << answer.error();
    EXPECT_EQ(*answer, Json(0)) << folder;
  }
  EXPECT_TRUE(fs::exists(env.root() / "Clip.mp4.part"));
}

}  // namespace
}  // namespace kavrin
