#include "download/staging.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "core/app.h"
#include "testing/fake_services.h"
#include "testing/state_access.h"
#include "testing/test_env.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;

DownloadRequest stagingRequest(std::int64_t jobId, std::string token, std::string quality = "720p") {
  DownloadRequest r;
  r.jobId = jobId;
  r.runToken = std::move(token);
  r.url = "https://example.org/v/1";
  r.mode = DownloadMode::video;
  r.videoQuality = std::move(quality);
  r.targetDir = "/home/u/Downloads";
  return r;
}

// Takes the staging for a run and makes its folder, as a job does.
std::shared_ptr<DownloadStaging> take(DownloadRuns& runs, const DownloadRequest& req) {
  auto staging = runs.acquireDownloadStaging(req);
  EXPECT_TRUE(staging) << (staging ? "" : staging.error().message());
  if (!staging) return nullptr;
  auto dir = (*staging)->directory(req.jobId);
  EXPECT_TRUE(dir) << (dir ? "" : dir.error().message());
  return *staging;
}

TEST(StagingFingerprint, IgnoresTheRunButNotTheRequest) {
  const auto base = downloadStagingFingerprint(stagingRequest(1, "a"));
  DownloadRequest other = stagingRequest(2, "b");
  other.thumbnail = "https://example.org/t.jpg";
  EXPECT_EQ(downloadStagingFingerprint(other), base);
  EXPECT_NE(downloadStagingFingerprint(stagingRequest(1, "a", "1080p")), base);
  DownloadRequest folder = stagingRequest(1, "a");
  folder.targetDir = "/home/u/Music";
  EXPECT_NE(downloadStagingFingerprint(folder), base);
}

TEST(Staging, APausedFolderIsReusedUntilTheRequestChanges) {
  testing::ScopedTestEnv env;
  App app;
  auto first = take(app.downloadRuns(), stagingRequest(3, "r1"));
  ASSERT_TRUE(first);
  const std::string dir = first->path;
  EXPECT_EQ(fs::path(dir).parent_path(), env.tmp());
  testing::writeFile(fs::path(dir) / "clip.mp4.part", "partial");
  // A job has at most one run at a time.
  auto twice = app.downloadRuns().acquireDownloadStaging(stagingRequest(3, "r2"));
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().message(), "Dieser Download wird bereits ausgeführt.");

  app.downloadRuns().releaseDownloadStaging(3, first, /*keep=*/true);
  EXPECT_TRUE(first->done.token().done());
  EXPECT_TRUE(fs::exists(fs::path(dir) / "clip.mp4.part"));

  // Same request, new run: the same folder and its partial file.
  auto second = take(app.downloadRuns(), stagingRequest(3, "  r2 "));
  ASSERT_TRUE(second);
  EXPECT_EQ(second, first);
  EXPECT_EQ(second->path, dir);
  EXPECT_EQ(second->runToken, "r2");
  EXPECT_FALSE(second->done.token().done());  // a fresh signal for the new run
  app.downloadRuns().releaseDownloadStaging(3, second, true);

  // A changed quality replaces it.
  auto third = take(app.downloadRuns(), stagingRequest(3, "r3", "1080p"));
  ASSERT_TRUE(third);
  EXPECT_NE(third->path, dir);
  EXPECT_FALSE(fs::exists(dir));
  // Not kept: removed at release along with its entry.
  const std::string thirdDir = third->path;
  app.downloadRuns().releaseDownloadStaging(3, third, false);
  EXPECT_FALSE(fs::exists(thirdDir));
  const testing::DownloadRunsAccess state{app.downloadRuns()};
  const auto lock = state.lock();
  EXPECT_FALSE(state.downloadStaging().contains(3));
}

TEST(Staging, AReplacedFolderIsRefusedAndLeftAlone) {
  testing::ScopedTestEnv env;
  App app;
  struct Case {
    const char* name;
    std::function<void(const fs::path& dir)> replace;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"link",
       [](const fs::path& dir) {
         fs::create_directory(dir.string() + "-elsewhere");
         testing::writeFile(dir.string() + "-elsewhere/keep.txt", "x");
         fs::remove_all(dir);
         fs::create_directory_symlink(dir.string() + "-elsewhere", dir);
       },
       "Download-Tempordner darf keine Verknüpfung sein."},
      {"file",
       [](const fs::path& dir) {
         fs::remove_all(dir);
         testing::writeFile(dir, "x");
       },
       "Download-Tempordner darf keine Verknüpfung sein."},
      {"other folder",
       [](const fs::path& dir) {
         // Made while the old one still exists, so it cannot reuse its inode.
         const fs::path other = dir.string() + "-new";
         fs::create_directory(other);
         testing::writeFile(other / "keep.txt", "x");
         fs::rename(dir, dir.string() + "-old");
         fs::rename(other, dir);
       },
       "Download-Tempordner wurde ersetzt; bitte erneut starten."},
  };
  std::int64_t job = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto staging = take(app.downloadRuns(), stagingRequest(job, "r"));
    ASSERT_TRUE(staging);
    const fs::path dir = staging->path;
    c.replace(dir);
    auto again = staging->directory(job);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message(), c.message);
    // Not removed at release: the entry is marked for a later attempt.
    app.downloadRuns().releaseDownloadStaging(job, staging, false);
    EXPECT_TRUE(fs::exists(fs::symlink_status(dir)));
    if (fs::is_directory(dir)) {
      EXPECT_TRUE(fs::exists(dir / "keep.txt"));
    }
    EXPECT_TRUE(staging->discard);
    ++job;
  }
  EXPECT_FALSE(validateDownloadStagingPath((env.tmp() / "elsewhere").string()));
  EXPECT_EQ(validateDownloadStagingPath("/etc").error().message(), "Ungültiger Download-Tempordner.");
}

