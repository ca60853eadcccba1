/*
 * Checks the folder inventory from end to end: ffmpeg makes small tagged clips in a test folder,
 * and the answer is compared as JSON or by its error text. The fixture sets up the folder and an
 * App that finds its tools in a given directory. One test goes through the bridge call, the others
 * call readChannelInventory directly with the App as tool locator.
 */
#include "analysis/channel_inventory.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "library/local_media_probe.h"
#include "core/app.h"
#include "core/bridge.h"
#include "testing/bridge_table.h"
#include "testing/test_env.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;

// env_ is declared before app_, so the environment exists before the App is built and is still
// there while the App is destroyed.
class ChannelInventoryFolder : public ::testing::Test {
 protected:
  ChannelInventoryFolder() : app_(seams(testing::toolsDir())) {
    env_.set("KAVRIN_ALLOW_PATH_TOOLS", std::nullopt);
    fs::create_directories(folder());
  }
  // Static because the constructor calls it while the members are still being built; a directory
  // without tools gives an App that cannot find ffprobe.
  static AppTestSeams seams(const fs::path& tools) {
    AppTestSeams s;
    s.toolSearchDirs = std::vector<fs::path>{tools};
    return s;
  }
  fs::path folder() const { return env_.root() / "Kanal"; }

  // A short clip made by ffmpeg with the given encoder options and tags.
  void makeMedia(const std::string& name, std::vector<std::string> options) {
    std::vector<std::string> argv = {(testing::toolsDir() / "ffmpeg").string(), "-v", "error", "-y"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back((folder() / name).string());
    auto run = testing::runCommand(argv);
    ASSERT_EQ(run.exitCode, 0) << name << ": " << run.err;
  }

  testing::ScopedTestEnv env_;
  App app_;
};

// In byte order digits come before capitals and capitals before small letters, so the variants
// must follow as "012 - Lied.mp3", "a clip.mp4", "b clip.mkv". The track goes from 3 to 12 by the
// name prefixes and to 15 by the tag "15/20" of a file that is no variant itself.
TEST_F(ChannelInventoryFolder, ReadsTaggedFilesInNameOrder) {
  const std::vector<std::string> video = {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=0.4"};
  const std::vector<std::string> tone = {"-f", "lavfi", "-i", "sine=frequency=440:duration=0.5"};
  auto with = [](std::vector<std::string> base, std::initializer_list<std::string> more) {
    base.insert(base.end(), more);
    return base;
  };
  // Made in an order that is not the name order.
  makeMedia("b clip.mkv", with(video, {"-c:v", "mpeg4", "-metadata", "comment=https://youtu.be/pL7wZ0rN4sA",
                                       "-metadata", "kavrin_target_quality=720P"}));
  makeMedia("012 - Lied.mp3", with(tone, {"-c:a", "libmp3lame", "-b:a", "192k", "-metadata",
                                          "purl=https://www.youtube.com/watch?v=Yh2dF8kU1cG"}));
  // Without use_metadata_tags the MP4 muxer drops keys it does not know, and the id would be lost.
  makeMedia("a clip.mp4", with(video, {"-c:v", "mpeg4", "-movflags", "use_metadata_tags", "-metadata",
                                       "kavrin_youtube_id=Kx3mQ9vT2bE"}));
  makeMedia("Ohne Kennung.m4a", with(tone, {"-c:a", "aac", "-metadata", "track=15/20"}));
  // 705,600 bit/s is no whole number of kilobits: an id without quality.
  makeMedia("003 - Ohne Qualität.WAV", with(tone, {"-c:a", "pcm_s16le", "-ar", "44100", "-ac", "1", "-metadata",
                                                   "comment=https://youtu.be/Up5comingQ1z"}));
  testing::writeFile(folder() / "Notizen.txt", "nicht probieren");
  // A folder with a media extension: were it entered, the file inside would raise lastTrack to
  // 999.
  fs::create_directories(folder() / "Unterordner.mp4");
  testing::writeFile(folder() / "Unterordner.mp4" / "999 - tief.mp3", "never read");
  // Were the link followed, the id of "a clip.mp4" would appear twice.
  fs::create_symlink(folder() / "a clip.mp4", folder() / "000 - Verweis.mp4");

  auto answer = bridgeTable().call(app_, "ReadChannelInventory", Json::array({folder().string() + "/"}));
  ASSERT_TRUE(answer.has_value()) << answer.error();
  const Json want = Json::parse(R"({"variants":[
      {"id":"Yh2dF8kU1cG","mode":"audio","format":"mp3","quality":"192k"},
      {"id":"Kx3mQ9vT2bE","mode":"video","format":"mp4","quality":"240p"},
      {"id":"pL7wZ0rN4sA","mode":"video","format":"mkv","quality":"720p"}],
    "lastTrack":15})");
  EXPECT_EQ(*answer, want);
}

TEST_F(ChannelInventoryFolder, RefusalsAndEmptyAnswers) {
  struct Case {
    const char* what;
    std::string folder;
    std::string error;  // empty: an empty inventory
  } cases[] = {
      {"empty", "", "Ungültiger Kanal-Zielordner"},
      {"relative", "Kanal", "Ungültiger Kanal-Zielordner"},
      {"blank before the slash", " " + folder().string(), "Ungültiger Kanal-Zielordner"},
      {"does not exist", (folder() / "fehlt").string(), ""},
      {"no media files", folder().string(), ""},
  };
  // Leaves the folder with a file but no media, so the last case tests the extension filter and
  // not just an empty listing.
  testing::writeFile(folder() / "liesmich.txt", "x");
  for (const auto& c : cases) {
    auto got = readChannelInventory(app_, c.folder);
    if (c.error.empty()) {
      ASSERT_TRUE(got.has_value()) << c.what << ": " << got.error().message();
      EXPECT_EQ(toJson(*got), Json::parse(R"({"variants":[],"lastTrack":0})")) << c.what;
    } else {
      ASSERT_FALSE(got.has_value()) << c.what;
      EXPECT_EQ(got.error().message(), c.error) << c.what;
    }
  }

  // Opening a plain file as a directory fails with ENOTDIR, and only ENOENT counts as an empty
  // inventory.
  auto notFolder = readChannelInventory(app_, (folder() / "liesmich.txt").string());
  ASSERT_FALSE(notFolder.has_value());
  EXPECT_NE(notFolder.error().message().find("Not a directory"), std::string::npos) << notFolder.error().message();
}

// Both files are broken, so the name in the message shows that the probing ended at the first one
// in name order.
TEST_F(ChannelInventoryFolder, StopsAtTheFirstUnreadableFileOrWithoutFFprobe) {
  testing::writeFile(folder() / "001 - kaputt.mp4", "kein Video");
  testing::writeFile(folder() / "002 - auch kaputt.mp4", "kein Video");
  auto broken = readChannelInventory(app_, folder().string());
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().message(), "001 - kaputt.mp4: process_failed");

  // The media files must still be there: in a folder without any, ffprobe would not be looked for
  // and the call would succeed.
  App bare(seams(env_.root() / "no-tools"));
  auto noTool = readChannelInventory(bare, folder().string());
  ASSERT_FALSE(noTool.has_value());
  EXPECT_TRUE(noTool.error().message().starts_with("ffprobe: ")) << noTool.error().message();
}

}  // namespace
}  // namespace kavrin
