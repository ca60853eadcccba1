#include "library/thumbnail_repair.h"

#include <fstream>
#include <set>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "base/debug_log.h"
#include "library/sidecar_thumbnails.h"
#include "core/app.h"
#include "testing/media_generator.h"
#include "testing/scratch_volume.h"
#include "testing/test_env.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::writeFile;

using testing::namesIn;

class ThumbnailRepairTest : public ::testing::Test {
 protected:
  testing::ScopedTestEnv env;
  fs::path lib = fs::canonical(env.root()) / "Lib";

  // Each test's videos lie below a folder of its own, so no failure another
  // test remembered holds one back.
  void SetUp() override { fs::create_directories(lib); }
  void makeVideo(const fs::path& path) {
    fs::create_directories(path.parent_path());
    testing::runFfmpeg({"-f", "lavfi", "-i", "testsrc=duration=2:size=64x48:rate=10", "-c:v", "mpeg4", path.string()});
  }
  LibraryThumbnailRepairOptions realTools() {
    LibraryThumbnailRepairOptions options;
    options.toolResolver = [](std::string_view) -> std::expected<std::string, Error> {
      return (testing::toolsDir() / "ffmpeg").string();
    };
    return options;
  }
};

// The seek to the first second finds no frame in a shorter video and still
// ends well; the attempt without a seek then takes the first frame.
TEST_F(ThumbnailRepairTest, AVideoShorterThanASecondGetsItsThumbnail) {
  fs::create_directories(lib / "Kurz");
  testing::runFfmpeg({"-f", "lavfi", "-i", "testsrc=duration=0.4:size=64x48:rate=10", "-c:v", "mpeg4",
                      (lib / "Kurz" / "Blink.mp4").string()});
  AppTestSeams seams;
  seams.toolSearchDirs = std::vector<fs::path>{testing::toolsDir()};
  App app(seams);
  auto result = RepairMissingLibraryVideoThumbnails(app.libraryLock(), app, lib.string());
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(result->created, 1);
  EXPECT_EQ(result->failed, 0);
  const std::string jpeg = readFile(lib / "Kurz" / "_thumbs" / "Blink.mp4.jpg");
  ASSERT_GT(jpeg.size(), 2u);
  EXPECT_EQ(static_cast<unsigned char>(jpeg[0]), 0xFF);
}

TEST_F(ThumbnailRepairTest, CreatesTheMissingThumbnailThroughTheAppAndLogsASummary) {
  env.set("KAVRIN_DISABLE_DEBUG_LOG", std::nullopt);
  // ffmpeg would read "%d" as a frame-number pattern without "-update 1".
  makeVideo(lib / "Mix%d" / "Clip.mp4");
  writeFile(lib / "Mix%d" / "Song.mp3", "audio is never repaired");
  AppTestSeams seams;
  seams.toolSearchDirs = std::vector<fs::path>{testing::toolsDir()};
  App app(seams);
  auto result = RepairMissingLibraryVideoThumbnails(app.libraryLock(), app, lib.string());
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(result->examined, 1);
  EXPECT_EQ(result->missing, 1);
  EXPECT_EQ(result->created, 1);
  EXPECT_EQ(result->failed, 0);
  EXPECT_FALSE(result->limitReached);
  EXPECT_FALSE(toJson(*result).contains("failureSummary"));
  EXPECT_EQ(namesIn(lib / "Mix%d" / "_thumbs"), std::set<std::string>{"Clip.mp4.jpg"});
  const std::string jpeg = readFile(lib / "Mix%d" / "_thumbs" / "Clip.mp4.jpg");
  ASSERT_GT(jpeg.size(), 2u);
  EXPECT_EQ(static_cast<unsigned char>(jpeg[0]), 0xFF);
  EXPECT_EQ(static_cast<unsigned char>(jpeg[1]), 0xD8);

  // A second run finds it and has nothing to do.
  auto again = RepairMissingLibraryVideoThumbnails(app.libraryLock(), app, lib.string());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->examined, 1);
  EXPECT_EQ(again->missing, 0);

  auto logPath = debugAnalysisLogPath();
  ASSERT_TRUE(logPath);
  const std::string log = readFile(*logPath);
  EXPECT_NE(log.find("library-thumbnail-repair examined=1 missing=1 created=1 failed=0 unsafe=0 deferred=0 "
                     "limit=false error=none reasons="),
            std::string::npos)
      << log;
}

