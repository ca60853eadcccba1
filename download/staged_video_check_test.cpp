#include "download/staged_video_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "base/json.h"
#include "download/final_media.h"
#include "testing/media_generator.h"
#include "testing/process_usage.h"
#include "testing/test_env.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

void makeStagedVideo(const fs::path& p) {
  testing::runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=160x90:rate=25:duration=1", "-c:v", "libx264", "-preset",
                      "ultrafast", p.string()});
}

void makeStagedSound(const fs::path& p) {
  testing::runFfmpeg({"-f", "lavfi", "-i", "sine=duration=1", "-b:a", "32k", p.string()});
}

// ffprobe behind a script that counts its finished runs in `log`.
std::string countingFFprobe(const fs::path& dir, const fs::path& log) {
  const fs::path script = dir / "ffprobe";
  testing::writeFile(script, "#!/bin/sh\n\"" + (testing::toolsDir() / "ffprobe").string() +
                                 "\" \"$@\"\nrc=$?\necho done >> \"" + log.string() + "\"\nexit $rc\n");
  fs::permissions(script, fs::perms::owner_all);
  return script.string();
}

std::size_t finishedProbes(const fs::path& log) {
  if (!fs::exists(log)) return 0;
  const std::string text = testing::readFile(log);
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

bool waitForFinishedProbes(const fs::path& log, std::size_t runs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (finishedProbes(log) < runs) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// The probe started by the tool's line answers for exactly the files it
// probed, unchanged; a file replaced since, a list that names more files,
// a missing line or a disabled check lead to a probe of the files the job
// publishes, so the answer is always the one for what is published. With
// the tool post-processing, ffprobe is started ahead and fed the file: its
// picture answers alone (one run), its "none" is asked of the file again.
TEST(StagedVideoCheck, AnswersForThePublishedFilesWhetherProbedEarlyOrNot) {
  testing::ScopedTestEnv env;
  const fs::path staging = env.root() / "KAVRIN-download-3-1";
  fs::create_directories(staging);
  const std::string manifest = finalMediaManifestPath(staging.string());
  const std::string toolLine = "[info] Writing '%(filepath)j' to: " + manifest;
  const std::string otherLine =
      "[info] Writing '%(filepath)j' to: " + (env.root() / "x" / "final-media.jsonl").string();
  const fs::path sound = staging / "Ton.mp4";
  const fs::path picture = staging / "Bild.mp4";
  const fs::path spare = env.root() / "spare.mp4";
  struct Case {
    const char* name;
    bool enabled;
    std::string line;
    bool soundOnly;          // the named file holds audio alone
    bool replacedByVideo;    // ... and is replaced by a video after the early probe
    bool publishesMore;      // the job publishes a video beside the named file
    bool listAfterLine;      // the tool writes its list only after the line
    bool postprocessing;     // the tool's lines come while it post-processes
    bool video;
    std::size_t probes;
  };
  const std::vector<Case> cases = {
      {"a video, unchanged", true, toolLine, false, false, false, false, false, true, 1},
      {"sound alone, unchanged", true, toolLine, true, false, false, false, false, false, 1},
      {"the list written after the line", true, toolLine, true, false, false, true, false, false, 1},
      {"sound alone, then replaced by a video", true, toolLine, true, true, false, false, false, true, 2},
      {"another file published too", true, toolLine, true, false, true, false, false, true, 3},
      {"the line names another folder's list", true, otherLine, true, false, false, false, false, false, 1},
      {"disabled", false, toolLine, true, false, false, false, false, false, 1},
      {"started ahead: a video", true, toolLine, false, false, false, false, true, true, 1},
      {"started ahead: sound alone", true, toolLine, true, false, false, false, true, false, 2},
      {"started ahead: the list written after the line", true, toolLine, true, false, false, true, true, false, 2},
      {"started ahead: sound alone, then replaced by a video", true, toolLine, true, true, false, false, true, true, 3},
      {"started ahead: another file published too", true, toolLine, true, false, true, false, true, true, 4},
      // The probe started ahead is ended unfed; nothing waits for it.
      {"started ahead: no list named", true, otherLine, true, false, false, false, true, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path log = env.root() / (std::string(c.name) + ".log");
    const std::string probe = countingFFprobe(env.root(), log);
    fs::remove(sound);
    fs::remove(picture);
    if (c.soundOnly) {
      makeStagedSound(sound);
    } else {
      makeStagedVideo(sound);
    }
    Strings staged{sound.string()};
    if (c.publishesMore) {
      makeStagedVideo(picture);
      staged.push_back(picture.string());
    }
    const std::string list = dumpJson(Json(sound.string())) + "\n";
    fs::remove(manifest);
    if (!c.listAfterLine) testing::writeFile(manifest, list);
    bool video = false;
    {
      StagedVideoCheck check(c.enabled, probe, staging.string(), {});
      const DownloadPhase phase = c.postprocessing ? DownloadPhase::postprocessing : DownloadPhase::downloading;
      check.observe("[Merger] Merging formats into \"" + sound.string() + "\"", phase);
      check.observe(c.line, phase);
      // The early probe's runs: the one started ahead, and the file's own
      // where that found no picture.
      const std::size_t early = c.postprocessing ? (c.soundOnly ? 2 : 1) : 1;
      if (c.listAfterLine) {
        // The line comes first; the early probe waits for the list.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        testing::writeFile(manifest, list);
        ASSERT_TRUE(waitForFinishedProbes(log, early)) << "the list written after the line was never probed early";
      }
      if (c.replacedByVideo) {
        ASSERT_TRUE(waitForFinishedProbes(log, early));
        makeStagedVideo(spare);
        fs::rename(spare, sound);
      }
      video = check.anyVideo(staged, {});
    }
    EXPECT_EQ(video, c.video);
    EXPECT_EQ(finishedProbes(log), c.probes);
  }
}

// A probe started ahead that never reads its file (hung) holds up nothing:
// the job's cancel ends the feeding and the probe at once.
TEST(StagedVideoCheck, ACancelEndsAProbeStartedAheadThatDoesNotRead) {
  testing::ScopedTestEnv env;
  const fs::path staging = env.root() / "KAVRIN-download-4-1";
  fs::create_directories(staging);
  // More than the socket holds, so that the feeding waits for the reader.
  const fs::path file = staging / "Film.mkv";
  testing::writeFile(file, std::string(8 * 1024 * 1024, 'x'));
  const std::string manifest = finalMediaManifestPath(staging.string());
  testing::writeFile(manifest, dumpJson(Json(file.string())) + "\n");
  const fs::path script = env.root() / "ffprobe";
  testing::writeFile(script, "#!/bin/sh\nsleep 600\n");
  fs::permissions(script, fs::perms::owner_all);
  const std::string marker = script.string();  // in the shell's command line

  CancelSource job;
  StagedVideoCheck check(true, script.string(), staging.string(), job.token());
  check.observe("[Merger] Merging formats into \"" + file.string() + "\"", DownloadPhase::postprocessing);
  check.observe("[info] Writing '%(filepath)j' to: " + manifest, DownloadPhase::postprocessing);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (testing::processesMentioning(marker).empty()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the probe was never started ahead";
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const auto cancelled = std::chrono::steady_clock::now();
  job.cancel();
  // No answer came: a file the probe could not read counts as video.
  EXPECT_TRUE(check.anyVideo({file.string()}, job.token()));
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled, std::chrono::seconds(2));
  EXPECT_TRUE(testing::processesMentioning(marker).empty());
}

}  // namespace
}  // namespace kavrin
