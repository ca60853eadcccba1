/*
 * Checks the local media probe with canned runs first and real processes after. A resolver gives
 * the tool's path and a runner gives its output or error, so the table tests can swap both for
 * lambdas and feed chosen JSON without starting anything. The fixture tests then run ffprobe, or a
 * shell script in its place, through runLocalMediaProbe or an App. A result carries its failure
 * code beside the info that could still be filled in, so failed probes are checked for provider
 * and quality too.
 */
#include "library/local_media_probe.h"

#include <chrono>

#include <gtest/gtest.h>

#include "core/app.h"
#include "testing/test_env.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;

// Captures the path by value, so the resolver does not depend on the argument's lifetime. The
// requested tool name is ignored and the path is not looked at, so a blank one also counts as a
// successful lookup here.
LocalMediaToolResolver fixedTool(std::string path) {
  return [path](std::string_view) -> std::expected<std::string, Error> { return path; };
}

// What a fake run gives: its output, or its failure's text and whether its
// time limit ended it.
struct FakeRun {
  std::string output;
  // When set, the run fails with this text and the output is dropped.
  std::optional<std::string> error;
  // Read only when an error is set; it then gives the error the kind ErrorKind::timedOut.
  bool timedOut = false;
};

// A runner that answers with fixed output and records the arguments.
struct FakeRunner {
  FakeRun answer;
  std::vector<std::string> args;
  // The lambda keeps a pointer to this object, so the FakeRunner must stay alive and in place for
  // as long as the runner may be called.
  LocalMediaProbeRunner runner() {
    return [this](const CancelToken&, const std::string&,
                  const std::vector<std::string>& a) -> std::expected<ToolOutput, Error> {
      args = a;
      if (answer.error) {
        return std::unexpected(answer.timedOut ? Error(*answer.error, ErrorKind::timedOut) : Error(*answer.error));
      }
      return ToolOutput{answer.output, {}};
    };
  }
};

// The fake ends with this call and its recorded arguments with it; a test that looks at them needs
// a FakeRunner of its own.
localMediaProbeResult probeWith(const std::string& path, const std::string& output,
                                std::optional<std::string> error = std::nullopt) {
  FakeRunner fake{{output, std::move(error), false}, {}};
  return probeLocalMediaFileResultWith(path, fixedTool("/bin/ffprobe"), fake.runner(), std::chrono::seconds(5));
}

// An error of the run outweighs its output: the non-zero exit row prints a valid audio stream and
// still expects kProbeProcessFailed. JSON that parses but has the wrong shape, such as a width
// given as text, gets the same code as text that is no JSON.
TEST(LocalMediaProbe, FailureCodes) {
  // A video stream marked attached_pic is a picture embedded in the file. It does not count as
  // media by itself, so this text expects kProbeNoMediaStream in spite of its 600 by 600 size.
  const std::string coverOnly =
      R"({"streams":[{"codec_type":"video","width":600,"height":600,"disposition":{"attached_pic":1}}],"format":{}})";
  struct Case {
    const char* what;
    std::string output;
    std::optional<std::string> error;
    bool timedOut;
    std::string_view want;
  } cases[] = {
      {"deadline", "", "signal: killed", true, kProbeTimeout},
      {"non-zero exit after printing JSON", R"({"streams":[{"codec_type":"audio"}]})", "exit status 1", false,
       kProbeProcessFailed},
      {"nothing printed", " \n\t", std::nullopt, false, kProbeEmptyOutput},
      {"not JSON", "{\"streams\":", std::nullopt, false, kProbeInvalidJSON},
      {"wrong shape", R"({"streams":{"codec_type":"audio"}})", std::nullopt, false, kProbeInvalidJSON},
      {"wrong field type", R"({"streams":[{"codec_type":"video","width":"320"}]})", std::nullopt, false,
       kProbeInvalidJSON},
      {"cover art only", coverOnly, std::nullopt, false, kProbeNoMediaStream},
      {"no streams", R"({"format":{"duration":"3.0"}})", std::nullopt, false, kProbeNoMediaStream},
  };
  for (const auto& c : cases) {
    FakeRunner fake{{c.output, c.error, c.timedOut}, {}};
    auto got = probeLocalMediaFileResultWith("/m/Clip 720p.mp4", fixedTool("/bin/ffprobe"), fake.runner(),
                                             std::chrono::seconds(5));
    EXPECT_EQ(got.Failure, c.want) << c.what;
    EXPECT_EQ(got.Info.Provider, "local") << c.what;
    // The 720p can only come from the file name, as no row measures such a height.
    EXPECT_EQ(got.Info.Quality, "720p") << c.what;
    // Stays 0 even for the row without streams, whose format states a duration of 3.0.
    EXPECT_EQ(got.Info.DurationSeconds, 0) << c.what;
  }

  // Two ways of having no tool: a lookup that fails, and one that succeeds with nothing but
  // blanks. Both must be reported before the runner is called.
  for (auto resolver : {LocalMediaToolResolver([](std::string_view) -> std::expected<std::string, Error> {
                          return std::unexpected(Error("executable file not found in $PATH"));
                        }),
                        fixedTool("   ")}) {
    bool ran = false;
    auto got = probeLocalMediaFileResultWith(
        "/m/a.mp3", resolver,
        [&](const CancelToken&, const std::string&,
            const std::vector<std::string>&) -> std::expected<ToolOutput, Error> {
          ran = true;
          return ToolOutput{};
        },
        std::chrono::seconds(5));
    EXPECT_EQ(got.Failure, kProbeToolUnavailable);
    EXPECT_FALSE(ran);
  }
}

