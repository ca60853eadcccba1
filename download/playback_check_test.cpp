/*
 * Generates small media files with ffmpeg and checks how the playback flags judge them. Most tests
 * start two executables with the same arguments through the fixture's probe() and compare standard
 * output, error output and exit code; a few call the functions directly inside the test process.
 * The printed result is one line of three numbers: video tracks, audio tracks and pass bits. Each
 * test builds its own inputs in the fixture's media directory, so the tests can run in any order.
 */
#include "download/playback_check_mode.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "download/media_backend.h"
#include "testing/media_generator.h"
#include "testing/media_server.h"
#include "testing/test_env.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// The source ends after one second; without a duration ffmpeg would go on generating frames.
const Args kVideo = {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=1"};
const Args kAudio = {"-f", "lavfi", "-i", "sine=frequency=440:duration=1"};

// Keeps the lists in the order given. ffmpeg applies options to the next file on its command line,
// so inputs come first and the encoder options after them.
Args join(std::initializer_list<Args> parts) {
  Args out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

class PlaybackCheckTest : public ::testing::Test {
 protected:
  testing::ScopedTestEnv env;
  // Built from env, so it has to stay declared after it: members are initialised in declaration
  // order.
  fs::path dir = env.root() / "media";

  void SetUp() override { fs::create_directories(dir); }

  // The output path goes last, so that the options in args apply to it. Unless args names a format
  // with -f, ffmpeg picks the container by the extension in name.
  fs::path make(const std::string& name, const Args& args) {
    const fs::path out = dir / name;
    Args all = args;
    all.push_back(out.string());
    testing::runFfmpeg(all);
    return out;
  }

  // The program and the harness answer the same.
  static std::vector<testing::CommandResult> probe(const Args& args) {
    // Holds one result per executable. Callers loop over all of them, so an expectation has to
    // hold for both.
    std::vector<testing::CommandResult> runs;
    for (const fs::path& exe : {testing::kavrinPath(), testing::kavrinCallPath()}) {
      Args argv{exe.string()};
      argv.insert(argv.end(), args.begin(), args.end());
      runs.push_back(testing::runCommand(argv));
    }
    return runs;
  }
};

TEST_F(PlaybackCheckTest, ResultLinesTrackLinesAndExitCodes) {
  const Args h264 = {"-c:v", "libx264", "-pix_fmt", "yuv420p"};
  const fs::path good = make("good.mp4", join({kVideo, kAudio, h264, {"-c:a", "aac", "-shortest"}}));
  const fs::path audioOnly = make("audio.m4a", join({kAudio, {"-c:a", "aac"}}));
  // This file and the next hold the same codec, HEVC, and differ only in the sample entry tag. The
  // pair shows that verify goes by the tag and not by whether the video decodes.
  const fs::path hev1 = make(
      "hev1.mp4",
      join({kVideo, {"-c:v", "libx265", "-x265-params", "log-level=none", "-tag:v", "hev1", "-pix_fmt", "yuv420p"}}));
  const fs::path hvc1 = make(
      "hvc1.mp4",
      join({kVideo, {"-c:v", "libx265", "-x265-params", "log-level=none", "-tag:v", "hvc1", "-pix_fmt", "yuv420p"}}));
  const fs::path mp3 = make("mp3.mp4", join({kVideo, kAudio, h264, {"-c:a", "libmp3lame", "-shortest"}}));
  const fs::path av1 = make("av1.mp4", join({kVideo, {"-c:v", "libaom-av1", "-cpu-used", "8", "-b:v", "100k"}}));
  const fs::path cover = dir / "cover.jpg";
  testing::runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=64x64", "-frames:v", "1", cover.string()});
  // Copies the streams of both inputs without encoding and marks the second video stream as a
  // cover picture. The table expects one video track for this file, so the cover must not be
  // counted.
  const fs::path withCover = make("cover.mp4", {"-i", good.string(), "-i", cover.string(), "-map", "0", "-map", "1",
                                                "-c", "copy", "-disposition:v:1", "attached_pic"});

  // The field out is the whole output line with its newline. In its third number, 1 stands for
  // passed video and 2 for passed audio; a kind without any track keeps its bit, so a silent but
  // good video still shows 3.
  struct Case {
    std::string flag;
    fs::path file;
    std::string out;
    std::string err;
    int exitCode;
  };
  // The bits alone do not decide the exit code: the file with sound only shows 3 and still exits
  // with 1, as it has no video track. The hev1 file drops to 3 - 1 = 2 under verify but keeps 3
  // under probe, which does not refuse its tag. AV1 is refused by verify and accepted by
  // verify-local.
  const Case cases[] = {
      {"--kavrin-quicktime-probe", good, "1 1 3\n", "", 0},
      {"--kavrin-quicktime-verify", good, "1 1 3\n", "", 0},
      {"--kavrin-quicktime-verify-local", good, "1 1 3\n", "", 0},
      {"--kavrin-quicktime-verify", withCover, "1 1 3\n", "", 0},
      {"--kavrin-quicktime-probe", audioOnly, "0 1 3\n", "", 1},
      {"--kavrin-quicktime-verify", audioOnly, "0 1 3\n", "", 1},
      {"--kavrin-quicktime-verify", hev1, "1 0 2\n", "KAVRIN_QT_TRACK video codec 0\n", 1},
      {"--kavrin-quicktime-probe", hev1, "1 0 3\n", "", 0},
      {"--kavrin-quicktime-verify", hvc1, "1 0 3\n", "", 0},
      {"--kavrin-quicktime-verify", mp3, "1 1 1\n", "KAVRIN_QT_TRACK audio codec 0\n", 1},
      {"--kavrin-quicktime-verify-local", mp3, "1 1 1\n", "KAVRIN_QT_TRACK audio codec 0\n", 1},
      {"--kavrin-quicktime-verify", av1, "1 0 2\n", "KAVRIN_QT_TRACK video codec 0\n", 1},
      {"--kavrin-quicktime-verify-local", av1, "1 0 3\n", "", 0},
      {"--kavrin-quicktime-probe", av1, "1 0 3\n", "", 0},
  };
  for (const auto& c : cases) {
    // All rows share the assertions below, so the trace has to name the row that failed.
    SCOPED_TRACE(c.flag + " " + c.file.filename().string());
    for (const auto& run : probe({c.flag, c.file.string()})) {
      EXPECT_EQ(run.out, c.out);
      EXPECT_EQ(run.err, c.err);
      EXPECT_EQ(run.exitCode, c.exitCode);
    }
  }
}

// The three damaged files fail at successive stages: no tracks found, tracks found but not
// readable, and samples that do not decode.
TEST_F(PlaybackCheckTest, BrokenFilesFailTheirTracks) {
  const Args encode = {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"};
  // Without +faststart ffmpeg writes the index of an MP4 file behind the media data; the second
  // file has it in front.
  const fs::path indexLast = make("index-last.mp4", join({kVideo, kAudio, encode}));
  const fs::path good = make("good.mp4", join({kVideo, kAudio, encode, {"-movflags", "+faststart"}}));

  // A download cut short: with the index written last, no track is left.
  const fs::path cut = dir / "cut.mp4";
  fs::copy_file(indexLast, cut);
  // Half the length is enough to lose the index at the end.
  fs::resize_file(cut, fs::file_size(indexLast) / 2);
  for (const auto& run : probe({"--kavrin-quicktime-verify", cut.string()})) {
    EXPECT_EQ(run.exitCode, 1);
    // The bits stay at 3 because there is no track that could fail; the missing video track makes
    // the exit code 1.
    EXPECT_EQ(run.out, "0 0 3\n");
  }
  // With the index first, the tracks are listed but none of them reads.
  std::string bytes = testing::readFile(good);
  // Looks for the type word of the media data box. In this file the index comes first, so
  // everything before the match describes the tracks.
  const std::size_t mdat = bytes.find("mdat");
  ASSERT_NE(mdat, std::string::npos);
  const fs::path headOnly = dir / "head-only.mp4";
  // The four added bytes keep the type word itself: the box is still announced, but its content is
  // gone.
  testing::writeFile(headOnly, bytes.substr(0, mdat + 4));
  for (const auto& run : probe({"--kavrin-quicktime-verify", headOnly.string()})) {
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "1 1 0\n");
    // Only the start of the line is compared, as a number follows it.
    EXPECT_NE(run.err.find("KAVRIN_QT_TRACK video start"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("KAVRIN_QT_TRACK audio start"), std::string::npos) << run.err;
  }

  // Zeroed media data: the codec check passes, decoding does not.
  const fs::path zeroed = dir / "zeroed.mp4";
  // Overwrites in place and keeps the file's length, so the offsets in the index still point into
  // the file and reading succeeds up to the decoder.
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(mdat + 4), bytes.end(), '\0');
  testing::writeFile(zeroed, bytes);
  for (const auto& run : probe({"--kavrin-quicktime-verify", zeroed.string()})) {
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("KAVRIN_QT_TRACK video sample"), std::string::npos) << run.err;
  }
}

// Unlike a broken file, which still gets its result line, these calls print nothing at all and
// only exit with 1.
TEST_F(PlaybackCheckTest, ArgumentsThatAreRefusedQuietly) {
  const fs::path good = make("good.mp4", join({kVideo, {"-c:v", "libx264", "-pix_fmt", "yuv420p"}}));
  const fs::path link = dir / "link.mp4";
  fs::create_symlink(good, link);
  // In order: no path, one argument too many, a relative path, an empty path, a symbolic link, a
  // directory and a missing file. The link leads to a good file, so only its being a link can be
  // the reason for the refusal.
  const std::vector<Args> cases = {
      {"--kavrin-quicktime-probe"},
      {"--kavrin-quicktime-verify", good.string(), good.string()},
      {"--kavrin-quicktime-verify", "media/good.mp4"},
      {"--kavrin-quicktime-verify-local", ""},
      {"--kavrin-quicktime-verify", link.string()},
      {"--kavrin-quicktime-verify", dir.string()},
      {"--kavrin-quicktime-verify", (dir / "missing.mp4").string()},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    for (const auto& run : probe(args)) {
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, "");
    }
  }
}

