/*
 * Checks the steps that give finished downloads their pictures, using real files on disk, a real
 * ffmpeg and a local HTTP server, with yt-dlp replaced by a fake. A typical test lays out media
 * files below the environment's root, runs a step and compares the returned count with the names
 * or bytes found in "_thumbs". A stored picture keeps the media file's full name and adds the
 * image extension, so Clip.mp4 gets Clip.mp4.jpg. Calls within a test build on each other: what
 * one stores or moves changes what the next finds, so their order matters.
 */
#include "download/job_thumbnails.h"

#include "download/frame_prefetch.h"
#include "download/progress_events.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include "base/tools.h"
#include "core/app.h"
#include "testing/fake_ytdlp.h"
#include "testing/media_generator.h"
#include "testing/media_server.h"
#include "testing/test_env.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;
using Strings = std::vector<std::string>;

using testing::sortedNames;

// A small JPEG made by the real ffmpeg.
std::string jpegBytes(const fs::path& scratch) {
  // The file stays behind in the scratch folder; the fixture passes the environment's root, so it
  // lands neither in the served "www" nor in a media folder under test.
  const fs::path p = scratch / "red.jpg";
  testing::runFfmpeg({"-f", "lavfi", "-i", "color=red:s=32x32", "-frames:v", "1", p.string()});
  return testing::readFile(p);
}

// The duration is text pasted into the filter expression. At 25 frames a second "2" gives about 50
// frames, including one at 1 s, while "0.5" ends before that point and forces the first-frame
// attempt.
void makeVideo(const fs::path& p, const std::string& duration) {
  fs::create_directories(p.parent_path());
  testing::runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=160x90:rate=25:duration=" + duration, "-c:v", "libx264",
                      "-preset", "ultrafast", p.string()});
}

// The file holds a tone and no picture stream, so looking for an embedded cover finds nothing.
void makeAudio(const fs::path& p) {
  fs::create_directories(p.parent_path());
  testing::runFfmpeg({"-f", "lavfi", "-i", "sine=duration=1", "-b:a", "32k", p.string()});
}

// The App also serves as the ToolLocator of repairMissingJobThumbnails, so that call finds the
// same ffmpeg as toolExecutable.
App appWithRealTools() {
  AppTestSeams seams;
  seams.toolSearchDirs = std::vector<fs::path>{testing::toolsDir()};
  return App(std::move(seams));
}

TEST(JobThumbnails, ThumbnailAddressAndImageBytes) {
  DownloadRequest r;
  mediaProbePayload p;
  // An unusable request address does not end the search: it is passed over for the payload's,
  // which comes back without its surrounding spaces.
  r.thumbnail = "ftp://h/t.jpg";
  p.thumbnail = " https://img.example.org/t.jpg ";
  EXPECT_EQ(downloadThumbnailURL(r, p), "https://img.example.org/t.jpg");
  // The scheme is recognised in capitals too, and the address is returned with its spelling
  // unchanged.
  r.thumbnail = "HTTPS://img.example.org/own.jpg";
  EXPECT_EQ(downloadThumbnailURL(r, p), "HTTPS://img.example.org/own.jpg");
  r.thumbnail = " ";
  p.thumbnail = "";
  EXPECT_EQ(downloadThumbnailURL(r, p), "");

  const std::string jpeg = "\xFF\xD8\xFF\xE0 rest";
  const std::string png = "\x89PNG\r\n\x1a\n rest";
  // The length 4 is needed because the size field contains NUL bytes; without it the string would
  // stop after one byte and "WEBP" would start at offset 5 instead of 8.
  const std::string webp = std::string("RIFF") + std::string("\x10\0\0\0", 4) + "WEBPVP8 ";
  EXPECT_EQ(thumbnailExtensionFromResponse("image/jpeg; charset=binary", jpeg), ".jpg");
  EXPECT_EQ(thumbnailExtensionFromResponse("application/octet-stream", png), ".png");
  EXPECT_EQ(thumbnailExtensionFromResponse("image/webp", webp), ".webp");
  EXPECT_EQ(thumbnailExtensionFromResponse("image/jpeg", png), ".png");  // the bytes decide
  // An error page sent as an image, or unknown bytes, are no thumbnail.
  EXPECT_EQ(thumbnailExtensionFromResponse("image/jpeg", "<html><body>404</body></html>"), "");
  // A GIF is a real image, but only JPEG, PNG and WebP are accepted.
  EXPECT_EQ(thumbnailExtensionFromResponse("", "GIF89a..."), "");
  // Two bytes of a JPEG start are too few to decide on; the sample above has the third.
  EXPECT_EQ(thumbnailExtensionFromResponse("image/jpeg", "\xFF\xD8"), "");
}

