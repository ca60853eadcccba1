#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "selftest/smoke_command.h"
#include "testing/test_env.h"

namespace kavrin {
namespace {

TEST(CommandLine, SelfTestRequest) {
  struct Case {
    std::vector<std::string> args;
    bool wanted;
  };
  const Case cases[] = {
      {{"--qa-smoke"}, true},
      {{"--QA-Smoke"}, true},
      {{"a", "b", "  --qa-SMOKE\t"}, true},
      {{"\u00a0--qa-smoke\u2003"}, true},  // Unicode blanks around it
      {{"--qa-smoke=/tmp/manifest.json"}, true},
      {{"x", "--QA-SMOKE=m.json"}, true},
      {{"--qa-smoke="}, true},
      {{}, false},
      {{"--qa-smoke-x"}, false},
      {{"--qa-smokes"}, false},
      {{"qa-smoke"}, false},
      {{"-qa-smoke"}, false},
      {{"--qa smoke"}, false},
      {{" --qa-smoke=m.json"}, false},  // only the bare flag is trimmed
      {{"--kavrin-quicktime-probe", "/x"}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(smokeCommandRequested(c.args), c.wanted) << ::testing::PrintToString(c.args);
  }
}

// The real program, without a display: a mode that opened the window would
// fail with the window's error instead.
TEST(CommandLine, HeadlessModesNeverOpenTheWindow) {
  testing::ScopedTestEnv env;
  env.set("DISPLAY", std::nullopt);
  env.set("WAYLAND_DISPLAY", std::nullopt);
  const std::string kavrin = testing::kavrinPath().string();
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    bool quiet;  // nothing at all on standard output and error
  };
  const Case cases[] = {
      {{"--QA-Smoke"}, 64, false},
      {{"first", " --qa-smoke "}, 64, false},
      {{"--kavrin-quicktime-probe", "relative"}, 1, true},
      {{"--kavrin-quicktime-verify", "relative"}, 1, true},
      // The probe flag only counts as the first argument, and then wins.
      {{"--kavrin-quicktime-probe", "relative", "--qa-smoke"}, 1, true},
      {{"--qa-smoke", "--kavrin-quicktime-probe", "relative"}, 64, false},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv{kavrin};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    testing::CommandResult run = testing::runCommand(argv);
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    if (c.quiet) {
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, "");
    }
  }
}

TEST(CommandLine, WindowThatCannotOpenFailsWithItsError) {
  testing::ScopedTestEnv env;
  env.set("DISPLAY", std::nullopt);
  env.set("WAYLAND_DISPLAY", std::nullopt);
  testing::CommandResult run = testing::runCommand({testing::kavrinPath().string()});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("Das Fenster kann nicht geöffnet werden"), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");
}

}  // namespace
}  // namespace kavrin
