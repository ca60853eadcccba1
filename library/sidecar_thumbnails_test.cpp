#include "library/sidecar_thumbnails.h"

#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "library/library_walk.h"
#include "media/file_classification.h"
#include "testing/test_env.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;
using testing::writeFile;

TEST(FileClassification, ByExtensionOfTheLastElement) {
  struct Case {
    const char* path;
    const char* type;
    const char* container;
  } cases[] = {
      {"/m/CLIP.MP4", "Video", "MP4"},
      {"clip.Opus", "Audio", "OPUS"},
      {"/a.b/song.m4a", "Audio", "M4A"},
      {"x.webm", "Video", "WEBM"},
      {"x.flac", "Audio", "FLAC"},
      {"archive.gz", "", ""},
      {"noext", "", ""},
      {"ends.", "", ""},
      {"/dir.mp4/noext", "", ""},
      {"folder.mp4", "Video", "MP4"},
  };
  for (const auto& c : cases) {
    auto got = classifyLibraryFile(c.path);
    EXPECT_EQ(got.typeWord(), c.type) << c.path;
    EXPECT_EQ(got.container, c.container) << c.path;
  }
}

class SidecarTest : public ::testing::Test {
 protected:
  testing::ScopedTestEnv env;
  fs::path dir = env.root() / "media";
  std::string media = (dir / "clip.mp4").string();
  void SetUp() override { writeFile(dir / "clip.mp4", "video"); }
};

TEST_F(SidecarTest, ExtensionOrderWinsOverPlace) {
  writeFile(dir / "_thumbs" / "clip.png", "p");
  writeFile(dir / "clip.jpg", "j");
  EXPECT_EQ(findSidecarThumbnail(media), (dir / "clip.jpg").string());
  writeFile(dir / "_thumbs" / "clip.jpg", "tj");
  EXPECT_EQ(findSidecarThumbnail(media), (dir / "_thumbs" / "clip.jpg").string());
}