TEST(JobThumbnails, ARefetchWithAFailingOrMissingToolFetchesNothing) {
  testing::ScopedTestEnv env;
  testing::FakeYtDlp fake(env.root() / "tools");
  fake.setRules(Json::array({testing::fakeRule({"--skip-download"}, "", {}, 1)}));
  const std::string ytdlp = (env.root() / "tools" / "yt-dlp").string();
  EXPECT_FALSE(refetchSourceThumbnail(ytdlp, "https://example.org/v", "/x/%(title)s.%(ext)s", "", {}, {}));
  EXPECT_FALSE(refetchSourceThumbnail("", "https://example.org/v", "/x", "", {}, {}));
}

TEST(JobThumbnails, ALoneThumbnailOfTheOutputJoinsTheOneFileWithout) {
  testing::ScopedTestEnv env;
  const fs::path dir = env.root() / "Media";
  fs::create_directories(dir);
  // Placeholder bytes are enough here, since files are matched by name and extension and the
  // picture is moved without its content being checked.
  testing::writeFile(dir / "Clip.mp4", "v");
  testing::writeFile(dir / "Other Name.webp", "img");
  const std::string media = fs::canonical(dir / "Clip.mp4").string();
  const std::string output = "[info] Writing video thumbnail 1 to: " + (dir / "Other Name.webp").string() + "\n";
  // The image lies in the folder, but an output that does not name it gives no candidate, and
  // having none is not ambiguous.
  auto none = reconcileJobThumbnailToFinalMedia("", dir.string(), {}, {media});
  EXPECT_EQ(none.published, 0);
  EXPECT_FALSE(none.ambiguous);

  // This must run before the successful call, which moves the first image away. Second.jpg then
  // stays in the folder without disturbing that call, because candidates come from the output and
  // not from a folder listing.
  testing::writeFile(dir / "Second.jpg", "img");
  const std::string two = output + "[info] Writing thumbnail to: " + (dir / "Second.jpg").string() + "\n";
  auto ambiguous = reconcileJobThumbnailToFinalMedia(two, dir.string(), {}, {media});
  EXPECT_EQ(ambiguous.published, 0);
  EXPECT_TRUE(ambiguous.ambiguous);

  auto done = reconcileJobThumbnailToFinalMedia(output, dir.string(), {}, {media});
  EXPECT_EQ(done.published, 1);
  // The name comes from the media file and the extension from the image, which is moved, not
  // copied.
  EXPECT_EQ(testing::readFile(dir / "_thumbs" / "Clip.mp4.webp"), "img");
  EXPECT_FALSE(fs::exists(dir / "Other Name.webp"));
}

// Serves a real JPEG and an HTML page named like one, and keeps the JPEG's bytes so that stored
// pictures can be compared in full.
class ThumbnailServer : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(env.root() / "www");
    image = jpegBytes(env.root());
    testing::writeFile(env.root() / "www" / "cover.jpg", image);
    testing::writeFile(env.root() / "www" / "error.jpg", "<!DOCTYPE html><html><body>Not found</body></html>");
    server = std::make_unique<testing::LocalMediaServer>(env.root() / "www", env.root() / "server");
  }
  // Counts over the server's whole life and compares complete targets, so a later assertion
  // includes the requests of earlier calls.
  std::size_t requestsFor(const std::string& path) const {
    auto targets = server->requestTargets();
    return static_cast<std::size_t>(std::count(targets.begin(), targets.end(), path));
  }
  // Members are destroyed in reverse order, so the server goes before the environment whose
  // folders it uses.
  testing::ScopedTestEnv env;
  std::string image;
  std::unique_ptr<testing::LocalMediaServer> server;
};

