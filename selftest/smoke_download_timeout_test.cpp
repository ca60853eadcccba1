#include "selftest/smoke_download_timeout.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "testing/test_env.h"

namespace kavrin {
namespace {

using namespace std::chrono_literals;

TEST(SmokeDownloadTimeout, LimitsAndTheirText) {
  EXPECT_EQ(smokeEffectiveDownloadLimit(0s), 1200s);
  EXPECT_EQ(smokeEffectiveDownloadLimit(-5s), 1200s);
  EXPECT_EQ(smokeEffectiveDownloadLimit(5000s), 1200s);
  EXPECT_EQ(smokeEffectiveDownloadLimit(3601s), 1200s);
  EXPECT_EQ(smokeEffectiveDownloadLimit(3600s), 3600s);
  EXPECT_EQ(smokeEffectiveDownloadLimit(1ns), 1ns);
  EXPECT_EQ(smokeEffectiveDownloadLimit(45s), 45s);

  EXPECT_EQ(smokeDurationText(1200s), "20m0s");
  EXPECT_EQ(smokeDurationText(45s), "45s");
  EXPECT_EQ(smokeDurationText(3600s), "1h0m0s");
  EXPECT_EQ(smokeDurationText(90s), "1m30s");
  EXPECT_EQ(smokeDurationText(3725s), "1h2m5s");
  EXPECT_EQ(smokeDurationText(1500ms), "2s");
  EXPECT_EQ(smokeDurationText(1ns), "0s");
}

TEST(SmokeDownloadTimeout, AnOutcomeWithinTheLimitPassesUnchanged) {
  DownloadRequest request;
  request.jobId = 42;
  request.title = "Titel";
  bool stopped = false;
  auto ok = smokeDownloadWithTimeout(
      5s, request,
      [](const DownloadRequest& r) {
        DownloadResult result;
        result.success = true;
        result.message = r.title;
        return std::expected<DownloadResult, Error>(result);
      },
      [&](std::int64_t) { stopped = true; });
  EXPECT_TRUE(ok.Result.success);
  EXPECT_EQ(ok.Result.message, "Titel");
  EXPECT_FALSE(ok.Err);
  EXPECT_FALSE(ok.StillRunning);
  EXPECT_FALSE(stopped);

  auto failed = smokeDownloadWithTimeout(
      5s, request,
      [](const DownloadRequest&) { return std::expected<DownloadResult, Error>(std::unexpected(Error("kaputt"))); },
      {});
  EXPECT_EQ(failed.Err, std::optional<std::string>("kaputt"));
}

// A download that ends once it is stopped: the time-out stops it, waits for
// it and discards what it returned.
TEST(SmokeDownloadTimeout, TheTimeOutStopsTheJobAndWaitsForIt) {
  std::mutex mu;
  std::condition_variable cv;
  std::int64_t stoppedJob = 0;
  std::atomic<bool> returned = false;
  DownloadRequest request;
  request.jobId = 7;
  const auto began = std::chrono::steady_clock::now();
  auto got = smokeDownloadWithTimeout(
      200ms, request,
      [&](const DownloadRequest&) {
        std::unique_lock lock(mu);
        cv.wait(lock, [&] { return stoppedJob != 0; });
        std::this_thread::sleep_for(100ms);  // the stopped job winds down
        returned = true;
        DownloadResult result;
        result.canceled = true;
        result.message = "Download abgebrochen.";
        return std::expected<DownloadResult, Error>(result);
      },
      [&](std::int64_t jobId) {
        std::lock_guard lock(mu);
        stoppedJob = jobId;
        cv.notify_all();
      },
      60s);
  EXPECT_EQ(stoppedJob, 7);
  EXPECT_TRUE(returned);
  EXPECT_FALSE(got.StillRunning);
  EXPECT_EQ(got.Err, std::optional<std::string>("Download-Timeout nach 0s"));
  EXPECT_EQ(got.Result.message, "");
  // Not the minute the stop may take: the job ended long before.
  EXPECT_LT(std::chrono::steady_clock::now() - began, testing::scaledLimit(3s));
}

// A download that ignores its stop (a process the kill cannot end cannot be
// made on this machine, so the call itself stands in for it): the wait
// after the stop is bounded and the still running task is reported.
TEST(SmokeDownloadTimeout, ADownloadThatIgnoresTheStopIsLeftBehindAfterABoundedWait) {
  auto release = std::make_shared<std::atomic<bool>>(false);
  auto finished = std::make_shared<std::atomic<bool>>(false);
  int stops = 0;
  DownloadRequest request;
  request.jobId = 9;
  const auto began = std::chrono::steady_clock::now();
  auto got = smokeDownloadWithTimeout(
      100ms, request,
      [release, finished](const DownloadRequest&) {
        while (!*release) std::this_thread::sleep_for(10ms);
        *finished = true;
        return std::expected<DownloadResult, Error>(DownloadResult{});
      },
      [&](std::int64_t) { ++stops; }, 300ms);
  const auto took = std::chrono::steady_clock::now() - began;
  EXPECT_EQ(stops, 1);
  EXPECT_TRUE(got.StillRunning);
  EXPECT_EQ(got.Err, std::optional<std::string>("Download-Timeout nach 0s"));
  EXPECT_GE(took, 400ms);
  EXPECT_LT(took, testing::scaledLimit(2s));
  EXPECT_FALSE(*finished);
  // The task left behind delivers into its own buffer and ends on its own.
  *release = true;
  for (int i = 0; i < 200 && !*finished; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(*finished);
}

}  // namespace
}  // namespace kavrin