TEST(Staging, AVanishedFolderCountsAsRemoved) {
  testing::ScopedTestEnv env;
  App app;
  auto staging = take(app.downloadRuns(), stagingRequest(4, "r"));
  ASSERT_TRUE(staging);
  fs::remove_all(staging->path);
  app.downloadRuns().releaseDownloadStaging(4, staging, false);
  const testing::DownloadRunsAccess state{app.downloadRuns()};
  const auto lock = state.lock();
  EXPECT_FALSE(state.downloadStaging().contains(4));
}

TEST(Staging, DiscardingAPartialDownload) {
  testing::ScopedTestEnv env;
  App app;
  EXPECT_TRUE(app.downloadRuns().discardDownloadPartial(9, "any"));  // nothing to discard

  auto kept = take(app.downloadRuns(), stagingRequest(9, "r1"));
  const std::string dir = kept->path;
  // A running job without a pause mark is not given up.
  EXPECT_FALSE(app.downloadRuns().discardDownloadPartial(9, "r1"));
  app.downloadRuns().releaseDownloadStaging(9, kept, true);
  EXPECT_FALSE(app.downloadRuns().discardDownloadPartial(9, "another run"));
  EXPECT_TRUE(fs::exists(dir));
  EXPECT_TRUE(app.downloadRuns().discardDownloadPartial(9, " r1 "));
  EXPECT_FALSE(fs::exists(dir));

  // A run being paused: the folder goes at its release instead of staying.
  auto pausing = take(app.downloadRuns(), stagingRequest(9, "r2"));
  {
    const testing::DownloadRunsAccess state{app.downloadRuns()};
    const auto lock = state.lock();
    state.paused().insert({9, "r2"});
  }
  EXPECT_TRUE(app.downloadRuns().discardDownloadPartial(9, "r2"));
  const std::string pausingDir = pausing->path;
  app.downloadRuns().releaseDownloadStaging(9, pausing, /*keep=*/true);
  EXPECT_FALSE(fs::exists(pausingDir));
}

TEST(Staging, ClosingRemovesPausedFoldersAndRefusesNewOnes) {
  testing::ScopedTestEnv env;
  App app;
  auto paused = take(app.downloadRuns(), stagingRequest(1, "a"));
  app.downloadRuns().releaseDownloadStaging(1, paused, true);
  auto running = take(app.downloadRuns(), stagingRequest(2, "b"));
  const std::string pausedDir = paused->path, runningDir = running->path;
  ASSERT_TRUE(app.downloadRuns().cleanupPausedDownloadStaging());
  EXPECT_FALSE(fs::exists(pausedDir));
  EXPECT_TRUE(fs::exists(runningDir));
  EXPECT_TRUE(running->discard);
  // The running job's pause at the close would keep it; discard wins.
  app.downloadRuns().releaseDownloadStaging(2, running, true);
  EXPECT_FALSE(fs::exists(runningDir));

  // While closing, a run's folder is kept when the close asks for it...
  auto closingRun = take(app.downloadRuns(), stagingRequest(3, "c"));
  {
    const testing::DownloadRunsAccess state{app.downloadRuns()};
    const auto lock = state.lock();
    closingRun->retainOnClose = true;
    state.downloadsClosing() = true;
  }
  app.downloadRuns().releaseDownloadStaging(3, closingRun, false);
  EXPECT_TRUE(fs::exists(closingRun->path));
  // ...and no new folder can be taken.
  auto refused = app.downloadRuns().acquireDownloadStaging(stagingRequest(4, "d"));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(isDownloadsClosingError(refused.error()));
  EXPECT_EQ(refused.error().message(), "KAVRIN wird beendet. Es werden keine neuen Downloads gestartet.");
}

// Staging keeps its registry in the runs' state: two states are two
// registries, and neither needs an App.
TEST(Staging, EachRunStateKeepsItsOwnFolders) {
  testing::ScopedTestEnv env;
  testing::RecordingEmitter events;
  DownloadRuns one(events), other(events);
  auto kept = take(one, stagingRequest(1, "a"));
  ASSERT_TRUE(kept);
  one.releaseDownloadStaging(1, kept, true);
  // The same job id in another state gets a folder of its own.
  auto separate = take(other, stagingRequest(1, "a"));
  ASSERT_TRUE(separate);
  EXPECT_NE(separate->path, kept->path);
  ASSERT_TRUE(one.cleanupPausedDownloadStaging());
  EXPECT_FALSE(fs::exists(kept->path));
  EXPECT_TRUE(fs::exists(separate->path));
  other.releaseDownloadStaging(1, separate, false);
  EXPECT_FALSE(fs::exists(separate->path));
  EXPECT_TRUE(events.events().empty());
}

}  // namespace
}  // namespace kavrin