TEST_F(ThumbnailServer, OneFetchServesEveryNameLackingAThumbnail) {
  const fs::path dir = env.root() / "Media";
  fs::create_directories(dir);
  // A and B lack a picture, C has one beside it, and NoMedia has no file at all, hence the count
  // of 2.
  for (const char* n : {"A.mp3", "B.mp4", "C.mp4", "C.jpg"}) testing::writeFile(dir / n, "x");
  EXPECT_EQ(countMissingJobThumbnails(dir.string(), {"A", "B", "C", "NoMedia"}), 2);
  EXPECT_EQ(ensureMissingThumbnailsFromURL(dir.string(), {"A", "B", "C", "NoMedia"}, server->url("/cover.jpg"), {}), 2);
  EXPECT_EQ(requestsFor("/cover.jpg"), 1u);
  EXPECT_EQ(testing::readFile(dir / "_thumbs" / "A.mp3.jpg"), image);
  EXPECT_EQ(testing::readFile(dir / "_thumbs" / "B.mp4.jpg"), image);
  EXPECT_EQ(countMissingJobThumbnails(dir.string(), {"A", "B", "C"}), 0);
  // Nothing lacks a thumbnail: no request at all.
  EXPECT_EQ(ensureMissingThumbnailsFromURL(dir.string(), {"A", "B"}, server->url("/cover.jpg"), {}), 0);
  // Still 1 in total, so the second call added no request.
  EXPECT_EQ(requestsFor("/cover.jpg"), 1u);
}

TEST_F(ThumbnailServer, AFailedOrNonImageFetchWritesNothingAndFfmpegStillHelps) {
  const fs::path dir = env.root() / "Media";
  makeVideo(dir / "Clip.mp4", "2");
  EXPECT_EQ(ensureMissingThumbnailsFromURL(dir.string(), {"Clip"}, server->url("/missing.jpg"), {}), 0);
  // The step above only reports 0, so the address is fetched directly to see the reason.
  auto status = fetchThumbnailData(server->url("/missing.jpg"), {});
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message(), "thumbnail HTTP status 404");
  // An HTML error page served as ".jpg" is no thumbnail: it is not written,
  // so the frame extraction still runs for the file.
  EXPECT_EQ(ensureMissingThumbnailsFromURL(dir.string(), {"Clip"}, server->url("/error.jpg"), {}), 0);
  EXPECT_EQ(fetchThumbnailData(server->url("/error.jpg"), {}).error().message(), "thumbnail data is not an image");
  EXPECT_FALSE(fs::exists(dir / "_thumbs" / "Clip.mp4.jpg"));
  App app = appWithRealTools();
  EXPECT_EQ(repairMissingJobThumbnails(app, dir.string(), {"Clip"}, {}), 1);
  // Only the JPEG start is compared, as the frame is newly encoded and has no expected bytes.
  EXPECT_EQ(testing::readFile(dir / "_thumbs" / "Clip.mp4.jpg").substr(0, 2), "\xFF\xD8");
  EXPECT_EQ(fetchThumbnailData("ftp://127.0.0.1/x.jpg", {}).error().message(), "thumbnail URL is not HTTP");
}

