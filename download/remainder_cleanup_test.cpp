#include "download/remainder_cleanup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sys/stat.h>

#include "shell/app.h"
#include "shell/bridge.h"
#include "testing/test_env.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;
using Strings = std::vector<std::string>;

// Sets a file's modification time to `age` before now.
void age(const fs::path& p, std::chrono::minutes ago) {
  const auto when = fs::file_time_type::clock::now() - ago;
  fs::last_write_time(p, when);
}

using testing::sortedNames;

// The names that went to the home trash.
Strings trashed(const testing::ScopedTestEnv& env) { return sortedNames(env.root() / "data" / "Trash" / "files"); }

void touch(const fs::path& dir, const Strings& names) {
  for (const auto& n : names) testing::writeFile(dir / n, "x");
}

TEST(JobRemainders, OnlyTheBaseNameExactlyWithTheToolsSuffixes) {
  const JobNameSet names{"Clip"};
  struct Case {
    std::string name;
    bool remainder;
  };
  const std::vector<Case> cases = {
      {"Clip.f137.mp4.part", true},
      {"Clip.f137.mp4.part-Frag12", true},
      {"Clip.f137.mp4.part-Frag12.part", true},
      {"Clip.fhls-1624.mp4.part", true},
      {"Clip.f137.mp4", true},  // one format of a split download, left when the merge did not happen
      {"Clip.mp4.ytdl", true},
      {"Clip.mp4.part", true},
      {"Clip.MP4.PART", true},
      {"Clip.temp.mp4", true},
      {"Clip.part", true},
      {"Clip.mp4.tmp", true},
      {"Clip.jpg", true},
      {"Clip.webp", true},
      {"Clip.mp4", false},  // the finished file
      {"Other.mp4.part", false},
      // Another job's files whose names start the same way.
      {"Clip - Live.mp4.part", false},
      {"Clip - Live.f137.mp4.part", false},
      {"Clip2.mp4.part", false},
      {"Clip (1).mp4.part", false},
      {"Clip - Live.jpg", false},
      // Another file that only differs in letter case is another file here.
      {"clip.JPG", false},
      {"clip.mp4.part", false},
      {"Clip.txt.part", false},
      {"Clip.nfo", false},
      {"  ", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isJobRemainderForBaseName(c.name, names), c.remainder) << c.name;
  EXPECT_FALSE(isJobRemainderForBaseName("Clip.mp4.part", {" "}));
  EXPECT_TRUE(isJobRemainderForBaseName("Clip.f1.mp4.part", {"Other", "Clip.f1"}));
}

TEST(JobRemainders, RecentRemaindersGoToTheTrashAndAnEmptyThumbsFolderGoes) {
  testing::ScopedTestEnv env;
  const fs::path dir = env.root() / "Target";
  fs::create_directories(dir / "_thumbs");
  touch(dir, {"Clip.mp4", "Clip.f137.mp4.part", "Clip.jpg", "Old.mp4.part", "Other.mp4.part"});
  age(dir / "Old.mp4.part", std::chrono::minutes(60));
  fs::create_directories(dir / "Clip.mp4.part");  // a folder is never a remainder
  const JobTimeLimit since = Clock::now() - std::chrono::minutes(30);
  cleanupRecentDownloadRemaindersInternal(dir.string(), since, {"Clip", "Old"});
  EXPECT_EQ(sortedNames(dir), (Strings{"Clip.mp4", "Clip.mp4.part", "Old.mp4.part", "Other.mp4.part"}));
  EXPECT_EQ(trashed(env), (Strings{"Clip.f137.mp4.part", "Clip.jpg"}));
  // Without a limit every remainder of the names counts; a "_thumbs" with
  // content stays.
  testing::writeFile(dir / "_thumbs" / "Clip.jpg", "x");
  cleanupRecentDownloadRemaindersInternal(dir.string(), {}, {"Old"});
  EXPECT_FALSE(fs::exists(dir / "Old.mp4.part"));
  EXPECT_TRUE(fs::exists(dir / "_thumbs" / "Clip.jpg"));
  // Nothing for a blank folder or no names.
  cleanupRecentDownloadRemaindersInternal(" ", {}, {"Other"});
  cleanupRecentDownloadRemaindersInternal(dir.string(), {}, {});
  EXPECT_TRUE(fs::exists(dir / "Other.mp4.part"));
}

TEST(JobRemainders, FinalExtensions) {
  DownloadRequest r;
  r.mode = " Audio ";
  r.audioFormat = "M4A";
  EXPECT_EQ(protectedFinalMediaExtensions(r), (std::set<std::string>{".m4a"}));
  r.audioFormat = "";
  EXPECT_EQ(protectedFinalMediaExtensions(r), (std::set<std::string>{".mp3"}));
  r.audioFormat = "aiff";
  EXPECT_EQ(protectedFinalMediaExtensions(r), std::nullopt);
  r.mode = "video";
  r.videoFormat = "mkv";
  EXPECT_EQ(protectedFinalMediaExtensions(r), (std::set<std::string>{".avi", ".m4v", ".mkv", ".mov", ".mp4", ".webm"}));
  r.videoFormat = ".MP3";
  EXPECT_TRUE(protectedFinalMediaExtensions(r)->contains(".mp3"));
  r.mode = "";
  EXPECT_EQ(protectedFinalMediaExtensions(r), std::nullopt);
}

TEST(JobRemainders, AudioSourceContainerBesideTheJobsAudio) {
  testing::ScopedTestEnv env;
  const fs::path dir = env.root() / "Music";
  fs::create_directories(dir);
  touch(dir, {"Song.webm", "Song.mp3", "Other.webm", "Other.mp3", "Third.webm", "Third.mp3"});
  age(dir / "Other.webm", std::chrono::minutes(120));
  age(dir / "Other.mp3", std::chrono::minutes(120));
  DownloadRequest r;
  r.mode = "audio";
  r.title = "Song";
  const std::string output = "[download] Destination: " + (dir / "Song.webm").string() + "\n";
  const JobTimeLimit since = Clock::now() - std::chrono::minutes(10);

  // A video job never runs this pass.
  DownloadRequest video = r;
  video.mode = "video";
  cleanupRecentAudioSourceContainersForRequest(output, dir.string(), since, {}, video);
  EXPECT_TRUE(trashed(env).empty());

  cleanupRecentAudioSourceContainersForRequest(output, dir.string(), since, {}, r);
  EXPECT_EQ(trashed(env), Strings{"Song.webm"});
  // "Third" is recent but another job's: the output does not name it and
  // this job did not expect it.
  EXPECT_EQ(sortedNames(dir), (Strings{"Other.mp3", "Other.webm", "Song.mp3", "Third.mp3", "Third.webm"}));
  // An expected name of this job counts like one the output named.
  cleanupRecentAudioSourceContainersForRequest("", dir.string(), since, {"Third"}, r);
  EXPECT_EQ(trashed(env), (Strings{"Song.webm", "Third.webm"}));
}

TEST(JobNameRelatedness, KeysVariantsAndRelation) {
  EXPECT_EQ(normalizeJobCompareKey("  Die Ärzte – Lied (Live)!! "), "die ärzte lied live");
  EXPECT_EQ(normalizeJobCompareKey("Straße_7"), "straße 7");
  EXPECT_EQ(normalizeJobCompareKey(" -- "), "");
  EXPECT_EQ(comparableJobNameVariants("Band - Song Title"), (Strings{"Band - Song Title", "Song Title"}));
  EXPECT_TRUE(comparableJobNameVariants("AB - Hit").empty());
  EXPECT_EQ(comparableJobNameVariants("Song - | Band"), Strings{"Song - | Band"});
  EXPECT_EQ(comparableJobNameVariants("Künstler \u2014 Langer Titel"),
            (Strings{"Künstler \u2014 Langer Titel", "Langer Titel"}));
  EXPECT_TRUE(jobBaseLooksRelated("Song Title [abc123-1080p]", "Band - Song Title", {}));
  EXPECT_FALSE(jobBaseLooksRelated("Other", "Band - Song Title", {}));
  // Only variants need 8 bytes: a short base key inside a longer one counts.
  EXPECT_TRUE(jobBaseLooksRelated("ab", "Band - Song Title abx", {}));
  EXPECT_FALSE(jobBaseLooksRelated("zz", "Band - Song Title", {}));
  EXPECT_TRUE(jobBaseLooksRelated("ab", "", {"Xab something long"}));
  EXPECT_TRUE(jobBaseLooksRelated("exact", "", {" EXACT "}));
}

// Two jobs write into one folder; their titles share a prefix. The first
// fails while the second is still downloading: the clean-up takes only the
// failed job's remainders.
TEST(FailedRunCleanup, TwoJobsWithASharedTitlePrefix) {
  testing::ScopedTestEnv env;
  const fs::path dir = env.root() / "Konzerte";
  fs::create_directories(dir);
  const Strings failedJobs = {"Sommerkonzert.f137.mp4.part", "Sommerkonzert.f140.m4a.part-Frag3",
                              "Sommerkonzert.mp4.ytdl", "Sommerkonzert.jpg", "Sommerkonzert.temp.mp4"};
  const Strings runningJobs = {"Sommerkonzert - Zugabe.f137.mp4.part", "Sommerkonzert - Zugabe.mp4.ytdl",
                               "Sommerkonzert - Zugabe.jpg", "Sommerkonzert 2.f137.mp4.part",
                               "Sommerkonzert - Zugabe.f140.m4a"};
  touch(dir, failedJobs);
  touch(dir, runningJobs);
  DownloadRequest failed;
  failed.mode = "video";
  failed.title = "Sommerkonzert";
  const std::string output = "[download] Destination: " + (dir / "Sommerkonzert.f137.mp4").string() + "\n";

  const auto started = std::chrono::steady_clock::now();
  cleanupFailedDownloadRemainders(output, dir.string(), Clock::now() - std::chrono::minutes(2), {"Sommerkonzert"},
                                  failed);
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(750));
  Strings expectedTrash = failedJobs;
  std::sort(expectedTrash.begin(), expectedTrash.end());
  EXPECT_EQ(trashed(env), expectedTrash);
  Strings left = runningJobs;
  std::sort(left.begin(), left.end());
  EXPECT_EQ(sortedNames(dir), left);
}