// The reason a thumbnail failed comes from where it failed, never from the
// words of its error: library folders named like reasons change nothing.
TEST_F(ThumbnailRepairTest, ReasonsComeFromTheFailureNotFromItsWords) {
  const struct {
    const char* folder;
    ThumbnailFrameExtractor extractor;
    ThumbnailRepairReason reason;
  } cases[] = {
      {"unsafe_archive",
       [](const CancelToken&, const std::string&, const std::string& video, const std::string&) -> FileResult<> {
         return std::unexpected(plainFileError("ffmpeg konnte " + video + " nicht lesen"));
       },
       ThumbnailRepairReason::ffmpegFailed},
      {"Invalid_Thumbnail_Tests",
       [](const CancelToken&, const std::string&, const std::string& video, const std::string&) -> FileResult<> {
         return std::unexpected(plainFileError("write_failed beim Lesen von " + video));
       },
       ThumbnailRepairReason::ffmpegFailed},
      {"write_failed timeout",
       [](const CancelToken&, const std::string&, const std::string&, const std::string&) -> FileResult<> {
         return {};  // ends well and writes nothing
       },
       ThumbnailRepairReason::invalidOutput},
      {"unsafe_slow",
       [](const CancelToken&, const std::string&, const std::string&, const std::string&) -> FileResult<> {
         return std::unexpected(Error("Zeit abgelaufen", std::make_error_code(std::errc::timed_out)));
       },
       ThumbnailRepairReason::timeout},
  };
  for (const auto& c : cases) {
    const fs::path folder = lib / c.folder;
    writeFile(folder / "Clip.mp4", "a video the extractor is told about");
    auto options = realTools();
    options.frameExtractor = c.extractor;
    auto result = repairMissingLibraryVideoThumbnails(folder.string(), options);
    ASSERT_TRUE(result) << c.folder;
    EXPECT_EQ(result->failureSummary, (std::map<ThumbnailRepairReason, int>{{c.reason, 1}})) << c.folder;
  }
}

// clip.mp4 and clip.mkv beside the picture an older version wrote for
// their title (_thumbs/clip.jpg): both show it, so neither is missing one;
// a third file of another name still gets its own frame.
TEST_F(ThumbnailRepairTest, TwoFilesOfOneNameShareTheOlderPicture) {
  makeVideo(lib / "clip.mp4");
  testing::runFfmpeg(
      {"-f", "lavfi", "-i", "color=c=red:duration=2:size=64x48:rate=10", "-c:v", "mpeg4", (lib / "clip.mkv").string()});
  makeVideo(lib / "other.mp4");
  writeFile(lib / "_thumbs" / "clip.jpg", "older picture");
  auto result = repairMissingLibraryVideoThumbnails(lib.string(), realTools());
  ASSERT_TRUE(result);
  EXPECT_EQ(result->missing, 1);
  EXPECT_EQ(result->created, 1);
  EXPECT_EQ(namesIn(lib / "_thumbs"), (std::set<std::string>{"clip.jpg", "other.mp4.jpg"}));
  for (const char* name : {"clip.mp4", "clip.mkv"}) {
    EXPECT_EQ(findSidecarThumbnail((lib / name).string()), (lib / "_thumbs" / "clip.jpg").string()) << name;
  }
  auto again = repairMissingLibraryVideoThumbnails(lib.string(), realTools());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->missing, 0);
}

// The disk's failures are named as such, never as ffmpeg's: a full drive
// (ffmpeg itself only fails), a read-only drive, and an extractor whose
// failure carries "permission denied"; none is remembered as a failure, so
// the next refresh tries again once the user has mended the drive.
TEST_F(ThumbnailRepairTest, AFullOrReadOnlyDriveIsNamedAndTriedAgain) {
  testing::ScratchVolume drive(fs::canonical(env.root()) / "drive", "8m");
  KAVRIN_SKIP_IF_UNAVAILABLE(drive);
  const fs::path videos = drive.path() / "Videos";
  makeVideo(videos / "Clip.mp4");
  fs::create_directories(videos / "_thumbs");
  {
    // Fills the drive to its last block.
    std::ofstream filler(drive.path() / "filler.bin", std::ios::binary);
    const std::string block(64 * 1024, 'x');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
    }
  }
  auto full = repairMissingLibraryVideoThumbnails(videos.string(), realTools());
  ASSERT_TRUE(full);
  EXPECT_EQ(full->failureSummary, (std::map<ThumbnailRepairReason, int>{{ThumbnailRepairReason::driveFull, 1}}));

  fs::remove(drive.path() / "filler.bin");
  fs::remove(videos / "_thumbs");
  ASSERT_TRUE(drive.remount("8m", /*readOnly=*/true));
  auto readOnly = repairMissingLibraryVideoThumbnails(videos.string(), realTools());
  ASSERT_TRUE(readOnly);
  EXPECT_EQ(readOnly->deferred, 0) << "a full drive is no failure to wait out";
  EXPECT_EQ(readOnly->failureSummary,
            (std::map<ThumbnailRepairReason, int>{{ThumbnailRepairReason::folderNotWritable, 1}}));

  ASSERT_TRUE(drive.remount("8m"));
  auto options = realTools();
  options.frameExtractor = [](const CancelToken&, const std::string&, const std::string& video,
                              const std::string&) -> FileResult<> {
    return std::unexpected(systemFileError("open", video, EACCES));
  };
  auto denied = repairMissingLibraryVideoThumbnails(videos.string(), options);
  ASSERT_TRUE(denied);
  EXPECT_EQ(denied->failureSummary,
            (std::map<ThumbnailRepairReason, int>{{ThumbnailRepairReason::folderNotWritable, 1}}));

  auto mended = repairMissingLibraryVideoThumbnails(videos.string(), realTools());
  ASSERT_TRUE(mended);
  EXPECT_EQ(mended->deferred, 0);
  EXPECT_EQ(mended->created, 1);
}

