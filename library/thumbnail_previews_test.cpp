#include "library/thumbnail_previews.h"

#include <gtest/gtest.h>

#include "base/run_tool.h"
#include "testing/media_generator.h"
#include "testing/test_env.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::writeFile;

// The width and height of a JPEG preview's picture, as ffprobe reads it.
std::string pictureSize(const fs::path& scratch, const ThumbnailPreview& preview) {
  if (preview.contentType != "image/jpeg") return "no JPEG";
  writeFile(scratch, preview.bytes);
  CancelSource limit(std::chrono::seconds(20));
  auto ran =
      runTool({.program = (testing::toolsDir() / "ffprobe").string(),
               .args = {"-v", "error", "-show_entries", "stream=width,height", "-of", "csv=p=0", scratch.string()},
               .token = limit.token()});
  return ran ? ran->out.substr(0, ran->out.find('\n')) : "unreadable";
}

// One run makes the previews of a group of pictures, whatever their kind
// and name; a picture it cannot read costs only that picture's preview; a
// small picture goes as it is.
TEST(ThumbnailPreviews, AGroupOfPicturesInOneRun) {
  testing::ScopedTestEnv env;
  const fs::path dir = env.root() / "pictures";
  fs::create_directories(dir);
  auto make = [&](const std::string& source, const std::string& name) {
    testing::runFfmpeg(
        {"-f", "lavfi", "-i", source, "-frames:v", "1", "-vf", "noise=alls=20", "-q:v", "2", (dir / name).string()});
    return (dir / name).string();
  };
  const std::string wide = make("testsrc2=size=1280x720", "wide.jpg");
  const std::string tall = make("testsrc2=size=400x1200", "tall.png");
  const std::string webp = (dir / "picture.webp").string();
  testing::runFfmpeg(
      {"-f", "lavfi", "-i", "testsrc2=size=640x480", "-frames:v", "1", "-c:v", "libwebp", "-lossless", "1", webp});
  ASSERT_GT(fs::file_size(webp), static_cast<std::uintmax_t>(kThumbnailAsIsBytes));
  const std::string percent = dir / "100% echt %d.jpg";
  fs::copy_file(wide, percent);
  const std::string jpegNamedPng = dir / "really-a-jpeg.png";
  fs::copy_file(wide, jpegNamedPng);
  const std::string broken = dir / "broken.jpg";
  writeFile(broken, std::string(20000, 'x'));
  const std::string small = make("color=c=red:s=32x32", "small.jpg");
  ASSERT_LE(fs::file_size(small), static_cast<std::uintmax_t>(kThumbnailAsIsBytes));

  struct Case {
    std::string path;
    std::string size;  // of the preview; "" for none, "as is" for the file's own bytes
  };
  const std::vector<Case> cases = {
      {wide, "240,135"},
      {tall, "45,135"},
      {broken, ""},
      {webp, "180,135"},
      {percent, "240,135"},
      {jpegNamedPng, "240,135"},
      {small, "as is"},
      {(dir / "missing.jpg").string(), ""},
      {"", ""},
  };
  std::vector<std::string> paths;
  for (const Case& c : cases) paths.push_back(c.path);
  const std::string ffmpeg = (testing::toolsDir() / "ffmpeg").string();
  const std::vector<ThumbnailPreview> got = thumbnailPreviews(ffmpeg, paths, CancelToken());
  ASSERT_EQ(got.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.path);
    if (c.size.empty()) {
      EXPECT_EQ(got[i], ThumbnailPreview{});
    } else if (c.size == "as is") {
      EXPECT_EQ(got[i], (ThumbnailPreview{"image/jpeg", readFile(c.path)}));
    } else {
      EXPECT_LE(got[i].bytes.size(), kMaxThumbnailPreviewBytes);
      EXPECT_EQ(pictureSize(env.root() / "preview.jpg", got[i]), c.size);
    }
  }
  // The full pictures stay as they were; no temporary folder stays behind.
  EXPECT_EQ(readFile(percent), readFile(wide));
  for (const auto& entry : fs::directory_iterator(env.tmp())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("KAVRIN-previews-")) << entry.path();
  }
  // Without ffmpeg only what goes as it is is answered.
  EXPECT_EQ(thumbnailPreviews("", {wide, small}, CancelToken()),
            (std::vector<ThumbnailPreview>{{}, {"image/jpeg", readFile(small)}}));
}

}  // namespace
}  // namespace kavrin