// A playlist file names other media; the check reads only the file itself,
// so neither the network nor another file is reached.
TEST_F(PlaybackCheckTest, ReferencesToOtherMediaAreNotFollowed) {
  const fs::path served = env.root() / "served";
  fs::create_directories(served);
  testing::runFfmpeg(
      join({kVideo, {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-f", "mpegts", (served / "seg.ts").string()}}));
  // The server really offers the segment, so a probe that followed the playlist would find it and
  // leave a request behind.
  testing::LocalMediaServer server(served, env.root() / "server-state");
  const fs::path playlist = dir / "playlist.mp4";
  // Names the same segment twice, by web address and by local path, to cover both ways out of the
  // file.
  testing::writeFile(playlist, "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\n" + server.url("/seg.ts") +
                                   "\n#EXTINF:1.0,\n" + (served / "seg.ts").string() + "\n#EXT-X-ENDLIST\n");
  for (const auto& run : probe({"--kavrin-quicktime-probe", playlist.string()})) {
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "0 0 3\n");
  }
  // Has to come after the probes, since it looks at what they requested.
  EXPECT_TRUE(server.requestTargets().empty());
}

// Linux lists the files mapped into the process here, and a loaded shared library shows up with
// its path. If the list cannot be opened, no line is read and the answer is false.
bool mapsMediaLibraries() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find("libavcodec") != std::string::npos || line.find("libavformat") != std::string::npos) return true;
  }
  return false;
}