// The path has to arrive as the last argument exactly as given, here with a leading dash and a
// blank that must not split it.
TEST(LocalMediaProbe, ArgumentsAreExactlySeven) {
  FakeRunner fake{{R"({"streams":[{"codec_type":"audio"}]})", std::nullopt, false}, {}};
  probeLocalMediaFileResultWith("-weird name.mp3", fixedTool("/bin/ffprobe"), fake.runner(), std::chrono::seconds(5));
  // Ends the test on a wrong count, since the index accesses below would otherwise read past the
  // vector's end.
  ASSERT_EQ(fake.args.size(), 7u);
  EXPECT_EQ(fake.args[0], "-v");
  EXPECT_EQ(fake.args[1], "error");
  EXPECT_EQ(fake.args[2], "-show_entries");
  // The length guards the middle of the list, which the checks of its start and end do not see: a
  // name added or dropped there changes the 768.
  EXPECT_EQ(fake.args[3].size(), 768u);
  EXPECT_TRUE(fake.args[3].starts_with("format=duration,bit_rate:format_tags=title,artist,"));
  EXPECT_TRUE(
      fake.args[3].ends_with(":stream_tags=title,artist,album,album_artist,albumartist,performer,genre,"
                             "date,year,show,series,season,season_number,episode,episode_id,episode_number,"
                             "episode_sort,source,provider,kavrin_source,kavrin_provider,kavrin_series,"
                             "kavrin_season,kavrin_episode,webpage_url,purl,comment,track,"
                             "kavrin_youtube_id,kavrin_target_quality"));
  EXPECT_EQ(fake.args[4], "-of");
  EXPECT_EQ(fake.args[5], "json");
  EXPECT_EQ(fake.args[6], "-weird name.mp3");
}

