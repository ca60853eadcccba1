#include "download/progress_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "download/progress_runs.h"
#include "download/progress_tracker.h"
#include "core/app.h"
#include "testing/fake_services.h"
#include "testing/test_env.h"

namespace kavrin {
namespace {

struct Replay {
  std::vector<DownloadProgressEvent> events;
  std::vector<std::string> kept;
  // Index into events at which each structured line's handling ended.
  std::size_t eventsAfterLastStructuredLine = 0;
};

// Feeds lines through the dispatch as a job does, collecting the run's
// events (through the progress sink) and the kept lines.
Replay replayLines(const std::vector<std::string>& lines, DownloadMode mode) {
  App app;
  Replay out;
  std::mutex mu;
  app.downloadRuns().setDownloadProgressSink([&](const DownloadProgressEvent& e) {
    std::lock_guard lock(mu);
    out.events.push_back(e);
  });
  auto emitter = app.downloadRuns().beginDownloadProgressRun(7, "run");
  DownloadProgressTracker tracker(mode);
  for (const auto& line : lines) {
    handleScannedDownloadLine(*emitter, tracker, line, [&](std::string_view kept) { out.kept.emplace_back(kept); });
    if (line.starts_with("KAVRIN_PROGRESS|")) out.eventsAfterLastStructuredLine = out.events.size();
  }
  app.downloadRuns().endDownloadProgressRun(7, emitter);
  return out;
}

std::vector<std::string> fixtureLines(const std::string& name) {
  std::istringstream in(testing::readFile(testing::sourceDir() / "testing/fixtures/download_progress" / name));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The event's phase word, "" for none.
std::string phaseOf(const DownloadProgressEvent& e) { return e.phase ? std::string(wireWord(*e.phase)) : ""; }

std::vector<double> progressValues(const Replay& r, std::string_view phase) {
  std::vector<double> out;
  for (const auto& e : r.events) {
    if (e.progressKnown && phaseOf(e) == phase) out.push_back(e.progress);
  }
  return out;
}

// Recorded runs of the real tool (testing/fixtures/download_progress/record.py):
// their titles, the staging folder's parent and the target folder all hold
// class words ("ffmpeg", "remux", "merger").
TEST(RecordedDownloads, ProgressClimbsMonotonicallyIntoPostprocessing) {
  struct Case {
    std::string fixture;
    DownloadMode mode;
    std::string quality;  // the selected-video marker's label, if any
    std::string firstPostprocessingDetail;
  };
  const std::vector<Case> cases = {
      {"direct.txt", DownloadMode::video, "", "Nachbearbeitung läuft"},
      {"hls.txt", DownloadMode::video, "360p", "Nachbearbeitung läuft"},
      {"dash.txt", DownloadMode::video, "360p", "Nachbearbeitung läuft"},
      {"audio.txt", DownloadMode::audio, "", "Nachbearbeitung läuft"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    const auto lines = fixtureLines(c.fixture);
    ASSERT_GT(lines.size(), 10u);
    const Replay r = replayLines(lines, c.mode);

    // Every known value, across phases, never moves back.
    double last = 0;
    for (const auto& e : r.events) {
      if (!e.progressKnown) continue;
      EXPECT_GE(e.progress, last) << phaseOf(e);
      last = e.progress;
    }
    const auto downloading = progressValues(r, "downloading");
    ASSERT_GE(downloading.size(), 5u);
    EXPECT_DOUBLE_EQ(downloading.back(), 96);

    // No post-processing before the transfer ended, whatever the names hold.
    for (std::size_t i = 0; i < r.eventsAfterLastStructuredLine; ++i) {
      EXPECT_NE(phaseOf(r.events[i]), "postprocessing") << i << " " << r.events[i].detail;
    }
    const auto post = progressValues(r, "postprocessing");
    ASSERT_FALSE(post.empty());
    EXPECT_DOUBLE_EQ(post.front(), 98);
    std::string firstPostDetail;
    for (const auto& e : r.events) {
      if (phaseOf(e) == "postprocessing") {
        firstPostDetail = e.detail;
        break;
      }
    }
    EXPECT_EQ(firstPostDetail, c.firstPostprocessingDetail);
    EXPECT_EQ(phaseOf(r.events.back()), "postprocessing");

    // The destination line announces the file while the tool prepares.
    ASSERT_FALSE(r.events.empty());
    EXPECT_EQ(r.events.front().detail, c.quality.empty() ? "Download vorbereitet" : "");
    std::string quality;
    for (const auto& e : r.events) {
      if (!e.actualVideoQuality.empty()) {
        quality = e.actualVideoQuality;
        EXPECT_EQ(e.historyEntry, "Tatsächliche Videoqualität erkannt: " + quality);
        EXPECT_EQ(phaseOf(e), "preparing");
      }
    }
    EXPECT_EQ(quality, c.quality);

    // Structured and marker lines are not kept for error classification.
    for (const auto& kept : r.kept) {
      EXPECT_EQ(kept.find("KAVRIN_PROGRESS|"), std::string::npos);
      EXPECT_FALSE(kept.starts_with("KAVRIN_SELECTED_VIDEO|3"));
    }
    EXPECT_FALSE(r.kept.empty());
  }
}

TEST(RecordedDownloads, SplitVideoAndAudioClimbThroughBothHalves) {
  // The video part fills the first half, the audio part the second.
  const auto lines = fixtureLines("dash.txt");
  auto audioStart = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.starts_with("[download] Destination:") && line.ends_with(".f1.m4a");
  });
  ASSERT_NE(audioStart, lines.end());
  const Replay video = replayLines({lines.begin(), audioStart}, DownloadMode::video);
  const auto videoValues = progressValues(video, "downloading");
  ASSERT_GE(videoValues.size(), 3u);
  EXPECT_DOUBLE_EQ(videoValues.back(), 48);

  const Replay whole = replayLines(lines, DownloadMode::video);
  const auto values = progressValues(whole, "downloading");
  const auto secondHalf = std::count_if(values.begin() + static_cast<std::ptrdiff_t>(videoValues.size()), values.end(),
                                        [](double v) { return v > 48 && v < 96; });
  EXPECT_GE(secondHalf, 3);
  EXPECT_DOUBLE_EQ(values.back(), 96);
}

TEST(OutputLines, DestinationIsIndeterminateOnlyWhilePreparing) {
  App app;
  std::vector<DownloadProgressEvent> events;
  app.downloadRuns().setDownloadProgressSink([&](const DownloadProgressEvent& e) { events.push_back(e); });
  auto emitter = app.downloadRuns().beginDownloadProgressRun(1, "r");
  DownloadProgressTracker tracker(DownloadMode::video);
  handleDownloadOutputLine(*emitter, tracker, "[download] Destination: /t/a.f1.mp4");
  handleDownloadOutputLine(*emitter, tracker, "[download]  50.0% of 10.00MiB at 1.00MiB/s ETA 00:05");
  handleDownloadOutputLine(*emitter, tracker, "[download] Destination: /t/a.f2.m4a");
  handleDownloadOutputLine(*emitter, tracker, "[download] /t/a.mp4 has already been downloaded");
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(phaseOf(events[0]), "preparing");
  EXPECT_TRUE(events[0].indeterminate);
  EXPECT_EQ(events[0].status, DownloadStatus::loading);
  EXPECT_EQ(events[0].historyEntry, "Zieldatei vorbereitet");
  EXPECT_EQ(events[1].detail, "Ø 1.00 MiB/s · Restzeit 00:05");
  EXPECT_DOUBLE_EQ(events[1].progress, 24);
  EXPECT_EQ(phaseOf(events[2]), "downloading");
  EXPECT_FALSE(events[2].indeterminate);
  EXPECT_EQ(events[2].detail, "Download vorbereitet");
  EXPECT_EQ(phaseOf(events[3]), "postprocessing");
  EXPECT_EQ(events[3].detail, "Datei war bereits vorhanden");
  EXPECT_DOUBLE_EQ(events[3].progress, 98);
}

// The transfer's speed and time left travel as numbers beside the detail
// text, from structured and plain lines alike; the page words them itself.
TEST(OutputLines, SpeedAndTimeLeftTravelAsNumbers) {
  const struct {
    const char* line;
    double speed;
    double eta;
  } cases[] = {
      {"KAVRIN_PROGRESS|id|137|avc1|none|1|1|1|1|downloading|50|200|NA|NA|NA|1536.5|65|NA", 1536.5, 65},
      {"KAVRIN_PROGRESS|id|137|avc1|none|1|1|1|1|downloading|60|200|NA|NA|NA|NA|NA|NA", 0, 0},
      {"[download]  50.0% of 10.00MiB at 2.50MiB/s ETA 01:05", 2.5 * 1024 * 1024, 65},
      {"[download]  50.0% of 10.00MiB at 3.0kB/s ETA 1:02:03", 3000, 3723},
      {"[download]  50.0% of 10.00MiB at Unknown B/s ETA Unknown", 0, 0},
  };
  for (const auto& c : cases) {
    App app;
    std::vector<DownloadProgressEvent> events;
    app.downloadRuns().setDownloadProgressSink([&](const DownloadProgressEvent& e) { events.push_back(e); });
    auto emitter = app.downloadRuns().beginDownloadProgressRun(1, "r");
    DownloadProgressTracker tracker(DownloadMode::video);
    handleDownloadOutputLine(*emitter, tracker, c.line);
    ASSERT_EQ(events.size(), 1u) << c.line;
    EXPECT_DOUBLE_EQ(events[0].speed, c.speed) << c.line;
    EXPECT_DOUBLE_EQ(events[0].eta, c.eta) << c.line;
    const Json json = parseJsonText(toJsonText(events[0]));
    EXPECT_EQ(json.contains("speed"), c.speed > 0) << c.line;
    EXPECT_EQ(json.value("eta", 0.0), c.eta) << c.line;
    EXPECT_EQ(json, toJson(events[0])) << c.line;
  }
}

// A running transfer's progress goes to the page as a passing event keyed
// by its job (the window may hold it for the next); every step that says
// something new goes at once.
TEST(OutputLines, OnlyATransfersProgressIsPassing) {
  testing::RecordingEmitter page;
  DownloadRuns runs(page);
  auto emitter = runs.beginDownloadProgressRun(21, "r");
  DownloadProgressTracker tracker(DownloadMode::video);
  for (const char* line : {
           "[download] Destination: /t/a.f1.mp4",
           "KAVRIN_PROGRESS|id|137|avc1|none|1|1|1|1|downloading|50|200|NA|NA|NA|1536.5|65|NA",
           "[download]  60.0% of 10.00MiB at 1.00MiB/s ETA 00:05",  // after structured lines: nothing new
           "[Merger] Merging formats into \"/t/a.mp4\"",
       }) {
    handleScannedDownloadLine(*emitter, tracker, line, {});
  }
  runs.endDownloadProgressRun(21, emitter);
  const auto sent = page.events();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].passingKey, "");
  EXPECT_EQ(sent[0].payload.value("historyEntry", ""), "Zieldatei vorbereitet");
  EXPECT_EQ(sent[1].passingKey, "download-progress:21");
  EXPECT_EQ(sent[1].payload.value("phase", ""), "downloading");
  EXPECT_EQ(sent[2].passingKey, "");
  EXPECT_EQ(sent[2].payload.value("phase", ""), "postprocessing");

  // Plain progress lines of a run without structured ones pass too.
  testing::RecordingEmitter plainPage;
  DownloadRuns plainRuns(plainPage);
  auto plain = plainRuns.beginDownloadProgressRun(22, "r");
  DownloadProgressTracker plainTracker(DownloadMode::video);
  handleScannedDownloadLine(*plain, plainTracker, "[download]  60.0% of 10.00MiB at 1.00MiB/s ETA 00:05", {});
  plainRuns.endDownloadProgressRun(22, plain);
  ASSERT_EQ(plainPage.events().size(), 1u);
  EXPECT_EQ(plainPage.events()[0].passingKey, "download-progress:22");
}

}  // namespace
}  // namespace kavrin
