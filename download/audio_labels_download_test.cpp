// The bit-rate label in an audio file's name against what the file holds:
// a source stream the tool keeps (an MP3 published as MP3, AAC as M4A)
// names its own rate, a stream encoded at the requested rate names that
// rate, and a second download of a kept stream is skipped before its
// transfer. The real yt-dlp, ffmpeg and ffprobe against a local server,
// through the page's bridge table.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "download/download_job.h"
#include "media/quality_labels.h"
#include "testing/download_bench.h"
#include "testing/media_generator.h"
#include "testing/test_env.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The codec and bit rate of a file's audio stream as ffprobe reads them.
struct StreamView {
  std::string codec;
  std::int64_t bitRate = 0;
};

StreamView audioStream(const fs::path& file) {
  auto run = testing::runCommand({(testing::toolsDir() / "ffprobe").string(), "-v", "error", "-select_streams", "a:0",
                                  "-show_entries", "stream=codec_name,bit_rate", "-of", "json", file.string()});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const Json report = parseJsonText(run.out);
  StreamView view;
  for (const auto& stream : report.value("streams", Json::array())) {
    view.codec = stream.value("codec_name", "");
    view.bitRate = std::stoll(stream.value("bit_rate", "0"));
  }
  return view;
}

class AudioLabels : public ::testing::Test, protected testing::DownloadBench {
 protected:
  AudioLabels() {
    // Six seconds of sound at 128 kbit/s, as a podcast publishes it.
    testing::runFfmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=6", "-c:a", "libmp3lame", "-b:a", "128k",
                        (www / "folge.mp3").string()});
    testing::runFfmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=6", "-c:a", "aac", "-b:a", "128k",
                        (www / "folge.m4a").string()});
  }

  // The job as the page sends it with its default name options: the
  // quality in the name, "skip" for a name already there.
  Json request(std::int64_t jobId, const std::string& path, const std::string& format, const fs::path& folder) const {
    return {{"jobId", jobId},
            {"runToken", "run-" + std::to_string(jobId)},
            {"url", server.url(path)},
            {"title", "Folge 1"},
            {"source", "127.0.0.1"},
            {"analysisValidated", true},
            {"targetDir", folder.string()},
            {"mode", "audio"},
            {"audioFormat", format},
            {"audioQuality", "320"},
            {"pattern", "{title}"},
            {"conflictRule", "skip"},
            {"filenameOptionsEnabled", true},
            {"filenameQuality", true}};
  }

  Json preview(const std::string& format) {
    return call("PreviewDownloadFilename", Json::array({Json{{"mode", "audio"},
                                                             {"audioQuality", "320"},
                                                             {"audioFormat", format},
                                                             {"pattern", "{title}"},
                                                             {"title", "Folge 1"},
                                                             {"source", "127.0.0.1"},
                                                             {"filenameQuality", true}}}));
  }
};

// Each source published in each format: the name's label is what ffprobe
// reads of the published file, and the preview names the requested label
// with the rule that a kept stream names its own.
TEST_F(AudioLabels, TheNameCarriesTheRateOfTheFileOnDisk) {
  struct Case {
    const char* source;
    const char* format;
    const char* codec;  // of the published file
    const char* name;
  };
  const Case cases[] = {
      // Kept as they are: the source's own rate.
      {"/folge.mp3", "mp3", "mp3", "Folge 1 - 128K.mp3"},
      {"/folge.m4a", "m4a", "aac", "Folge 1 - 128K.m4a"},
      // Encoded at the requested rate: the requested label.
      {"/folge.m4a", "mp3", "mp3", "Folge 1 - 320K.mp3"},
  };
  std::int64_t jobId = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " as " + c.format);
    const fs::path folder = env.root() / ("Ziel-" + std::to_string(++jobId));
    const Json result = download(request(jobId, c.source, c.format, folder));
    ASSERT_EQ(result.value("outcome", ""), "completed") << dumpJson(result);
    ASSERT_EQ(result.value("files", Json::array()).size(), 1u) << dumpJson(result);
    const fs::path file = result["files"][0].value("path", "");
    EXPECT_EQ(file.filename().string(), c.name);
    const StreamView stream = audioStream(file);
    EXPECT_EQ(stream.codec, c.codec);
    // The label is the file's own rate, as the library reads it.
    EXPECT_EQ(audioBitRateLabel(stream.bitRate) + "." + c.format,
              file.filename().string().substr(std::string("Folge 1 - ").size()));

    const Json shown = preview(c.format);
    EXPECT_EQ(shown.value("filename", ""), std::string("Folge 1 - 320K.") + c.format) << dumpJson(shown);
    EXPECT_TRUE(shown.value("labelFromFile", false)) << dumpJson(shown);
    EXPECT_FALSE(shown.value("exact", true)) << dumpJson(shown);
  }
}

