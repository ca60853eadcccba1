// The MP4 compatibility plug-in, driven by the real yt-dlp against a local
// HTTP server, with the arguments and environment the program gives it.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/json.h"
#include "media/source_errors.h"
#include "download/mp4_compatibility.h"
#include "testing/media_generator.h"
#include "testing/media_server.h"
#include "testing/test_env.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

const Args kVideo = {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=2"};
const Args kAudio = {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=2"};

Args join(std::initializer_list<Args> parts) {
  Args out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

fs::path builtPlugins() { return testing::binaryDir() / "Resources" / "kavrin-plugins"; }

// Every file below a folder with its size and modification time.
std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> listing(const fs::path& root) {
  std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) out[e.path().string()] = {e.file_size(), e.last_write_time()};
  }
  return out;
}

class CompatibilityPluginTest : public ::testing::Test {
 protected:
  testing::ScopedTestEnv env;
  fs::path served = env.root() / "served";
  fs::path stage = env.root() / "KAVRIN-download-1";
  fs::path target = env.root() / "target";
  fs::path untouched = env.root() / "untouched";
  std::unique_ptr<testing::LocalMediaServer> server;

  void SetUp() override {
    for (const auto& d : {served, stage, target, untouched}) fs::create_directories(d);
    testing::writeFile(untouched / "keep.txt", "user data");
    testing::writeFile(target / "Other.mp4", "an earlier download");
    server = std::make_unique<testing::LocalMediaServer>(served, env.root() / "server-state");
    env.set("KAVRIN_QT_APP", testing::kavrinCallPath().string());
    env.set("KAVRIN_QT_STAGE", stage.string());
    env.set("KAVRIN_QT_MODE", "portable");
    env.set("KAVRIN_QT_PREFER_AV1_SOURCE", "false");
  }

  std::string serve(const std::string& name, const Args& encode) {
    Args args = encode;
    args.push_back((served / name).string());
    testing::runFfmpeg(args);
    return server->url("/" + name);
  }

  testing::CommandResult download(const std::string& url, const fs::path& plugins = builtPlugins()) {
    const std::string tools = testing::toolsDir().string();
    return testing::runCommand({tools + "/yt-dlp",
                                "--ignore-config",
                                "--no-playlist",
                                "--newline",
                                "--ffmpeg-location",
                                tools,
                                "--paths",
                                "home:" + target.string(),
                                "--paths",
                                "temp:" + stage.string(),
                                "-o",
                                "%(title)s.%(ext)s",
                                "-f",
                                "bv*+(ba[ext=m4a]/ba)/b",
                                "--merge-output-format",
                                "mp4",
                                "--remux-video",
                                "mp4",
                                "--no-plugin-dirs",
                                "--plugin-dirs",
                                plugins.string(),
                                "--use-postprocessor",
                                "KavrinQuickTime",
                                "--use-postprocessor",
                                "KavrinQuickTimeSelect:when=after_filter",
                                url});
  }

  static std::string streams(const fs::path& file) {
    auto run = testing::runCommand({(testing::toolsDir() / "ffprobe").string(), "-v", "error", "-show_entries",
                                    "stream=codec_name,codec_tag_string", "-of", "csv=p=0", file.string()});
    return run.out;
  }

  // A digest of one stream's packets: equal digests mean the stream was
  // copied, not encoded again.
  static std::string packetDigest(const fs::path& file, const std::string& stream) {
    auto run = testing::runCommand({(testing::toolsDir() / "ffmpeg").string(), "-v", "error", "-i", file.string(),
                                    "-map", "0:" + stream, "-c", "copy", "-f", "md5", "-"});
    return run.out;
  }

  static testing::CommandResult verify(const fs::path& file, const std::string& flag = "--kavrin-quicktime-verify") {
    return testing::runCommand({testing::kavrinCallPath().string(), flag, file.string()});
  }
};

TEST_F(CompatibilityPluginTest, WebmBecomesAPlayableMp4) {
  const std::string url = serve(
      "Clip.webm", join({kVideo, kAudio, {"-c:v", "libvpx-vp9", "-b:v", "200k", "-c:a", "libopus", "-shortest"}}));
  const auto before = listing(untouched);
  auto run = download(url);
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("[kavrinquicktime] preparing quicktime mp4"), std::string::npos) << run.out;

  const fs::path result = target / "Clip.mp4";
  ASSERT_TRUE(fs::is_regular_file(result));
  EXPECT_EQ(streams(result), "h264,avc1\naac,mp4a\n");
  auto probe = verify(result);
  EXPECT_EQ(probe.exitCode, 0) << probe.err;
  EXPECT_EQ(probe.out, "1 1 3\n");

  // Nothing but the download itself changed outside the staging folder,
  // and the staging folder holds no remainder of the step.
  EXPECT_EQ(listing(untouched), before);
  EXPECT_EQ(testing::readFile(target / "Other.mp4"), "an earlier download");
  std::vector<std::string> targetNames;
  for (const auto& e : fs::directory_iterator(target)) targetNames.push_back(e.path().filename().string());
  std::sort(targetNames.begin(), targetNames.end());
  EXPECT_EQ(targetNames, (std::vector<std::string>{"Clip.mp4", "Other.mp4"}));
  EXPECT_TRUE(fs::is_empty(stage));
  EXPECT_EQ(fs::status(result).permissions() & fs::perms::others_read, fs::perms::others_read);
}