// The media libraries come with the first check, not with the program: a
// process that never checks (the window) never loads them.
TEST_F(PlaybackCheckTest, TheMediaBackendLoadsWithTheFirstProbe) {
  const fs::path good = make("good.mp4", join({kVideo, {"-c:v", "libx264", "-pix_fmt", "yuv420p"}}));
  // Holds only as long as nothing earlier in this process has loaded the libraries, so the direct
  // call has to come after it.
  EXPECT_FALSE(mapsMediaLibraries());
  const PlaybackCheckReport report = decodePlaybackTracks(good.string(), PlaybackCheckMode::verify);
  EXPECT_EQ(report.videoTracks, 1);
  // The file has no sound, yet the audio bit is expected, as in the table of the first test.
  EXPECT_EQ(report.bits, kPlaybackVideoPassed | kPlaybackAudioPassed);
  EXPECT_TRUE(mapsMediaLibraries());
  EXPECT_EQ(mediaBackend(), mediaBackend());
}

// A program whose backend module is missing cannot prove any file playable:
// the check fails instead of passing a file it never read.
TEST_F(PlaybackCheckTest, WithoutItsBackendModuleNoFilePasses) {
  const fs::path good =
      make("good.mp4", join({kVideo, kAudio, {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"}}));
  const fs::path alone = env.root() / "alone";
  fs::create_directories(alone);
  // Only the executable is copied, so its new directory holds no module beside it.
  fs::copy_file(testing::kavrinCallPath(), alone / "kavrin-call");
  for (const fs::path& exe : {testing::kavrinCallPath(), alone / "kavrin-call"}) {
    const auto run = testing::runCommand({exe.string(), "--kavrin-quicktime-probe", good.string()});
    // The executable in its usual place serves as the control: it passes the same file, so the
    // failure of the copy comes from its surroundings.
    const bool withModule = exe == testing::kavrinCallPath();
    SCOPED_TRACE(exe.string());
    // Without the module even the bits are 0, whereas a file without readable tracks gives "0 0
    // 3".
    EXPECT_EQ(run.out, withModule ? "1 1 3\n" : "0 0 0\n");
    EXPECT_EQ(run.exitCode, withModule ? 0 : 1);
  }
}

TEST(PlaybackCheck, CodecCheckAndFlags) {
  using M = PlaybackCheckMode;
  EXPECT_TRUE(playbackCodecAllowed(true, "avc1", M::verify));
  EXPECT_TRUE(playbackCodecAllowed(true, "hvc1", M::verify));
  // Being local does not help hev1; of the tags tried here only av01 is judged differently by the
  // two verify modes.
  EXPECT_FALSE(playbackCodecAllowed(true, "hev1", M::verifyLocal));
  EXPECT_FALSE(playbackCodecAllowed(true, "av01", M::verify));
  EXPECT_TRUE(playbackCodecAllowed(true, "av01", M::verifyLocal));
  EXPECT_FALSE(playbackCodecAllowed(false, "mp4a", M::verify));
  // These tags are four characters wide, so the trailing space belongs to the tag.
  EXPECT_TRUE(playbackCodecAllowed(false, "aac ", M::verifyLocal));
  EXPECT_TRUE(playbackCodecAllowed(true, "vp09", M::decodeOnly));
  // The first value false makes it an audio line. The text carries no newline, while the program's
  // error output ends with one.
  EXPECT_EQ(playbackTrackLine({false, "sample", -541478725}), "KAVRIN_QT_TRACK audio sample -541478725");

  EXPECT_EQ(platformPlaybackProbe({}), std::make_pair(false, 0));
  // The flag has to match as a whole: one letter more or a leading space leaves the arguments
  // unhandled. A known flag with a missing file is handled and gives exit code 1.
  EXPECT_EQ(platformPlaybackProbe({"--kavrin-quicktime-verify-locals", "/x"}).first, false);
  EXPECT_EQ(platformPlaybackProbe({" --kavrin-quicktime-probe", "/x"}).first, false);
  EXPECT_EQ(platformPlaybackProbe({"--kavrin-quicktime-probe", "/nonexistent/x.mp4"}), std::make_pair(true, 1));
  EXPECT_EQ(kavrin_has_av1_decoder(), 0);
}

}  // namespace
}  // namespace kavrin