// A second download of a kept stream whose source declares no rate, behind
// a server that would take minutes for the whole file: the file already
// there under the stream's own label is found before the transfer.
TEST_F(AudioLabels, ASecondDownloadOfAKeptStreamIsSkippedBeforeTheTransfer) {
  const fs::path folder = env.root() / "Ziel";
  const Json first = download(request(1, "/folge.mp3", "mp3", folder));
  ASSERT_EQ(first.value("outcome", ""), "completed") << dumpJson(first);
  ASSERT_EQ(first.value("files", Json::array()).size(), 1u);
  const fs::path file = first["files"][0].value("path", "");
  ASSERT_EQ(file.filename().string(), "Folge 1 - 128K.mp3");
  const auto written = fs::last_write_time(file);

  const auto transfer = 300s;
  server.setRate("/folge.mp3", static_cast<double>(fs::file_size(www / "folge.mp3")) /
                                   std::chrono::duration<double>(transfer).count());
  const auto start = std::chrono::steady_clock::now();
  const Json again = download(request(2, "/folge.mp3", "mp3", folder));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(again.value("outcome", ""), "skipped") << dumpJson(again);
  ASSERT_EQ(again.value("files", Json::array()).size(), 1u) << dumpJson(again);
  EXPECT_EQ(again["files"][0].value("path", ""), file.string());
  EXPECT_LT(took, testing::scaledLimit(transfer / 10));
  EXPECT_EQ(fs::last_write_time(file), written);
}

// A lossless target holds the sound at its format's own rate: the 320 the
// page asks for is in neither the published name nor the preview, which
// agree; a second download finds that name and is skipped.
TEST_F(AudioLabels, ALosslessFileIsNamedWithoutARate) {
  struct Case {
    const char* format;
    const char* codec;
  };
  std::int64_t jobId = 0;
  for (const Case& c : {Case{"wav", "pcm_s16le"}, Case{"flac", "flac"}}) {
    SCOPED_TRACE(c.format);
    const fs::path folder = env.root() / (std::string("Ziel-") + c.format);
    const Json result = call("DownloadMedia", Json::array({request(++jobId, "/folge.mp3", c.format, folder)}));
    ASSERT_EQ(result.value("outcome", ""), "completed") << dumpJson(result);
    ASSERT_EQ(result.value("files", Json::array()).size(), 1u) << dumpJson(result);
    const fs::path file = result["files"][0].value("path", "");
    const std::string name = std::string("Folge 1.") + c.format;
    EXPECT_EQ(file.filename().string(), name);
    EXPECT_EQ(audioStream(file).codec, c.codec);

    const Json shown = preview(c.format);
    EXPECT_EQ(shown.value("filename", ""), name) << dumpJson(shown);
    EXPECT_TRUE(shown.value("exact", false)) << dumpJson(shown);
    EXPECT_FALSE(shown.value("labelFromFile", false)) << dumpJson(shown);
  }
  const Json again =
      call("DownloadMedia", Json::array({request(++jobId, "/folge.mp3", "wav", env.root() / "Ziel-wav")}));
  EXPECT_EQ(again.value("outcome", ""), "skipped") << dumpJson(again);
}

}  // namespace
}  // namespace kavrin