// Covers stream choice and the order of sources for the quality. For audio the name wins, so
// "192kbps" beats a measured 320000; for video the measured height wins, so 1080 beats "720p" in
// the name. The name still helps when the height is unusable, as in the last row. An empty
// avg_frame_rate falls through to r_frame_rate, while "0/0" is not empty and settles the rate at
// 0.
TEST(LocalMediaProbe, StreamsDurationAndQuality) {
  struct Case {
    const char* what;
    const char* path;
    std::string output;
    // Durations are rounded to whole seconds: 12.5 gives 13 and 12.49 gives 12. A 0 in these
    // columns or in the frame rate means unknown, as for the duration "N/A".
    std::int64_t duration, width, height;
    double frameRate;
    const char* quality;
  } cases[] = {
      {"cover art beside audio", "/m/song.mp3",
       R"({"streams":[{"codec_type":"video","width":500,"height":500,"disposition":{"attached_pic":1}},
                      {"codec_type":"AUDIO","bit_rate":"320000"}],"format":{"duration":"12.5"}})",
       13, 0, 0, 0, "320K"},
      {"name wins for audio", "/m/song 192kbps.mp3",
       R"({"streams":[{"codec_type":"audio","bit_rate":"320000"}],"format":{"duration":"12.49"}})", 12, 0, 0, 0,
       "192K"},
      {"audio bit rate from the format", "/m/song.m4a",
       R"({"streams":[{"codec_type":"audio"}],"format":{"duration":"N/A","bit_rate":"127800"}})", 0, 0, 0, 0, "128K"},
      {"measurement wins for video", "/m/clip 720p.mp4",
       R"({"streams":[{"codec_type":"video","width":1920,"height":1080,"avg_frame_rate":"30000/1001"}]})", 0, 1920,
       1080, 30000.0 / 1001, "1080p"},
      {"first non-empty rate counts even when it is 0", "/m/clip.mkv",
       R"({"streams":[{"codec_type":"video","width":1280,"height":720,"avg_frame_rate":"0/0","r_frame_rate":"25/1"},
                      {"codec_type":"video","width":640,"height":360}]})",
       0, 1280, 720, 0, "720p"},
      {"high frame rate", "/m/clip.webm",
       R"({"streams":[{"codec_type":"video","width":1280,"height":720,"avg_frame_rate":"","r_frame_rate":"50/1"}]})", 0,
       1280, 720, 50, "720p50"},
      // Values no real file has count as unknown.
      {"endless duration and frame rate", "/m/clip 480p.mp4",
       R"({"streams":[{"codec_type":"video","width":1920,"height":1080,"avg_frame_rate":"1e308/1e-308"}],
           "format":{"duration":"1e300"}})",
       0, 1920, 1080, 0, "1080p"},
      {"frame rate above 1000", "/m/clip.mp4",
       R"({"streams":[{"codec_type":"video","width":1280,"height":720,"avg_frame_rate":"1001/1"}],
           "format":{"duration":"9007199254740993"}})",
       0, 1280, 720, 0, "720p"},
      {"height beyond any screen", "/m/clip 720p60.mp4",
       R"({"streams":[{"codec_type":"video","width":9223372036854775807,"height":9223372036854775807,
                       "avg_frame_rate":"60/1"}],"format":{"duration":"-5"}})",
       0, 0, 0, 60, "720p60"},
  };
  for (const auto& c : cases) {
    auto got = probeWith(c.path, c.output);
    // Leaves the whole test at the first row that fails to probe, because an ASSERT returns from
    // the test body; the EXPECT lines below let the remaining rows run.
    ASSERT_EQ(got.Failure, "") << c.what;
    EXPECT_EQ(got.Info.DurationSeconds, c.duration) << c.what;
    EXPECT_EQ(got.Info.Width, c.width) << c.what;
    EXPECT_EQ(got.Info.Height, c.height) << c.what;
    // Allows a few units in the last place, as 30000/1001 has no exact binary form.
    EXPECT_DOUBLE_EQ(got.Info.FrameRate, c.frameRate) << c.what;
    EXPECT_EQ(got.Info.Quality, c.quality) << c.what;
  }
}

// The parsers report bad text as 0 instead of an error. Bit rates may have blanks around them, a
// fraction or an exponent: " 96.5 " rounds to 97 and "1e3" is 1000.
TEST(LocalMediaProbe, NumberTexts) {
  struct Rate {
    const char* text;
    std::int64_t want;
  } rates[] = {{"128000", 128000}, {" 96.5 ", 97}, {"-5", 0}, {"", 0}, {"abc", 0}, {"0", 0}, {"1e3", 1000}};
  for (const auto& r : rates) EXPECT_EQ(parseBitRate(r.text), r.want) << r.text;
  // A zero denominator must give 0, not infinity or NaN. Text without a slash is read as a plain
  // decimal.
  struct Fps {
    const char* text;
    double want;
  } fps[] = {{"25/1", 25},     {" 30000 / 1001 ", 30000.0 / 1001},
             {"0/0", 0},       {"25/0", 0},
             {"29.97", 29.97}, {"-25", 0},
             {"x/1", 0},       {"", 0}};
  for (const auto& f : fps) EXPECT_DOUBLE_EQ(parseFrameRate(f.text), f.want) << f.text;
  // The quality is written in lower case whatever the name uses, and the next line shows that a
  // folder called 720p does not count.
  EXPECT_EQ(inferQualityFromName("/a/1080P60 Film.mkv"), "1080p60");
  EXPECT_EQ(inferQualityFromName("/720p/Film.mkv"), "");
  EXPECT_EQ(inferAudioQualityFromName("Song_320 kbps.mp3"), "320K");
  // The digits must stand alone: the "320k" inside "1320k" is no match.
  EXPECT_EQ(inferAudioQualityFromName("Song 1320k.mp3"), "");
  EXPECT_EQ(inferLocalMediaQualityFromName("Song 128k 720p.txt"), "720p");
  EXPECT_EQ(inferLocalMediaQuality("notes.txt", 1080, 0, 0), "");
}

// Members are built in the order they are declared, so env has to stay above dir, which asks it
// for the root. googletest makes a new fixture object for each test.
class LocalMediaProbeToolTest : public ::testing::Test {
 protected:
  testing::ScopedTestEnv env;
  fs::path dir = env.root() / "media";
  std::string ffprobe = (testing::toolsDir() / "ffprobe").string();
  void SetUp() override { fs::create_directories(dir); }
};

