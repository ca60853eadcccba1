/*
 * Runs startOpenCommand against a shell script that stands in for xdg-open on PATH. The script
 * writes what it received to a log file, and since the call does not wait for it, the tests poll
 * for that file or, for refused calls, check that it stays absent.
 */
#include "platform/files/open_command.h"

#include <chrono>
#include <sys/stat.h>
#include <thread>

#include <gtest/gtest.h>

#include "testing/test_env.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;

// Waits for a file the opener writes; it runs detached.
std::string waitForFile(const fs::path& p) {
  // 200 tries 20 ms apart give the opener about 4 seconds; after that the empty result fails the
  // caller's comparison instead of hanging the test.
  for (int i = 0; i < 200; ++i) {
    std::error_code ec;
    if (fs::exists(p, ec)) {
      std::string text = testing::readFile(p);
      if (!text.empty() && text.back() == '\n') return text;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return {};
}

class OpenCommandTest : public ::testing::Test {
 protected:
  // Declared first because `bin` and `log` are initialised from its root.
  testing::ScopedTestEnv env;
  fs::path bin = env.root() / "bin";
  fs::path log = env.root() / "opened.txt";

  // The script writes to a .tmp name and renames it, so the log never appears half written.
  void installOpener() {
    // Records its argument and whether it leads its own process group.
    testing::writeFile(bin / "xdg-open",
                       "#!/bin/sh\n"
                       "pgid=$(ps -o pgid= -p $$ | tr -d ' ')\n"
                       "if [ \"$pgid\" = \"$$\" ]; then own=own-group; else own=shared-group; fi\n"
                       "printf '%s|%s|%s\\n' \"$#\" \"$1\" \"$own\" > '" +
                           log.string() +
                           ".tmp'\n"
                           "mv '" +
                           log.string() + ".tmp' '" + log.string() + "'\n");
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  }
};

TEST_F(OpenCommandTest, StartsOpenerInItsOwnGroupWithThePath) {
  installOpener();
  // The fake's folder leads, ahead of any installed xdg-open; the system folders supply the ps, tr
  // and mv the script calls.
  env.set("PATH", bin.string() + ":/usr/bin:/bin");
  ASSERT_TRUE(startOpenCommand("/music/Song one.mp3"));
  EXPECT_EQ(waitForFile(log), "1|/music/Song one.mp3|own-group\n");
}

TEST_F(OpenCommandTest, RefusesRelativePathsAndAMissingOpener) {
  installOpener();
  env.set("PATH", bin.string() + ":/usr/bin:/bin");
  EXPECT_FALSE(startOpenCommand("music/Song.mp3"));
  EXPECT_FALSE(startOpenCommand(""));

  // A relative PATH entry never supplies the opener.
  env.set("PATH", "bin");
  const fs::path cwd = fs::current_path();
  // From here "bin" would resolve to the folder holding the fake. The old working folder is
  // restored before the assertions, since a failing ASSERT leaves the test at once.
  fs::current_path(env.root());
  auto missing = startOpenCommand("/music/Song.mp3");
  fs::current_path(cwd);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message().find("xdg-open"), std::string::npos);
  // Leaves a wrongly started opener time to write its log, which would also expose the two refused
  // calls above.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(fs::exists(log));
}

}  // namespace
}  // namespace kavrin
