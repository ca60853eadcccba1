/*
 * Runs the smoke runner against a fake back end whose download call hangs, and checks how the run
 * ends. The test builds a manifest of two cases, calls run and then reads the outcome from both
 * sides: the ID lists and flags kept by the back end, and the results in the report. The download
 * loop ends only through the release flag, which the test sets after its checks, so the hang
 * outlasts the run. The atomics carry state between the test and the download call, while mu
 * guards the ID lists as they are appended to.
 */
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "selftest/smoke_runner.h"
#include "testing/test_env.h"

namespace kavrin {
namespace {

using namespace std::chrono_literals;

// A back end whose download ignores its stop and keeps running: a process
// that survives SIGKILL cannot be made on this machine, so the download call
// itself stands in for one. Everything before the download answers like a
// single ZDF title with a 360p format.
class StuckDownloadBackend final : public SmokeBackend {
 public:
  // Polled by DownloadMedia every 10 ms. CancelDownload leaves it alone, so only the test body can
  // end the loop.
  std::atomic<bool> release = false;
  // Set once the download has left its loop; still false after run means that the runner stopped
  // waiting for it.
  std::atomic<bool> downloadReturned = false;
  std::mutex mu;
  std::vector<std::int64_t> cancels;
  std::vector<std::int64_t> downloads;

  // Accepts the stop and records it but does not touch release, so the download goes on looping.
  bool CancelDownload(std::int64_t jobId) override {
    std::lock_guard lock(mu);
    cancels.push_back(jobId);
    return true;
  }
  ComponentCheckResult CheckComponents() override {
    ComponentStatus found{ComponentState::found, "Gefunden", "/tools", "1", "1"};
    ComponentStatus ready{ComponentState::ready, "Bereit", "", "", ""};
    return {found, found, found, found, ready};
  }
  std::expected<DownloadResult, Error> DownloadMedia(const DownloadRequest& request) override {
    {
      // The ID is recorded before the wait, so a download that has started shows up although it
      // has not returned. The lock ends with this block; held through the loop, it would make
      // CancelDownload block on mu.
      std::lock_guard lock(mu);
      downloads.push_back(request.jobId);
    }
    while (!release) std::this_thread::sleep_for(10ms);
    downloadReturned = true;
    return DownloadResult{};
  }
  std::expected<AvailableFormats, Error> GetAvailableFormats(std::string_view) override {
    AvailableFormats f;
    f.VideoQualities = {"best", "360p"};
    f.HasRealMedia = true;
    return f;
  }
  std::expected<MediaInfo, Error> GetMediaInfo(std::string_view url) override {
    MediaInfo info;
    info.Title = "Clip";
    info.Source = "zdf.de";
    info.Webpage = std::string(url);
    return info;
  }
  std::expected<std::vector<LibraryFileEntry>, Error> ListLibraryFiles(std::string_view) override {
    return std::vector<LibraryFileEntry>{};
  }
  std::expected<SmokeMediaProbe, Error> ProbeMedia(const std::string&) override {
    return std::unexpected(Error("nicht erwartet"));
  }
  SmokeRuntimeInfo RuntimeInfo() override { return {"linux", "amd64"}; }
  std::string Version() override { return "V1.9.24"; }
};

SmokeTestCase zdfTest(std::string id) {
  SmokeTestCase t;
  t.id = std::move(id);
  t.source = "zdf";
  t.kind = SmokeTestKind::single;
  t.url = "https://www.zdf.de/video/" + t.id;
  t.mode = DownloadMode::video;
  t.videoQuality = "360p";
  t.videoFormat = "mp4";
  t.audioQuality = "best";
  t.audioFormat = "mp3";
  t.timeoutSeconds = 1;
  return t;
}

TEST(SmokeTestStages, ADownloadThatOutlivesItsStopEndsTheRun) {
  testing::ScopedTestEnv env;
  env.set("KAVRIN_ALLOW_PATH_TOOLS", std::nullopt);
  // Held beyond the test: the download left behind still uses it.
  static StuckDownloadBackend backend;
  SmokeRunner runner;
  runner.backend = &backend;
  runner.runDirectory = (env.root() / "run").string();
  std::filesystem::create_directories(runner.runDirectory);
  // The first download is expected under 1001, one above this start value.
  runner.nextJobID = 1000;
  runner.stoppedDownloadWait = 300ms;

  SmokeManifest manifest;
  manifest.schemaVersion = 1;
  manifest.suite = "quick";
  manifest.maxDownloadsPerCollection = 2;
  manifest.expectedKavrinVersion = "V1.9.24";
  manifest.tests = {zdfTest("stuck"), zdfTest("next")};

  const auto began = std::chrono::steady_clock::now();
  SmokeReport report =
      runner.run(manifest, "smoke.json", "20261212-000000-00000000000000000000000000000000", SmokeClock::now());
  const auto took = std::chrono::steady_clock::now() - began;

  EXPECT_TRUE(runner.downloadStillRunning);
  EXPECT_FALSE(backend.downloadReturned);
  // One entry in each list: the second case started no download, and the stuck one was cancelled
  // once under its own ID.
  EXPECT_EQ(backend.downloads, std::vector<std::int64_t>{1001});
  EXPECT_EQ(backend.cancels, std::vector<std::int64_t>{1001});
  // The case's 1 s limit plus the 300 ms of stoppedDownloadWait give the lower bound of 1300 ms;
  // the upper bound catches a run that keeps waiting for the download.
  EXPECT_GE(took, 1300ms);
  EXPECT_LT(took, testing::scaledLimit(10s));

  // Two manifest cases give three results: index 0 belongs to neither, so the cases sit at 1 and
  // 2.
  ASSERT_EQ(report.tests.size(), 3u);
  const SmokeTestResult& stuck = report.tests[1];
  EXPECT_EQ(stuck.status, SmokeStatus::fail);
  ASSERT_FALSE(stuck.checks.empty());
  EXPECT_EQ(stuck.checks.back().name, "Download");
  EXPECT_EQ(stuck.checks.back().message, "Download-Timeout nach 1s");
  // No further test runs beside the download that is still going.
  const SmokeTestResult& next = report.tests[2];
  EXPECT_EQ(next.status, SmokeStatus::skip);
  EXPECT_EQ(next.message, "Nicht ausgeführt: ein gestoppter Download lief nach seiner Zeitgrenze weiter.");
  EXPECT_EQ(report.status, SmokeStatus::fail);
  EXPECT_EQ(report.exitCode, 1);

  // Lets the download left behind finish, waiting at most 200 times 10 ms, about 2 s.
  backend.release = true;
  for (int i = 0; i < 200 && !backend.downloadReturned; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(backend.downloadReturned);
}

}  // namespace
}  // namespace kavrin
