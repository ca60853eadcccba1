/*
 * Runs webviewUserDataPath over a table of HOME, cache and config values. All three variables are
 * set before each call, so no row depends on the one before it. Rows that expect a folder also
 * check on disk that it exists with the right mode.
 */
#include "base/user_dirs.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "testing/test_env.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;

TEST(WebviewUserDataPath, CacheFolderElseConfigFolderElseNothing) {
  testing::ScopedTestEnv env;
  const fs::path root = env.root();
  struct Case {
    std::optional<std::string> home;
    std::optional<std::string> cache;
    std::optional<std::string> config;
    std::string want;  // relative to root; empty: no folder at all
  };
  // The second row shows the order: HOME/.cache wins over a config folder that is set as well.
  const Case cases[] = {
      {"/nonexistent-home", (root / "c1").string(), (root / "k1").string(), "c1/Tarnwick/KAVRIN/WebView2"},
      {(root / "h2").string(), std::nullopt, (root / "k2").string(), "h2/.cache/Tarnwick/KAVRIN/WebView2"},
      // Without any cache folder the configuration folder takes it.
      {std::nullopt, std::nullopt, (root / "k3").string(), "k3/Tarnwick/KAVRIN/WebView2"},
      {std::nullopt, "relative/cache", (root / "k4").string(), "k4/Tarnwick/KAVRIN/WebView2"},
      {std::nullopt, std::nullopt, std::nullopt, ""},
      {"", "", "", ""},
  };
  for (const auto& c : cases) {
    env.set("HOME", c.home);
    env.set("XDG_CACHE_HOME", c.cache);
    env.set("XDG_CONFIG_HOME", c.config);
    fs::path got = webviewUserDataPath();
    SCOPED_TRACE(c.want);
    if (c.want.empty()) {
      EXPECT_TRUE(got.empty()) << got;
      continue;
    }
    EXPECT_EQ(got, root / c.want);
    struct stat st{};
    // An assertion, because st holds nothing meaningful unless stat succeeded.
    ASSERT_EQ(::stat(got.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mask drops the file type bits, leaving the permissions to match exactly.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
}

}  // namespace
}  // namespace kavrin