TEST_F(ThumbnailRepairTest, CountsLimitsFailuresAndDeferrals) {
  for (int i = 0; i < 3; ++i) writeFile(lib / ("V" + std::to_string(i) + ".mp4"), "not really a video");
  writeFile(lib / "Has.mp4", "x");
  writeFile(lib / "Has.png", "beside it");
  auto options = realTools();
  options.maxExtractions = 2;
  auto first = repairMissingLibraryVideoThumbnails(lib.string(), options);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->examined, 4);  // Has.mp4, V0, V1, then V2 stops the walk
  EXPECT_EQ(first->missing, 3);
  EXPECT_EQ(first->failed, 2);
  EXPECT_TRUE(first->limitReached);
  EXPECT_EQ(first->failureSummary, (std::map<ThumbnailRepairReason, int>{{ThumbnailRepairReason::ffmpegFailed, 2}}));
  EXPECT_EQ(libraryThumbnailRepairSummary(*first, false),
            "library-thumbnail-repair examined=4 missing=3 created=0 failed=2 unsafe=0 deferred=0 limit=true "
            "error=none reasons=ffmpeg_failed:2");
  // Only our own temporaries were made, and none is left.
  EXPECT_TRUE(namesIn(lib / "_thumbs").empty());

  auto second = repairMissingLibraryVideoThumbnails(lib.string(), options);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->deferred, 2);
  EXPECT_EQ(second->failed, 1);

  options.toolResolver = [](std::string_view) -> std::expected<std::string, Error> {
    return std::unexpected(Error("ffmpeg fehlt"));
  };
  options.ignoreFailureMemory = true;
  auto missingTool = repairMissingLibraryVideoThumbnails(lib.string(), options);
  ASSERT_TRUE(missingTool);
  EXPECT_EQ(missingTool->failed, 1);
  EXPECT_FALSE(missingTool->limitReached);
  EXPECT_EQ(missingTool->failureSummary,
            (std::map<ThumbnailRepairReason, int>{{ThumbnailRepairReason::componentUnavailable, 1}}));

  auto invalid = repairMissingLibraryVideoThumbnails((lib / "gone").string(), options);
  ASSERT_FALSE(invalid);
  EXPECT_TRUE(invalid.error().second.message().starts_with("Bibliotheksordner ist ungültig: "));
}

TEST_F(ThumbnailRepairTest, ALinkedThumbsFolderIsUnsafeAndNothingIsWritten) {
  fs::create_directories(lib / "Elsewhere");
  writeFile(lib / "A" / "Clip.mp4", "x");
  fs::create_symlink(lib / "Elsewhere", lib / "A" / "_thumbs");
  int extractions = 0;
  auto options = realTools();
  options.frameExtractor = [&](const CancelToken&, const std::string&, const std::string&,
                               const std::string&) -> FileResult<> {
    ++extractions;
    return {};
  };
  auto result = repairMissingLibraryVideoThumbnails(lib.string(), options);
  ASSERT_TRUE(result);
  // The linked folder itself and the video whose thumbnail would land there.
  EXPECT_EQ(result->skippedUnsafe, 2);
  EXPECT_EQ(result->missing, 0);
  EXPECT_EQ(extractions, 0);
  EXPECT_TRUE(namesIn(lib / "Elsewhere").empty());
}

}  // namespace
}  // namespace kavrin
