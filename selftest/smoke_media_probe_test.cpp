/*
 * Checks the probe on two levels: the JSON parser alone with handwritten texts, and the full run
 * against files that ffmpeg has just generated. The fixture gives the second group a temporary
 * media folder and an App that serves as the tool locator. The failure test builds another App
 * with a different search folder, so that a missing tool and a broken file can be told apart by
 * their messages.
 */
#include "selftest/smoke_media_probe.h"

#include <gtest/gtest.h>

#include "core/app.h"
#include "testing/media_generator.h"
#include "testing/test_env.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;

// Each row pairs a JSON text with the complete record expected from it, so a field that should
// stay at its default is checked too. The initialisers follow the member order of SmokeMediaProbe,
// which means that reordering the struct would shift the values.
TEST(SmokeMediaProbe, ReadsStreamsFormatAndTags) {
  struct Case {
    const char* what;
    std::string json;
    SmokeMediaProbe want;
  } cases[] = {
      {"audio with a cover picture has no video",
       R"({"streams":[{"codec_type":"audio","codec_name":"MP3","bit_rate":"128000"},
                      {"codec_type":"video","width":600,"height":600,"avg_frame_rate":"90000/1",
                       "disposition":{"attached_pic":1,"default":0}}],
           "format":{"format_name":" mp3 ","duration":"183.400000","tags":{"track":"2/5"}}})",
       {"mp3", 183.4, false, true, 0, 0, 0, "2/5", "mp3", 128000}},
      {"the tallest stream is the main one",
       R"({"streams":[{"codec_type":"video","width":1280,"height":720,"avg_frame_rate":"50/1"},
                      {"codec_type":"video","width":1920,"height":1080,"avg_frame_rate":"25/1"},
                      {"codec_type":"audio","codec_name":"aac"},{"codec_type":"audio","codec_name":"opus","bit_rate":"9"}],
           "format":{"format_name":"mov,mp4,m4a,3gp,3g2,mj2","duration":"N/A"}})",
       {"mov,mp4,m4a,3gp,3g2,mj2", 0, true, true, 1920, 1080, 25, "", "aac", 0}},
      {"of equal heights the faster one",
       R"({"streams":[{"codec_type":"video","width":1920,"height":1080,"avg_frame_rate":"25/1"},
                      {"codec_type":"video","width":1440,"height":1080,"avg_frame_rate":"50/1"},
                      {"codec_type":"video","width":1000,"height":1080,"avg_frame_rate":"50/1"}],"format":{}})",
       {"", 0, true, false, 1440, 1080, 50, "", "", 0}},
      {"0/0 is a text, so r_frame_rate is not consulted",
       R"({"streams":[{"codec_type":" Video ","width":320,"height":240,"avg_frame_rate":"0/0","r_frame_rate":"25/1"}]})",
       {"", 0, true, false, 320, 240, 0, "", "", 0}},
      {"an empty avg_frame_rate falls through",
       R"({"streams":[{"codec_type":"video","width":320,"height":240,"avg_frame_rate":" ","r_frame_rate":"30000/1001"}]})",
       {"", 0, true, false, 320, 240, 30000.0 / 1001, "", "", 0}},
      {"track only under track_number",
       R"({"streams":[],"format":{"tags":{"track_number":"7"}}})",
       {"", 0, false, false, 0, 0, 0, "7", "", 0}},
      {"track wins over track_number",
       R"({"format":{"tags":{"TRACK_NUMBER":"7","Track":"3/9"}}})",
       {"", 0, false, false, 0, 0, 0, "3/9", "", 0}},
      {"a bit rate that is no whole number",
       R"({"streams":[{"codec_type":"audio","codec_name":"flac","bit_rate":"12.5"}],"format":{"duration":"x"}})",
       {"", 0, false, true, 0, 0, 0, "", "flac", 0}},
  };
  // A row that fails to parse ends the test at once, because the comparisons below dereference the
  // result. A wrong field is just recorded, and the loop goes on.
  for (const auto& c : cases) {
    auto got = parseSmokeMediaProbe(c.json);
    ASSERT_TRUE(got.has_value()) << c.what << ": " << got.error().message();
    EXPECT_EQ(got->FormatName, c.want.FormatName) << c.what;
    EXPECT_DOUBLE_EQ(got->DurationSeconds, c.want.DurationSeconds) << c.what;
    EXPECT_EQ(got->HasVideo, c.want.HasVideo) << c.what;
    EXPECT_EQ(got->HasAudio, c.want.HasAudio) << c.what;
    EXPECT_EQ(got->Width, c.want.Width) << c.what;
    EXPECT_EQ(got->Height, c.want.Height) << c.what;
    EXPECT_DOUBLE_EQ(got->FrameRate, c.want.FrameRate) << c.what;
    EXPECT_EQ(got->Track, c.want.Track) << c.what;
    EXPECT_EQ(got->AudioCodec, c.want.AudioCodec) << c.what;
    EXPECT_EQ(got->AudioBitrate, c.want.AudioBitrate) << c.what;
  }

  // Broken structure or a wrong JSON type is an error, unlike an unreadable number inside a
  // string. A duration of "x" passes above and gives 0, while the bare number 12.5 is refused
  // here.
  for (const char* bad : {"", "{\"streams\":", "[]", R"({"streams":{"codec_type":"audio"}})",
                          R"({"streams":[{"codec_type":"video","height":"1080"}]})", R"({"format":{"duration":12.5}})",
                          R"({"format":{"tags":{"track":3}}})"}) {
    EXPECT_FALSE(parseSmokeMediaProbe(bad).has_value()) << bad;
  }
}