TEST_F(CompatibilityPluginTest, FittingStreamsAreCopied) {
  const fs::path source = env.root() / "source.mp4";
  testing::runFfmpeg(
      join({kVideo, kAudio, {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", source.string()}}));
  fs::copy_file(source, served / "Copy.mp4");
  auto run = download(server->url("/Copy.mp4"));
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("[kavrinquicktime] preparing quicktime mp4"), std::string::npos);
  const fs::path result = target / "Copy.mp4";
  EXPECT_EQ(packetDigest(result, "v:0"), packetDigest(source, "v:0"));
  EXPECT_EQ(packetDigest(result, "a:0"), packetDigest(source, "a:0"));
  EXPECT_FALSE(packetDigest(source, "v:0").empty());
  // The index is at the front of the file.
  const std::string head = testing::readFile(result).substr(0, 4096);
  EXPECT_NE(head.find("moov"), std::string::npos);
}

// The step's probe, started while the download runs, reads the download
// through a pipe: an MP4 with its index at the end and larger than what
// that probe is given is probed from the file instead, and still made an
// MP4 with its index in front and its streams copied.
TEST_F(CompatibilityPluginTest, ALargeMp4WithItsIndexAtTheEndIsProbedFromTheFile) {
  const fs::path source = served / "Large.mp4";
  // Noise does not compress: about 20 MB.
  testing::runFfmpeg({"-f",           "lavfi",
                      "-i",           "testsrc2=size=320x180:rate=25:duration=20",
                      "-f",           "lavfi",
                      "-i",           "sine=duration=20",
                      "-vf",          "noise=alls=60:allf=t",
                      "-c:v",         "libx264",
                      "-preset",      "ultrafast",
                      "-b:v",         "8000k",
                      "-maxrate",     "8000k",
                      "-bufsize",     "8000k",
                      "-c:a",         "aac",
                      source.string()});
  ASSERT_GT(fs::file_size(source), 17u * 1024 * 1024);
  {
    // The index is at the end.
    const std::string head = testing::readFile(source).substr(0, 4096);
    ASSERT_EQ(head.find("moov"), std::string::npos);
  }
  auto run = download(server->url("/Large.mp4"));
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  const fs::path result = target / "Large.mp4";
  EXPECT_EQ(packetDigest(result, "v:0"), packetDigest(source, "v:0"));
  EXPECT_EQ(packetDigest(result, "a:0"), packetDigest(source, "a:0"));
  EXPECT_NE(testing::readFile(result).substr(0, 4096).find("moov"), std::string::npos);
  EXPECT_EQ(verify(result).exitCode, 0);
  EXPECT_TRUE(fs::is_empty(stage));
}

// A download that already fits, with its index in front, is checked where
// it is and never written again: the same bytes, the same file. The check
// is recorded with the file's identity for the job.
TEST_F(CompatibilityPluginTest, AFittingMp4WithItsIndexInFrontIsNotRewritten) {
  const std::string url =
      serve("Ready.mp4",
            join({kVideo,
                  kAudio,
                  {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", "-movflags", "+faststart"}}));
  const std::string record = (stage / ".kavrin-verified-test").string();
  env.set("KAVRIN_QT_RECORD", record);
  auto run = download(url);
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("[kavrinquicktime] preparing quicktime mp4"), std::string::npos);
  const fs::path result = target / "Ready.mp4";
  EXPECT_EQ(testing::readFile(result), testing::readFile(served / "Ready.mp4"));
  EXPECT_TRUE(recordedAsVerified(record, result.string(), DownloadRequest{}));
  // A file changed after the check is not the one the record names.
  fs::last_write_time(result, fs::last_write_time(result) + std::chrono::seconds(1));
  EXPECT_FALSE(recordedAsVerified(record, result.string(), DownloadRequest{}));
}

TEST_F(CompatibilityPluginTest, HevcIsTaggedForThePlayer) {
  const std::string url = serve(
      "Hevc.mp4",
      join({kVideo, {"-c:v", "libx265", "-x265-params", "log-level=none", "-tag:v", "hev1", "-pix_fmt", "yuv420p"}}));
  auto run = download(url);
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(streams(target / "Hevc.mp4"), "hevc,hvc1\n");
  EXPECT_EQ(verify(target / "Hevc.mp4").exitCode, 0);
}

TEST_F(CompatibilityPluginTest, PortableModeAlwaysWinsOverTheAv1Preference) {
  const std::string url = serve("Av1.mp4", join({kVideo, {"-c:v", "libaom-av1", "-cpu-used", "8", "-b:v", "100k"}}));
  env.set("KAVRIN_QT_PREFER_AV1_SOURCE", "true");
  auto portable = download(url);
  ASSERT_EQ(portable.exitCode, 0) << portable.out << portable.err;
  EXPECT_EQ(streams(target / "Av1.mp4"), "h264,avc1\n");
  fs::remove(target / "Av1.mp4");

  env.set("KAVRIN_QT_MODE", "local");
  auto local = download(url);
  ASSERT_EQ(local.exitCode, 0) << local.out << local.err;
  EXPECT_EQ(streams(target / "Av1.mp4"), "av1,av01\n");
  EXPECT_EQ(verify(target / "Av1.mp4", "--kavrin-quicktime-verify-local").exitCode, 0);
}

// The step refuses to work on a file outside the job's staging folder and
// reports it in the line the job reads.
TEST_F(CompatibilityPluginTest, FilesOutsideTheStagingFolderAreNotTouched) {
  const std::string url = serve("Clip.webm", join({kVideo, {"-c:v", "libvpx-vp9", "-b:v", "200k"}}));
  env.set("KAVRIN_QT_STAGE", untouched.string());
  const auto before = listing(untouched);
  auto run = download(url);
  EXPECT_EQ(run.exitCode, 1);
  const std::string output = run.out + run.err;
  EXPECT_NE(output.find("ERROR: Postprocessing: KAVRIN_QT_MP4_FAILED file/not-private"), std::string::npos) << output;
  EXPECT_EQ(quickTimeFailureIn(output).transform(quickTimeFailureText),
            "Dateizugriff \u2013 Überschreibschutz verhindert das Ändern dieser Datei");
  EXPECT_EQ(listing(untouched), before);
  EXPECT_TRUE(fs::is_regular_file(stage / "Clip.webm"));
  EXPECT_FALSE(fs::exists(target / "Clip.mp4"));
}

TEST_F(CompatibilityPluginTest, ProbeFailureFailsTheStep) {
  const std::string url = serve("Clip.webm", join({kVideo, {"-c:v", "libvpx-vp9", "-b:v", "200k"}}));
  const fs::path fake = env.root() / "fake-probe";
  testing::writeFile(fake, "#!/bin/sh\necho 'KAVRIN_QT_TRACK video sample -5' >&2\necho '1 0 2'\nexit 1\n");
  fs::permissions(fake, fs::perms::owner_all);
  env.set("KAVRIN_QT_APP", fake.string());
  auto run = download(url);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(quickTimeFailureIn(run.out + run.err).transform(quickTimeFailureText),
            "Wiedergabeprüfung (AVFoundation) \u2013 Videospur konnte nicht dekodiert werden");
  // The download stays where it was; no half-made MP4 is left behind.
  EXPECT_TRUE(fs::is_regular_file(stage / "Clip.webm"));
  for (const auto& e : fs::directory_iterator(stage)) EXPECT_EQ(e.path().filename(), "Clip.webm");
}

// yt-dlp meets a package without the post-processors with a KeyError
// traceback; the job must read that as the compatibility step's failure
// (not retried by itself), never as an unknown source error.
TEST_F(CompatibilityPluginTest, BrokenPackageIsTheStepsFailure) {
  const std::string url = serve("Clip.webm", join({kVideo, {"-c:v", "libvpx-vp9", "-b:v", "200k"}}));
  const fs::path broken = env.root() / "broken-plugins";
  fs::create_directories(broken);
  for (const std::string kind : {"no classes", "no zip"}) {
    SCOPED_TRACE(kind);
    if (kind == "no zip") {
      testing::writeFile(broken / "quicktime.zip", "not a zip");
    } else {
      auto made =
          testing::runCommand({testing::kPython, "-c",
                               "import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                               "    z.writestr('yt_dlp_plugins/postprocessor/kavrin_quicktime.py', 'x = 1\\n')\n",
                               (broken / "quicktime.zip").string()});
      ASSERT_EQ(made.exitCode, 0) << made.err;
    }
    auto run = download(url, broken);
    EXPECT_EQ(run.exitCode, 1);
    const std::string output = run.out + run.err;
    auto failure = quickTimeFailureIn(output).transform(quickTimeFailureText);
    ASSERT_TRUE(failure.has_value()) << output;
    const SourceErrorInfo error = quickTimeSourceError(url, *failure);
    EXPECT_EQ(error.Code, kErrQuickTimeMP4Failed);
    EXPECT_FALSE(error.AutoRetryable);
    EXPECT_EQ(error.TechnicalDetails, "QuickTime-Plugin konnte nicht geöffnet werden");
  }
}

// The plug-in's tool runs are limited by their own time, not the clock: a
// tool that gets a processor only now and then (here: one core shared with
// five busy loops) runs to its end although it takes longer than its limit
// on the clock; a tool that hangs is ended at its limit, and one the machine
// cannot finish at all at the bound on the clock.
TEST(CompatibilityPluginLimits, ToolsAreLimitedByTheirOwnTime) {
  const std::string script = R"(
import json, os, resource, subprocess, sys, time
sys.path[:0] = [sys.argv[1], sys.argv[2]]
from yt_dlp_plugins.postprocessor import kavrin_quicktime as qt

core = str(max(os.sched_getaffinity(0)))
loop = ['taskset', '-c', core, 'sh', '-c', 'i=0; while [ $i -lt 150000 ]; do i=$((i+1)); done; echo done']
before = resource.getrusage(resource.RUSAGE_CHILDREN)
subprocess.run(loop, check=True, capture_output=True)
after = resource.getrusage(resource.RUSAGE_CHILDREN)
cpu = (after.ru_utime + after.ru_stime) - (before.ru_utime + before.ru_stime)
own = 2 * cpu + 0.3

def timed(cmd, own_limit, clock_limit):
    start = time.monotonic()
    try:
        status, out, _ = qt.run_limited(cmd, own_limit, clock_limit)
        answer = {'status': status, 'out': out.decode().strip()}
    except qt.ToolTimeout as timeout:
        answer = {'timeout': True, 'limit': timeout.limit}
    answer['wall'] = time.monotonic() - start
    return answer

hogs = [subprocess.Popen(['taskset', '-c', core, 'sh', '-c', 'while :; do :; done']) for _ in range(5)]
try:
    starved = timed(loop, own, 600)
    beyond_clock = timed(loop, 600, 0.5 * own)
finally:
    for hog in hogs:
        hog.kill()
        hog.wait()
hung = timed(['sleep', '30'], 0.5, 600)
print(json.dumps({'own': own, 'starved': starved, 'clock': beyond_clock, 'hung': hung}))
)";
  const auto run = testing::runCommand({testing::kPython, "-c", script,
                                        // The packed plug-in's source: Python's own
                                        // zip import, unlike yt-dlp's plug-in loader,
                                        // finds no package without __init__.py.
                                        (testing::sourceDir() / "ytdlp_postprocessor").string(),
                                        (testing::toolsDir() / "yt-dlp").string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const Json got = parseJsonText(run.out);
  ASSERT_TRUE(got.is_object()) << run.out;
  const double own = got["own"].get<double>();
  const Json& starved = got["starved"];
  EXPECT_EQ(starved.value("status", -1), 0) << dumpJson(got);
  EXPECT_EQ(starved.value("out", ""), "done");
  // Else the case proved nothing: the tool was not held back.
  EXPECT_GT(starved["wall"].get<double>(), own) << dumpJson(got);
  EXPECT_TRUE(got["clock"].value("timeout", false)) << dumpJson(got);
  EXPECT_TRUE(got["hung"].value("timeout", false)) << dumpJson(got);
  // Each names the limit it hit, which the job's message then names.
  EXPECT_DOUBLE_EQ(got["clock"].value("limit", 0.0), 0.5 * own) << dumpJson(got);
  EXPECT_DOUBLE_EQ(got["hung"].value("limit", 0.0), 0.5) << dumpJson(got);
  EXPECT_LT(got["hung"]["wall"].get<double>(), 0.5 + testing::scaledLimit(std::chrono::seconds(10)).count() / 1e9);
}

// The selection step ranks playable codecs first at equal height, and AV1
// only where the local mode prefers it.
TEST(CompatibilityPluginSelection, RanksPlayableFormatsAtEqualHeight) {
  const std::string script = R"(
import os, sys, warnings, zipimport
warnings.simplefilter('ignore')
sys.path.insert(0, sys.argv[1])
module = zipimport.zipimporter(os.path.join(sys.argv[2], 'yt_dlp_plugins', 'postprocessor')).load_module('kavrin_quicktime')
KavrinQuickTimeSelectPP = module.KavrinQuickTimeSelectPP
formats = [
    {'format_id': 'a', 'vcodec': 'none', 'acodec': 'opus'},
    {'format_id': 'h264-360', 'vcodec': 'avc1.4d401e', 'height': 360},
    {'format_id': 'av1-720', 'vcodec': 'av01.0.05M.08', 'height': 720},
    {'format_id': 'h264-720', 'vcodec': 'avc1.64001f', 'height': 720},
    {'format_id': 'vp9-720', 'vcodec': 'vp9', 'height': 720},
    {'format_id': 'vp9-1080', 'vcodec': 'vp9', 'height': 1080},
]
_, info = KavrinQuickTimeSelectPP(None).run({'formats': formats})
print(' '.join(f['format_id'] for f in info['formats']))
)";
  testing::ScopedTestEnv env;
  const fs::path zip = builtPlugins() / "quicktime.zip";
  const std::string ytdlp = (testing::toolsDir() / "yt-dlp").string();
  auto order = [&] {
    auto run = testing::runCommand({testing::kPython, "-c", script, ytdlp, zip.string()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return run.out;
  };
  env.set("KAVRIN_QT_MODE", "portable");
  env.set("KAVRIN_QT_PREFER_AV1_SOURCE", "true");
  EXPECT_EQ(order(), "a h264-360 av1-720 vp9-720 h264-720 vp9-1080\n");
  env.set("KAVRIN_QT_MODE", "local");
  EXPECT_EQ(order(), "a h264-360 vp9-720 h264-720 av1-720 vp9-1080\n");
  env.set("KAVRIN_QT_PREFER_AV1_SOURCE", "false");
  EXPECT_EQ(order(), "a h264-360 vp9-720 av1-720 h264-720 vp9-1080\n");
}

}  // namespace
}  // namespace kavrin