TEST_F(SidecarTest, OnlyRegularFilesCount) {
  fs::create_directories(dir / "_thumbs" / "clip.jpg");
  ASSERT_EQ(::mkfifo((dir / "clip.jpg").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((dir / "fifo-target").c_str(), 0600), 0);
  fs::create_symlink(dir / "fifo-target", dir / "_thumbs" / "clip.jpeg");
  EXPECT_EQ(findSidecarThumbnail(media), "");
  writeFile(dir / "real.webp", "w");
  fs::create_symlink(dir / "real.webp", dir / "clip.webp");
  EXPECT_EQ(findSidecarThumbnail(media), (dir / "clip.webp").string());
}

// Paths are compared exactly everywhere, so the thumbnail's path is joined
// cleanly: no "./" before a relative one, no doubled slash.
TEST_F(SidecarTest, ThumbnailPathsAreJoinedCleanly) {
  writeFile(dir / "_thumbs" / "clip.jpg", "t");
  writeFile(dir / "other.png", "o");
  writeFile(dir / "other.mp4", "video");
  const std::string d = dir.string();
  char* previous = ::getcwd(nullptr, 0);
  ASSERT_EQ(::chdir(d.c_str()), 0);
  struct Case {
    std::string media;
    std::string want;
  } cases[] = {
      {"clip.mp4", "_thumbs/clip.jpg"},
      {"./clip.mp4", "_thumbs/clip.jpg"},
      {d + "//clip.mp4", d + "/_thumbs/clip.jpg"},
      {d + "/./x/../clip.mp4", d + "/_thumbs/clip.jpg"},
      {"other.mp4", "other.png"},
      {d + "//other.mp4", d + "/other.png"},
      {d + "/clip.mp4" + std::string("\0", 1), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(findSidecarThumbnail(c.media), c.want) << c.media;
  ASSERT_EQ(::chdir(previous), 0);
  std::free(previous);
}

// A listing's look-up reads each folder and its _thumbs once and answers
// what the look-up by status calls answers: the candidates differ only in
// place and suffix, so one wrong set member would pick another image.
TEST_F(SidecarTest, FinderReadsEachFolderOnceAndAnswersTheSame) {
  const fs::path other = env.root() / "other";
  struct Case {
    fs::path media;
    std::vector<fs::path> images;  // written before the look-ups
    fs::path want;                 // "" for none
  } cases[] = {
      {dir / "a.mp4", {dir / "_thumbs" / "a.webp", dir / "a.png"}, dir / "a.png"},
      {dir / "b.mp4", {dir / "b.jpeg", dir / "_thumbs" / "b.jpg"}, dir / "_thumbs" / "b.jpg"},
      {dir / "c.mp4", {dir / "_thumbs" / "c.JPG", dir / "c.MP4.jpg", dir / "C.jpg"}, ""},
      // A file's own picture (its whole name) wins over the older stem-only
      // name, whatever the extensions' order, beside the media as in _thumbs.
      {dir / "t.mkv", {dir / "_thumbs" / "t.jpg", dir / "_thumbs" / "t.mkv.png"}, dir / "_thumbs" / "t.mkv.png"},
      {dir / "u.mp4", {dir / "_thumbs" / "u.jpg", dir / "u.mp4.webp"}, dir / "u.mp4.webp"},
      // clip.mp4 and clip.mkv (one title in two formats): the stem-only
      // picture an older version wrote shows for each that has none of its
      // own (an upper-case extension shares the stem too).
      {dir / "s.mp4", {dir / "_thumbs" / "s.jpg", dir / "s.png"}, dir / "_thumbs" / "s.jpg"},
      {dir / "s.mkv", {dir / "_thumbs" / "s.mkv.jpg"}, dir / "_thumbs" / "s.mkv.jpg"},
      {dir / "v.mp4", {dir / "_thumbs" / "v.jpg"}, dir / "_thumbs" / "v.jpg"},
      {dir / "v.MKV", {}, dir / "_thumbs" / "v.jpg"},
      {dir / "d.v1.mp4", {dir / "d.jpg", dir / "_thumbs" / "d.v1.webp"}, dir / "_thumbs" / "d.v1.webp"},
      {dir / "e.mp4", {dir / "_thumbs" / "e.jpeg"}, dir / "_thumbs" / "e.jpeg"},
      {other / "a.mp4", {other / "a.webp"}, other / "a.webp"},
      {other / "g.mp4", {}, ""},
  };
  for (const auto& c : cases) {
    writeFile(c.media, "m");
    for (const auto& image : c.images) writeFile(image, "i");
  }
  // A folder named like the first candidate does not count; the next one does.
  fs::create_directories(other / "g.jpg");
  writeFile(other / "g.png", "i");
  for (auto& c : cases) {
    if (c.media == other / "g.mp4") c.want = other / "g.png";
  }
  // No _thumbs at all, and a _thumbs that is a file: the media folder still counts.
  const fs::path lone = env.root() / "lone";
  writeFile(lone / "h.mp4", "m");
  writeFile(lone / "h.jpg", "i");
  writeFile(other / "_thumbs", "not a folder");

  SidecarThumbnailFinder finder;
  for (const auto& c : cases) {
    EXPECT_EQ(finder.find(c.media.string()), c.want.string()) << c.media;
    EXPECT_EQ(findSidecarThumbnail(c.media.string()), c.want.string()) << c.media;
  }
  EXPECT_EQ(finder.find((lone / "h.mp4").string()), (lone / "h.jpg").string());
  EXPECT_EQ(finder.find(""), "");
  // media, media/_thumbs, other, other/_thumbs, lone, lone/_thumbs.
  EXPECT_EQ(finder.directoryReads(), 6u);

  // Given the names a walk read, the same answers with only the "_thumbs"
  // folders read.
  SidecarThumbnailFinder told;
  walkLibraryTree(env.root().string(),
                  LibraryWalkVisitor{{}, {}, [&](const std::string& path, const std::vector<std::string>& names) {
                                       told.knowFolder(path, names);
                                     }});
  for (const auto& c : cases) EXPECT_EQ(told.find(c.media.string()), c.want.string()) << c.media;
  EXPECT_EQ(told.find((lone / "h.mp4").string()), (lone / "h.jpg").string());
  EXPECT_EQ(told.directoryReads(), 3u);
}

TEST(ManagedThumbnailFolder, OnlyFoldersNamedThumbs) {
  EXPECT_EQ(hideManagedThumbnailDirectory("").error().message(), "Vorschaubildordner fehlt");
  for (const char* bad : {".", "/m/thumbs", "/m/_thumbs/x"}) {
    EXPECT_EQ(hideManagedThumbnailDirectory(bad).error().message(), "kein verwalteter _thumbs-Ordner") << bad;
  }
  for (const char* good : {"/m/_thumbs", "/m/_THUMBS/", "_thumbs"}) {
    EXPECT_TRUE(hideManagedThumbnailDirectory(good)) << good;
  }
}

}  // namespace
}  // namespace kavrin