// The frame taken while the tool post-processes: only when the tool said it
// found no thumbnail, named a file in the job's own folder and moved on to
// post-processing; the frame goes with the prefetch.
TEST(JobThumbnails, AFrameIsPrefetchedOnlyForAFileOfTheJobWithoutThumbnail) {
  testing::ScopedTestEnv env;
  App app = appWithRealTools();
  auto ffmpeg = app.toolExecutable("ffmpeg");
  ASSERT_TRUE(ffmpeg) << ffmpeg.error().message();
  const fs::path staging = env.root() / "KAVRIN-download-7-1";
  makeVideo(staging / "Clip.mp4", "2");
  makeVideo(env.root() / "Elsewhere.mp4", "2");
  const std::string none = "[info] There are no video thumbnails to download";
  const std::string own = "[download] Destination: " + (staging / "Clip.mp4").string();
  const std::string outside = "[download] Destination: " + (env.root() / "Elsewhere.mp4").string();
  const std::string post = "[VideoRemuxer] Remuxing video from mp4 to mkv";
  struct Case {
    const char* name;
    bool enabled;
    Strings lines;
    // Given to observe with each line of the case, not just the last.
    DownloadPhase lastPhase;
    bool frame;
  };
  // The refusals each take one condition away from the first case; the last does so by dropping
  // the post-processing line together with its phase.
  const std::vector<Case> cases = {
      {"all said", true, {none, own, post}, DownloadPhase::postprocessing, true},
      {"disabled", false, {none, own, post}, DownloadPhase::postprocessing, false},
      {"the source has a thumbnail", true, {own, post}, DownloadPhase::postprocessing, false},
      {"a file outside the job's folder", true, {none, outside, post}, DownloadPhase::postprocessing, false},
      {"still downloading", true, {none, own}, DownloadPhase::downloading, false},
  };
  for (const auto& c : cases) {
    std::string frame;
    {
      // The inner block ends the prefetch's life before the check that its file is gone; the path
      // is declared outside so that it survives.
      FramePrefetch prefetch(c.enabled, *ffmpeg, staging.string(), {});
      for (const auto& line : c.lines) prefetch.observe(line, c.lastPhase);
      frame = prefetch.frame();
      EXPECT_EQ(!frame.empty(), c.frame) << c.name;
      if (!frame.empty()) {
        EXPECT_EQ(fs::path(frame).parent_path(), staging) << c.name;
        EXPECT_TRUE(testing::readFile(frame).starts_with("\xFF\xD8")) << c.name;
      }
    }
    if (!frame.empty()) {
      EXPECT_FALSE(fs::exists(frame)) << c.name;
    }
  }
  // After all cases only the video remains, so no run left a frame or a partial file behind.
  EXPECT_EQ(sortedNames(staging), Strings{"Clip.mp4"});
}

TEST(JobThumbnails, FfmpegFramesCoversAndLiteralFolderNames) {
  testing::ScopedTestEnv env;
  App app = appWithRealTools();
  auto ffmpeg = app.toolExecutable("ffmpeg");
  ASSERT_TRUE(ffmpeg) << ffmpeg.error().message();

  // A folder whose name ffmpeg would read as a frame-number pattern.
  const fs::path mix = env.root() / "Mix%d";
  makeVideo(mix / "Clip.mp4", "2");
  EXPECT_TRUE(createFallbackThumbnail(*ffmpeg, (mix / "Clip.mp4").string(), "video", {}));
  EXPECT_EQ(sortedNames(mix / "_thumbs"), Strings{"Clip.mp4.jpg"});
  // ffmpeg numbers images from 1, so an expanded "%d" would have pointed at this folder.
  EXPECT_FALSE(fs::exists(env.root() / "Mix1"));
  // Never over an existing thumbnail.
  EXPECT_FALSE(createFallbackThumbnail(*ffmpeg, (mix / "Clip.mp4").string(), "video", {}));

  // Shorter than a second: the frame at 1 s does not exist, the first
  // frame is taken instead.
  const fs::path shortDir = env.root() / "Short";
  makeVideo(shortDir / "Blink.mp4", "0.5");
  EXPECT_TRUE(createFallbackThumbnail(*ffmpeg, (shortDir / "Blink.mp4").string(), "video", {}));
  EXPECT_TRUE(fs::exists(shortDir / "_thumbs" / "Blink.mp4.jpg"));

  // An audio file without embedded cover gets nothing; nothing is left behind.
  const fs::path audio = env.root() / "Audio";
  makeAudio(audio / "Song.mp3");
  EXPECT_FALSE(createFallbackThumbnail(*ffmpeg, (audio / "Song.mp3").string(), "audio", {}));
  EXPECT_EQ(sortedNames(audio / "_thumbs"), Strings{});
  // A kind other than audio or video ends in false as well.
  EXPECT_FALSE(createFallbackThumbnail(*ffmpeg, (audio / "Song.mp3").string(), "other", {}));

  for (const auto& attempt : fallbackThumbnailAttempts("VIDEO", "/m/a.mp4", "/t/out.jpg")) {
    // The unsigned index size() - 3 below would wrap around for a shorter list.
    ASSERT_GE(attempt.size(), 3u);
    EXPECT_EQ(attempt.back(), "/t/out.jpg");
    // ffmpeg applies output options to the next file named, so "-update 1" has to stand before the
    // output; it makes ffmpeg write one image under the literal name.
    EXPECT_EQ(attempt[attempt.size() - 3], "-update");
    EXPECT_EQ(attempt[attempt.size() - 2], "1");
  }
}

}  // namespace
}  // namespace kavrin
