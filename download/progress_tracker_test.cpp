#include "download/progress_tracker.h"

#include <gtest/gtest.h>

#include <string>

namespace kavrin {
namespace {

StructuredDownloadProgress part(std::string format, double percent, int requested = 0, std::string vcodec = "",
                                std::string acodec = "", std::int64_t entry = 0, std::int64_t entries = 0) {
  StructuredDownloadProgress r;
  r.id = "item";
  r.formatID = std::move(format);
  r.vcodec = std::move(vcodec);
  r.acodec = std::move(acodec);
  r.entryIndex = entry;
  r.entryCount = entries;
  r.status = "downloading";
  r.downloadedBytes = percent;
  r.totalBytes = 100;
  r.requestedFormatCount = requested;
  return r;
}

TEST(ProgressTracker, ZeroBytesSendsNothingButStartsDownloading) {
  DownloadProgressTracker t(DownloadMode::video);
  EXPECT_EQ(t.currentPhase(), DownloadPhase::preparing);
  auto u = t.applyStructured(part("137", 0));
  EXPECT_FALSE(u.changed);
  EXPECT_EQ(t.currentPhase(), DownloadPhase::downloading);
}

// A transfer that does not say its size (a chunked or endless stream):
// every line with bytes reports them and the speed, without a percentage,
// until a size is known; then the percentage takes over.
TEST(ProgressTracker, UnknownSizeReportsBytesUntilTheSizeIsKnown) {
  DownloadProgressTracker t(DownloadMode::video);
  StructuredDownloadProgress r = part("mp4", 0);
  r.totalBytes = 0;
  r.downloadedBytes = 12'400'000;
  r.speed = 1'100'000;
  auto first = t.applyStructured(r);
  EXPECT_TRUE(first.changed);
  EXPECT_TRUE(first.bytesOnly);
  EXPECT_EQ(first.downloadedBytes, 12'400'000);
  EXPECT_EQ(first.rate.speed, 1'100'000);
  EXPECT_EQ(first.detail, "12,4 MB · 1,1 MB/s");
  r.downloadedBytes = 12'900'000;
  r.speed = 0;
  auto second = t.applyStructured(r);
  EXPECT_TRUE(second.changed && second.bytesOnly);
  EXPECT_EQ(second.detail, "12,9 MB");
  // The size becomes known: a percentage from here on.
  r.totalBytesEstimate = 25'800'000;
  auto sized = t.applyStructured(r);
  EXPECT_TRUE(sized.changed);
  EXPECT_FALSE(sized.bytesOnly);
  EXPECT_GT(sized.overall, 0);
  EXPECT_EQ(transferredBytesDetail(512, 0), "512 B");
  EXPECT_EQ(transferredBytesDetail(1'500, 150'000), "1,5 kB · 150 kB/s");
}

TEST(ProgressTracker, ComponentsShareTheBar) {
  struct Case {
    const char* name;
    DownloadMode mode;
    StructuredDownloadProgress first, second;
    double firstHalf, firstDone, secondHalf;
  };
  const std::vector<Case> cases = {
      // Two requested formats: 0..48 and 48..96.
      {"two requested", DownloadMode::video, part("137", 50, 2), part("140", 50, 2), 24, 48, 72},
      // A split download whose parts print an empty list ("[]" counts
      // nothing): the video default of two components applies, so the
      // second part climbs from 48 to 96 instead of stalling at 96.
      {"split parts", DownloadMode::video, part("0", 50, 0, "avc1", ""), part("1", 50, 0, "", "mp4a"), 24, 48, 72},
      // Audio mode and progressive formats are one component over 0..96.
      {"audio", DownloadMode::audio, part("251", 50, 2), part("251", 100, 2), 48, 96, 96},
      {"progressive", DownloadMode::video, part("22", 50, 0, "avc1", "mp4a"), part("22", 100, 0, "avc1", "mp4a"), 48,
       96, 96},
  };
  for (const auto& c : cases) {
    DownloadProgressTracker t(c.mode);
    EXPECT_DOUBLE_EQ(t.applyStructured(c.first).overall, c.firstHalf) << c.name;
    auto done = c.first;
    done.status = "finished";
    EXPECT_DOUBLE_EQ(t.applyStructured(done).overall, c.firstDone) << c.name;
    EXPECT_DOUBLE_EQ(t.applyStructured(c.second).overall, c.secondHalf) << c.name;
  }
}

TEST(ProgressTracker, AnnouncedSingleFormatFillsTheWholeBar) {
  // A direct file whose codecs the tool does not know: the announced format
  // "mp4" has one part, so the file alone fills 0..96.
  DownloadProgressTracker t(DownloadMode::video);
  t.noteAnnouncedFormatComponents(1);
  EXPECT_DOUBLE_EQ(t.applyStructured(part("mp4", 50)).overall, 48);
  EXPECT_DOUBLE_EQ(t.applyStructured(part("mp4", 100)).overall, 96);
  // Without the announcement the video default of two parts stands.
  DownloadProgressTracker u(DownloadMode::video);
  EXPECT_DOUBLE_EQ(u.applyStructured(part("mp4", 50)).overall, 24);
}

TEST(ProgressTracker, AThirdComponentRaisesTheCountAndTheBarNeverMovesBack) {
  DownloadProgressTracker t(DownloadMode::video);
  EXPECT_DOUBLE_EQ(t.applyStructured(part("a", 100, 2)).overall, 48);
  EXPECT_DOUBLE_EQ(t.applyStructured(part("b", 50, 2)).overall, 72);
  // The unexpected third key: expected becomes 3, its value (2.5 of 3 = 80)
  // rises above the maximum.
  EXPECT_DOUBLE_EQ(t.applyStructured(part("c", 50, 2)).overall, 80);
  // Back to component a at 10 %: value 3.2, the bar stays.
  auto u = t.applyStructured(part("a", 10, 2));
  EXPECT_TRUE(u.changed);
  EXPECT_DOUBLE_EQ(u.overall, 80);
}

TEST(ProgressTracker, EntriesOfAMultiPartItem) {
  DownloadProgressTracker t(DownloadMode::video, true);
  EXPECT_DOUBLE_EQ(t.applyStructured(part("v", 0.0001, 2, "", "", 2, 3)).overall, 32 + 0.0001 * 0.16);
  EXPECT_DOUBLE_EQ(t.applyStructured(part("v", 100, 2, "", "", 2, 3)).overall, 48);
  EXPECT_DOUBLE_EQ(t.applyStructured(part("a", 100, 2, "", "", 2, 3)).overall, 64);
  // Post-processing reported by the tool waits for the last part.
  auto r = t.advanceReportedPostprocessing(98);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(t.currentPhase(), DownloadPhase::downloading);
  t.applyStructured(part("v", 100, 2, "", "", 3, 3));
  EXPECT_DOUBLE_EQ(t.applyStructured(part("a", 100, 2, "", "", 3, 3)).overall, 96);
  r = t.advanceReportedPostprocessing(98);
  EXPECT_TRUE(r.ok);
  EXPECT_DOUBLE_EQ(r.overall, 98);
  EXPECT_EQ(t.currentPhase(), DownloadPhase::postprocessing);
  // Without the entry layout the entry numbers do not split the bar.
  DownloadProgressTracker single(DownloadMode::video);
  EXPECT_DOUBLE_EQ(single.applyStructured(part("v", 50, 2, "", "", 2, 3)).overall, 24);
}

TEST(ProgressTracker, FallbackLines) {
  DownloadProgressTracker t(DownloadMode::video);
  EXPECT_DOUBLE_EQ(t.applyFallback(95, "d").overall, 45.6);
  // A drop from 95 % to 3 % is the second component.
  EXPECT_DOUBLE_EQ(t.applyFallback(3, "d").overall, 49.44);
  t.applyFallback(100, "d");
  // A third drop stays on the last component.
  EXPECT_DOUBLE_EQ(t.applyFallback(4, "d").overall, 96);
  EXPECT_DOUBLE_EQ(t.applyFallback(50, "d").overall, 96);

  DownloadProgressTracker small(DownloadMode::video);
  small.applyFallback(89, "d");
  EXPECT_DOUBLE_EQ(small.applyFallback(3, "d").overall, 42.72);  // no switch: the bar stays

  DownloadProgressTracker audio(DownloadMode::audio);
  EXPECT_DOUBLE_EQ(audio.applyFallback(50, "d").overall, 48);

  // Once a structured line came, plain lines change nothing.
  DownloadProgressTracker mixed(DownloadMode::video);
  mixed.applyStructured(part("a", 50, 2));
  auto u = mixed.applyFallback(100, "d");
  EXPECT_FALSE(u.changed);
  EXPECT_DOUBLE_EQ(u.overall, 24);
}

TEST(ProgressTracker, PostprocessingAndFinish) {
  DownloadProgressTracker t(DownloadMode::video);
  t.applyStructured(part("a", 50, 2));
  EXPECT_DOUBLE_EQ(t.advancePostprocessing(50), 98);  // clamped to 98..99
  EXPECT_FALSE(t.applyStructured(part("b", 100, 2)).changed);
  EXPECT_FALSE(t.applyFallback(100, "d").changed);
  EXPECT_DOUBLE_EQ(t.advancePostprocessing(120), 99);
  EXPECT_DOUBLE_EQ(t.finish(DownloadPhase::failed, 0), 99);
  EXPECT_EQ(t.currentPhase(), DownloadPhase::failed);
  EXPECT_DOUBLE_EQ(t.advancePostprocessing(99), 99);
  auto r = t.advanceReportedPostprocessing(98);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(t.currentPhase(), DownloadPhase::failed);
  EXPECT_DOUBLE_EQ(t.finish(DownloadPhase::finished, 100), 100);
}

}  // namespace
}  // namespace kavrin