// The expected numbers follow from the ffmpeg arguments: 320 by 240 at 25 frames per second for 2
// seconds. Both ffmpeg and ffprobe must be in the test tools folder.
TEST_F(LocalMediaProbeToolTest, ProbesAGeneratedVideo) {
  const fs::path clip = dir / "Serie S01E02.mp4";
  auto made = testing::runCommand({(testing::toolsDir() / "ffmpeg").string(),
                                   "-v",
                                   "error",
                                   "-f",
                                   "lavfi",
                                   "-i",
                                   "testsrc=size=320x240:rate=25:duration=2",
                                   "-f",
                                   "lavfi",
                                   "-i",
                                   "sine=frequency=440:duration=2",
                                   "-shortest",
                                   "-c:v",
                                   "libx264",
                                   "-pix_fmt",
                                   "yuv420p",
                                   "-c:a",
                                   "aac",
                                   "-metadata",
                                   "title=Probe Titel",
                                   "-metadata",
                                   "artist=Probe Artist",
                                   "-metadata",
                                   "comment=https://www.example.com/v/1",
                                   clip.string()});
  // Stops with ffmpeg's own error text, so that a clip that was not made is not taken for a failed
  // probe.
  ASSERT_EQ(made.exitCode, 0) << made.err;
  auto got =
      probeLocalMediaFileResultWith(clip.string(), fixedTool(ffprobe), runLocalMediaProbe, std::chrono::seconds(20));
  ASSERT_EQ(got.Failure, "");
  EXPECT_EQ(got.Info.DurationSeconds, 2);
  EXPECT_EQ(got.Info.Width, 320);
  EXPECT_EQ(got.Info.Height, 240);
  EXPECT_DOUBLE_EQ(got.Info.FrameRate, 25);
  EXPECT_EQ(got.Info.Quality, "240p");
  EXPECT_EQ(got.Info.Title, "Probe Titel");
  EXPECT_EQ(got.Info.Artist, "Probe Artist");
  EXPECT_EQ(got.Info.Source, "example.com");
  EXPECT_EQ(got.Info.Provider, "generic");
  // The clip is given no season or episode tags, so these values come from "S01E02" in its file
  // name.
  EXPECT_EQ(got.Info.SeasonNumber, 1);
  EXPECT_EQ(got.Info.EpisodeNumber, 2);
  EXPECT_EQ(got.Info.EpisodeLabel, "S01E02");
  EXPECT_EQ(got.Info.Episode, "2");
}

// ffprobe itself exits with an error on a file of zero bytes, so the code is the process failure
// and not kProbeEmptyOutput.
TEST_F(LocalMediaProbeToolTest, EmptyFileFailsAsAProcessFailure) {
  env.set("KAVRIN_ALLOW_PATH_TOOLS", std::nullopt);
  testing::writeFile(dir / "empty 1080p.mp4", "");
  // The library's own probe, with tool discovery pointed at the test tools.
  AppTestSeams seams;
  seams.toolSearchDirs = std::vector<fs::path>{testing::toolsDir()};
  App app(seams);
  auto got = probeLocalMediaFileResult(app, (dir / "empty 1080p.mp4").string());
  EXPECT_EQ(got.Failure, kProbeProcessFailed);
  EXPECT_EQ(got.Info.Provider, "local");
  EXPECT_EQ(got.Info.Quality, "1080p");

  // Without any ffprobe to find.
  seams.toolSearchDirs = std::vector<fs::path>{env.root() / "no-tools"};
  App bare(seams);
  EXPECT_EQ(probeLocalMediaFileResult(bare, (dir / "empty 1080p.mp4").string()).Failure, kProbeToolUnavailable);
}

// The background sleep inherits the script's output. If only the shell were killed, that sleep
// would hold the output open, and a runner reading to its end would wait the full 30 seconds.
TEST_F(LocalMediaProbeToolTest, TimeLimitKillsAHangingTool) {
  const fs::path slow = env.root() / "slow-ffprobe";
  testing::writeFile(slow, "#!/bin/sh\nsleep 30 &\nsleep 30\n");
  // The script is started as a program and needs the execute bit.
  fs::permissions(slow, fs::perms::owner_all);
  auto start = std::chrono::steady_clock::now();
  auto got = probeLocalMediaFileResultWith((dir / "x.mp4").string(), fixedTool(slow.string()), runLocalMediaProbe,
                                           std::chrono::milliseconds(300));
  EXPECT_EQ(got.Failure, kProbeTimeout);
  // The limit is 300 ms; the wider bound leaves time for killing and cleaning up, yet stays far
  // below the 30 seconds of the sleeps.
  EXPECT_LT(std::chrono::steady_clock::now() - start, testing::scaledLimit(std::chrono::milliseconds(2500)));
}

}  // namespace
}  // namespace kavrin
