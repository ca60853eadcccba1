/*
 * Compares the self-test's backend with the application the page talks to. The first test asks an
 * App through the bridge table and a SmokeApplication for the same facts; the second puts a bad
 * tool in front of the good ones and follows the component check to a failed overall status. Both
 * set their tool folders through the seams.
 */
#include "selftest/smoke_backend.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "selftest/smoke_runner.h"
#include "core/app.h"
#include "core/bridge.h"
#include "testing/bridge_table.h"
#include "testing/state_access.h"
#include "testing/test_env.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;

// The adapter answers what the page's calls answer.
TEST(SmokeBackend, AnswersLikeThePagesCalls) {
  // Declared first and so destroyed last, after both application objects.
  testing::ScopedTestEnv env;
  AppTestSeams seams;
  seams.toolSearchDirs = std::vector<fs::path>{testing::toolsDir()};
  App app(seams);
  auto application = makeSmokeApplication(seams);
  SmokeBackend& backend = application->backend();

  auto version = bridgeTable().call(app, "Version", Json::array());
  ASSERT_TRUE(version);
  EXPECT_EQ(backend.Version(), version->get<std::string>());

  auto runtime = bridgeTable().call(app, "RuntimeInfo", Json::array());
  ASSERT_TRUE(runtime);
  // Asked twice, so that a first call which used up or changed the values would show.
  for (int i = 0; i < 2; ++i) {
    SmokeRuntimeInfo info = backend.RuntimeInfo();
    EXPECT_EQ(info.hostOs, (*runtime)["hostOs"].get<std::string>());
    EXPECT_EQ(info.hostArch, (*runtime)["hostArch"].get<std::string>());
  }

  ComponentCheckResult check = backend.CheckComponents();
  EXPECT_EQ(check.ytDlp.state, ComponentState::found) << check.ytDlp.detail;
  EXPECT_EQ(check.ffprobe.state, ComponentState::found) << check.ffprobe.detail;
  EXPECT_EQ(check.backend.state, ComponentState::ready) << check.backend.detail;

  // Job 0 belongs to no run: nothing is stopped or armed.
  EXPECT_FALSE(backend.CancelDownload(0));
  {
    // The inner block releases the lock on the runs' state before the next backend call.
    DownloadRuns& runs = application->downloadRuns();
    const testing::DownloadRunsAccess state{runs};
    const auto lock = state.lock();
    EXPECT_TRUE(state.canceled().empty());
  }

  // A folder that does not exist gives an empty listing, not an error.
  auto listing = backend.ListLibraryFiles((env.root() / "no-library").string());
  ASSERT_TRUE(listing) << listing.error().message();
  EXPECT_TRUE(listing->empty());
}

// A yt-dlp that answers "--version" with a usage line and exit 0 fails the
// preflight, so the run cannot end PASS.
TEST(SmokeBackend, AToolAnsweringWithAUsageLineFailsThePreflight) {
  testing::ScopedTestEnv env;
  const fs::path broken = env.root() / "broken";
  testing::writeFile(broken / "yt-dlp", "#!/bin/sh\necho 'Usage: yt-dlp [OPTIONS] URL [URL...]'\n");
  // Without the execute bit the script could not be started at all, and the test would meet a
  // different failure.
  fs::permissions(broken / "yt-dlp", fs::perms::owner_all);
  AppTestSeams seams;
  // The broken folder is searched first, so its yt-dlp hides the good one; the remaining tools
  // come from the second folder.
  seams.toolSearchDirs = std::vector<fs::path>{broken, testing::toolsDir()};
  auto application = makeSmokeApplication(seams);
  const auto rows = smokeComponentChecks(application->backend().CheckComponents(), {});
  // Must stop the test here, as rows[0] on an empty vector is undefined.
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0].name, "yt-dlp");
  EXPECT_EQ(rows[0].status, SmokeStatus::fail) << rows[0].message;
  EXPECT_EQ(smokeStatusFromChecks(rows), SmokeStatus::fail);
}

}  // namespace
}  // namespace kavrin
