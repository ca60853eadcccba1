/*
 * Checks where the application object puts its state files and which home folder the page is told.
 * Both tests work by changing environment variables through a ScopedTestEnv, and neither gives its
 * App a window shell.
 */
#include "core/app.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "base/state_folders.h"
#include "core/bridge.h"
#include "testing/bridge_table.h"
#include "testing/test_env.h"

namespace kavrin {
namespace {

TEST(StateFolders, TheAppsStateFilesFollowTheSelfTestRoot) {
  testing::ScopedTestEnv env;
  env.set("XDG_CONFIG_HOME", (env.root() / "config").string());
  App app;
  const StateFolder& folder = app;
  EXPECT_EQ(folder.stateFilePath("queue.json").value(), env.root() / "config/Tarnwick/KAVRIN/queue.json");
  // While active, the redirect wins over the configuration folder, so restore() has to run before
  // the last expectation, which would otherwise get a path instead of an error.
  auto restore = activateSmokeStateRoot((env.root() / "run/state").string());
  EXPECT_EQ(folder.stateFilePath("queue.json").value(), env.root() / "run/state/queue.json");
  restore();
  env.set("XDG_CONFIG_HOME", std::nullopt);
  env.set("HOME", std::nullopt);
  EXPECT_FALSE(folder.stateFilePath("queue.json").has_value());
}

TEST(HomeFolder, TheBridgeAnswersTheAbsoluteHomeElseNothing) {
  testing::ScopedTestEnv env;
  App app;
  const std::string home = (env.root() / "home" / "u").string();
  struct Case {
    std::optional<std::string> home;
    std::string want;
  };
  const Case cases[] = {
      {home, home}, {home + "//", home},   {std::nullopt, ""},
      {"", ""},     {"relative/home", ""},  // a relative value is no home folder
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.home.value_or("(unset)"));
    env.set("HOME", c.home);
    auto answer = bridgeTable().call(app, "HomeFolder", Json::array());
    // Having no home folder is still a success, holding an empty text.
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, Json(c.want));
  }
}

}  // namespace
}  // namespace kavrin