TEST(FailedRunCleanup, TheTimeWindow) {
  testing::ScopedTestEnv env;
  const fs::path dir = env.root() / "T";
  fs::create_directories(dir);
  touch(dir, {"A.mp4.part", "B.mp4.part", "C.mp4.part"});
  age(dir / "A.mp4.part", std::chrono::minutes(10));
  age(dir / "B.mp4.part", std::chrono::minutes(20));
  age(dir / "C.mp4.part", std::chrono::minutes(35));
  DownloadRequest r;
  r.mode = "video";
  // Started 2 minutes ago: the last 15 minutes count.
  cleanupFailedDownloadRemainders("", dir.string(), Clock::now() - std::chrono::minutes(2), {"A", "B", "C"}, r);
  EXPECT_EQ(sortedNames(dir), (Strings{"B.mp4.part", "C.mp4.part"}));
  // Started 40 minutes ago: the start counts.
  cleanupFailedDownloadRemainders("", dir.string(), Clock::now() - std::chrono::minutes(40), {"A", "B", "C"}, r);
  EXPECT_TRUE(sortedNames(dir).empty());
}

TEST(CleanupIncompleteDownloadsMethod, ChecksTheFolderOnly) {
  testing::ScopedTestEnv env;
  App app;
  testing::writeFile(env.root() / "file.txt", "x");
  touch(env.root(), {"Clip.mp4.part"});
  for (const std::string& folder : {std::string(" "), (env.root() / "missing").string(), (env.root() / "file.txt").string(),
                                   env.root().string()}) {
    auto answer = bridgeTable().call(app, "CleanupIncompleteDownloads", Json::array({folder}));
    ASSERT_TRUE(answer) << folder << ": " << answer.error();
    EXPECT_EQ(*answer, Json(0)) << folder;
  }
  EXPECT_TRUE(fs::exists(env.root() / "Clip.mp4.part"));
}

}  // namespace
}  // namespace kavrin