class SmokeMediaProbeToolTest : public ::testing::Test {
 protected:
  // Members are initialised in this order: dir is built from env.root(), so env has to come first.
  // App is declared last and is therefore destroyed before the environment it was created in.
  testing::ScopedTestEnv env;
  fs::path dir = env.root() / "media";
  std::unique_ptr<App> app;
  void SetUp() override {
    fs::create_directories(dir);
    // The variable is settled before the App is constructed, so the App cannot see a value
    // inherited from the shell that started the tests.
    env.set("KAVRIN_ALLOW_PATH_TOOLS", std::nullopt);
    AppTestSeams seams;
    seams.toolSearchDirs = std::vector<fs::path>{testing::toolsDir()};
    app = std::make_unique<App>(seams);
  }
};

// Generates an MP3 with an embedded cover and a short MP4, then compares the measurements with the
// parameters given to ffmpeg. Changing a generator argument therefore means changing the matching
// expectation below.
TEST_F(SmokeMediaProbeToolTest, MeasuresGeneratedFiles) {
  const fs::path cover = dir / "cover.jpg";
  // A single red frame is enough, as the picture just has to become the cover of the MP3.
  testing::runFfmpeg({"-f", "lavfi", "-i", "color=c=red:s=64x64", "-frames:v", "1", cover.string()});
  const fs::path song = dir / "Lied.mp3";
  // Audio is mapped from the first input and the picture from the second. The attached_pic
  // disposition marks that picture as a cover, which is what makes HasVideo false and Height 0
  // below, although the file does contain a video stream.
  testing::runFfmpeg({"-f",
                      "lavfi",
                      "-i",
                      "sine=frequency=440:duration=2",
                      "-i",
                      cover.string(),
                      "-map",
                      "0:a",
                      "-map",
                      "1:v",
                      "-c:a",
                      "libmp3lame",
                      "-b:a",
                      "96k",
                      "-c:v",
                      "mjpeg",
                      "-disposition:v",
                      "attached_pic",
                      "-id3v2_version",
                      "3",
                      "-metadata",
                      "track=2/5",
                      song.string()});
  const fs::path clip = dir / "Clip.mp4";
  // Two synthetic inputs give the clip both a picture and a sound stream, so both flags are tested
  // on one file.
  testing::runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=640x360:rate=25:duration=1", "-f", "lavfi", "-i",
                      "sine=duration=1", "-shortest", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                      "-c:a", "aac", clip.string()});

  // The extra "." segment sends a path through the probe that is not in its shortest form.
  auto audio = probeSmokeMediaFile(*app, (dir / "." / "Lied.mp3").string());
  ASSERT_TRUE(audio.has_value()) << audio.error().message();
  EXPECT_TRUE(audio->HasAudio);
  EXPECT_FALSE(audio->HasVideo);
  EXPECT_EQ(audio->Height, 0);
  EXPECT_EQ(audio->AudioCodec, "mp3");
  // Encoded audio does not hit the requested figures exactly, so the bit rate may differ by 1000
  // and the duration by 0.1 seconds.
  EXPECT_NEAR(audio->AudioBitrate, 96000, 1000);
  EXPECT_NEAR(audio->DurationSeconds, 2, 0.1);
  EXPECT_EQ(audio->Track, "2/5");
  EXPECT_EQ(audio->FormatName, "mp3");

  auto video = probeSmokeMediaFile(*app, clip.string());
  ASSERT_TRUE(video.has_value()) << video.error().message();
  EXPECT_TRUE(video->HasVideo);
  EXPECT_TRUE(video->HasAudio);
  EXPECT_EQ(video->Width, 640);
  EXPECT_EQ(video->Height, 360);
  EXPECT_DOUBLE_EQ(video->FrameRate, 25);
  EXPECT_EQ(video->AudioCodec, "aac");
  // ffprobe reports a list of names for this container family, hence the search instead of a
  // comparison for equality.
  EXPECT_NE(video->FormatName.find("mp4"), std::string::npos);
}

// Covers two different failures: ffprobe runs and rejects the file, and ffprobe is not found at
// all.
TEST_F(SmokeMediaProbeToolTest, FailuresCarryTheirGermanTexts) {
  testing::writeFile(dir / "kaputt.mp4", "this is not media");
  auto broken = probeSmokeMediaFile(*app, (dir / "kaputt.mp4").string());
  ASSERT_FALSE(broken.has_value());
  // The tool's own error line, naming the file: the self-test's report
  // stays on the machine and says which file to look at.
  EXPECT_TRUE(broken.error().message().starts_with("ffprobe fehlgeschlagen: ")) << broken.error().message();
  // This text comes from ffprobe's error output, so finding it shows that the stream is collected
  // along with standard output.
  EXPECT_NE(broken.error().message().find("moov atom not found"), std::string::npos) << broken.error().message();
  EXPECT_NE(broken.error().message().find((dir / "kaputt.mp4").string() + ": Invalid data"), std::string::npos)
      << broken.error().message();

  // A second App searches a folder that the test never creates. The fixture's App stays as it is,
  // so the tool lookup is what differs between the two probes of this file.
  AppTestSeams seams;
  seams.toolSearchDirs = std::vector<fs::path>{env.root() / "no-tools"};
  App bare(seams);
  auto missing = probeSmokeMediaFile(bare, (dir / "kaputt.mp4").string());
  ASSERT_FALSE(missing.has_value());
  // The text is compared in full because no tool ran and there is no output to append.
  EXPECT_EQ(missing.error().message(), "ffprobe wurde nicht gefunden");
}

}  // namespace
}  // namespace kavrin
