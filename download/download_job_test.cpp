// Whole download jobs through the page's bridge table in one App: the real
// yt-dlp with ffmpeg and the program's MP4 plug-in against a local server
// that serves ffmpeg-made media, with the events the page would get.
#include "download/download_job.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <openssl/evp.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>

#include "download/close_handshake.h"
#include "download/library_metadata.h"
#include "download/mp4_compatibility.h"
#include "download/progress_events.h"
#include "download/staging.h"
#include "library/sidecar_thumbnails.h"
#include "text/ascii_text.h"
#include "core/app.h"
#include "core/bridge.h"
#include "testing/bridge_table.h"
#include "testing/download_bench.h"
#include "testing/fake_ytdlp.h"
#include "testing/media_generator.h"
#include "testing/process_usage.h"
#include "testing/test_env.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

using testing::sortedNames;

std::string sha256Of(const fs::path& p) {
  const std::string bytes = testing::readFile(p);
  unsigned char digest[32];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  return std::string(reinterpret_cast<char*>(digest), length);
}

ino_t inodeOf(const fs::path& p) {
  struct stat st{};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_ino;
}

Json ffprobe(const fs::path& file) {
  auto run = testing::runCommand({(testing::toolsDir() / "ffprobe").string(), "-v", "error", "-show_streams",
                                  "-show_format", "-of", "json", file.string()});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  return parseJsonText(run.out);
}

// A format tag, whatever case the container writes its key in.
std::string formatTag(const Json& probe, std::string_view key) {
  if (!probe.contains("format") || !probe["format"].contains("tags")) return {};
  for (const auto& [k, v] : probe["format"]["tags"].items()) {
    if (asciiLower(k) == key && v.is_string()) return v.get<std::string>();
  }
  return {};
}

bool hasCoverPicture(const Json& probe) {
  for (const auto& s : probe.value("streams", Json::array())) {
    if (s.value("codec_type", "") == "video" && s.contains("disposition") &&
        s["disposition"].value("attached_pic", 0) == 1) {
      return true;
    }
  }
  return false;
}

int videoHeight(const Json& probe) {
  for (const auto& s : probe.value("streams", Json::array())) {
    if (s.value("codec_type", "") == "video") return s.value("height", 0);
  }
  return 0;
}

// The download bench with the job this file downloads (a weather report,
// at 360 lines where it is a video) and the waits for a run under way.
class JobBench : public testing::DownloadBench {
 public:
  Json request(std::int64_t jobId, const std::string& path, std::string mode, std::string format) const {
    Json r = {{"jobId", jobId},
              {"runToken", "run-" + std::to_string(jobId)},
              {"url", server.url(path)},
              {"title", "Wetterbericht"},
              {"analysisValidated", true},
              {"targetDir", target.string()},
              {"mode", mode},
              {"pattern", "{title}"},
              {"conflictRule", "number"},
              {"filenameOptionsEnabled", true}};
    if (mode == "audio") {
      r["audioFormat"] = format;
      r["audioQuality"] = "best";
    } else {
      r["videoFormat"] = format;
      r["videoQuality"] = "360p";
    }
    return r;
  }

  // Waits for the job's transfer to be under way.
  bool waitForTransfer(std::int64_t jobId) const {
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < until) {
      for (const auto& p : progress(jobId)) {
        if (p.value("phase", "") == kPhaseDownloading && p.value("progress", 0.0) > 0) return true;
      }
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  // Until a partial file in a staging folder holds at least `bytes`, so a
  // pause keeps something the next run can resume from (the tool buffers
  // what it writes, and a busy machine may pause it early).
  bool waitForPartialBytes(std::uintmax_t bytes) const {
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < until) {
      for (const auto& folder : stagingFolders()) {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(env.tmp() / folder, ec)) {
          if (entry.path().extension() == ".part" && entry.file_size(ec) >= bytes) return true;
        }
      }
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
};

// A page with the HLS master (720p50 and 360p25) and a poster: the tool
// reads its renditions and its thumbnail from it.
std::string makeHlsPage(const JobBench& bench) {
  const std::string master = testing::makeHlsMaster(bench.www);
  const std::string poster = testing::makeThumbnailJpeg(bench.www, "/poster.jpg");
  return testing::makeMediaPage(bench.www, "/wetter.html", "Wetterbericht", master, poster);
}

void expectClimbsToFinished(const std::vector<Json>& events) {
  ASSERT_FALSE(events.empty());
  double last = 0;
  bool downloaded = false;
  for (const auto& e : events) {
    if (!e.value("progressKnown", false)) continue;
    const double p = e.value("progress", 0.0);
    EXPECT_GE(p, last) << dumpJson(e);
    last = p;
    downloaded = downloaded || e.value("phase", "") == kPhaseDownloading;
  }
  EXPECT_TRUE(downloaded);
  EXPECT_EQ(events.back().value("phase", ""), kPhaseFinished);
  EXPECT_EQ(events.back().value("progress", 0.0), 100.0);
  // The event line has no full stop; only the result's message does.
  EXPECT_EQ(events.back().value("detail", ""), "Download abgeschlossen");
  EXPECT_EQ(events.back().value("historyEntry", ""), "Download abgeschlossen");
}

TEST(DownloadJob, HlsSourceAsMP4LandsVerifiedWithItsThumbnail) {
  JobBench bench;
  const std::string page = makeHlsPage(bench);
  const Json result = bench.download(bench.request(1, page, "video", "mp4"));
  EXPECT_EQ(result.value("success", false), true) << dumpJson(result);
  EXPECT_EQ(result.value("message", ""), kDownloadFinishedText);
  EXPECT_EQ(result.value("outputDir", ""), bench.target.string());

  const fs::path file = bench.target / "Wetterbericht.mp4";
  EXPECT_EQ(sortedNames(bench.target), (Strings{"Wetterbericht.mp4", "_thumbs"}));
  // The result names the file it published and its picture.
  EXPECT_EQ(result.value("files", Json()),
            Json::array({Json{{"path", file.string()},
                              {"thumbnailPath", (bench.target / "_thumbs" / "Wetterbericht.mp4.jpg").string()}}}));
  EXPECT_EQ(sortedNames(bench.target / "_thumbs"), Strings{"Wetterbericht.mp4.jpg"});
  EXPECT_EQ(videoHeight(ffprobe(file)), 360);
  // The program's own probe passes it in verify mode.
  auto probe = testing::runCommand({testing::kavrinCallPath().string(), "--kavrin-quicktime-verify", file.string()});
  EXPECT_EQ(probe.exitCode, 0) << probe.out << probe.err;

  expectClimbsToFinished(bench.progress(1));
  EXPECT_EQ(bench.stagingFolders(), Strings{});
}

// A link that was not analysed is probed again first (occupying the
// analysis slot); the MKV gets the tags and the library record.
TEST(DownloadJob, ReprobedSourceAsMKVCarriesItsTags) {
  JobBench bench;
  const std::string page = makeHlsPage(bench);
  Json request = bench.request(2, page, "video", "mkv");
  request["analysisValidated"] = false;
  request.erase("title");
  const Json result = bench.download(request);
  ASSERT_EQ(result.value("success", false), true) << dumpJson(result);

  Strings media;
  for (const auto& name : sortedNames(bench.target)) {
    if (name.ends_with(".mkv")) media.push_back(name);
  }
  ASSERT_EQ(media.size(), 1u) << ::testing::PrintToString(sortedNames(bench.target));
  const Json probe = ffprobe(bench.target / media.front());
  EXPECT_EQ(formatTag(probe, "title"), fs::path(media.front()).stem().string());
  EXPECT_EQ(formatTag(probe, "kavrin_source"), "127.0.0.1");
  EXPECT_FALSE(formatTag(probe, "kavrin_provider").empty());
  EXPECT_TRUE(hasCoverPicture(probe)) << "the poster is embedded";
  EXPECT_TRUE(fs::exists(bench.target / "_thumbs" / (media.front() + ".jpg")));
  expectClimbsToFinished(bench.progress(2));
}

// An MKV downloaded beside the user's MP4 of the same name, whose picture an
// older version wrote as "_thumbs/<name>.jpg": the MP4 keeps that picture
// as its own, the MKV gets the source's, and neither shows the other's.
TEST(DownloadJob, AnMKVBesideAnMP4OfTheSameNameGetsAPictureOfItsOwn) {
  JobBench bench;
  const std::string page = makeHlsPage(bench);
  testing::writeFile(bench.target / "Wetterbericht.mp4", "the user's own video");
  testing::writeFile(bench.target / "_thumbs" / "Wetterbericht.jpg", "older picture of the mp4");
  const Json result = bench.download(bench.request(3, page, "video", "mkv"));
  ASSERT_EQ(result.value("success", false), true) << dumpJson(result);

  const fs::path mp4 = bench.target / "Wetterbericht.mp4";
  const fs::path mkv = bench.target / "Wetterbericht.mkv";
  ASSERT_TRUE(fs::exists(mkv)) << ::testing::PrintToString(sortedNames(bench.target));
  EXPECT_EQ(testing::readFile(mp4), "the user's own video");
  EXPECT_EQ(findSidecarThumbnail(mp4.string()), (bench.target / "_thumbs" / "Wetterbericht.mp4.jpg").string());
  EXPECT_EQ(testing::readFile(bench.target / "_thumbs" / "Wetterbericht.mp4.jpg"), "older picture of the mp4");
  EXPECT_EQ(findSidecarThumbnail(mkv.string()), (bench.target / "_thumbs" / "Wetterbericht.mkv.jpg").string());
  EXPECT_EQ(testing::readFile(bench.target / "_thumbs" / "Wetterbericht.mkv.jpg").substr(0, 2), "\xFF\xD8");
}

TEST(DownloadJob, AudioFilesCarryCoverTitleArtistAndTheLibraryRecord) {
  JobBench bench;
  const std::string page = makeHlsPage(bench);
  struct Case {
    std::string format;
    bool cover;
  };
  std::int64_t jobId = 10;
  for (const Case& c : {Case{"mp3", true}, Case{"m4a", true}, Case{"wav", false}}) {
    SCOPED_TRACE(c.format);
    Json request = bench.request(++jobId, page, "audio", c.format);
    request["title"] = "Regenlied";
    request["artist"] = "Die Wolken";
    const Json result = bench.download(request);
    ASSERT_EQ(result.value("success", false), true) << dumpJson(result);
    const fs::path file = bench.target / ("Regenlied." + c.format);
    ASSERT_TRUE(fs::exists(file)) << ::testing::PrintToString(sortedNames(bench.target));
    const Json probe = ffprobe(file);
    if (c.cover) {
      EXPECT_TRUE(hasCoverPicture(probe));
      EXPECT_EQ(formatTag(probe, "title"), "Regenlied");
      EXPECT_EQ(formatTag(probe, "artist"), "Die Wolken");
    } else {
      // WAV has no free-form tags: the record rides in the comment.
      auto record = decodeEmbeddedLibraryComment(formatTag(probe, "comment"));
      ASSERT_TRUE(record) << dumpJson(probe);
      EXPECT_EQ(record->Source, "127.0.0.1");
    }
    EXPECT_TRUE(fs::exists(bench.target / "_thumbs" / ("Regenlied." + c.format + ".jpg")));
  }
  EXPECT_EQ(bench.stagingFolders(), Strings{});
}

// An MP3 carries the ID3v2 tags players read and no ID3v1 tag: that old tag
// holds Latin-1 text only (umlauts mangled) and players read its comment
// byte as a track number. Read back with mutagen, as players read it.
TEST(DownloadJob, AnMP3CarriesOnlyTagsPlayersReadRight) {
  JobBench bench;
  testing::runFfmpeg({"-f", "lavfi", "-i", "sine=duration=2", "-b:a", "128k", (bench.www / "folge.mp3").string()});
  Json request = bench.request(60, "/folge.mp3", "audio", "mp3");
  request["title"] = "Grüße aus Köln";
  request["artist"] = "Jürgen Wölk";
  const Json result = bench.download(request);
  ASSERT_EQ(result.value("success", false), true) << dumpJson(result);
  const fs::path file = bench.target / "Grüße aus Köln.mp3";
  ASSERT_TRUE(fs::exists(file)) << ::testing::PrintToString(sortedNames(bench.target));
  const std::string bytes = testing::readFile(file);
  ASSERT_GT(bytes.size(), 128u);
  EXPECT_NE(bytes.substr(bytes.size() - 128, 3), "TAG") << "an ID3v1 tag at the end";
  auto read = testing::runCommand({"/usr/bin/python3", "-c",
                                   "import json, sys, mutagen.id3\n"
                                   "t = mutagen.id3.ID3(sys.argv[1])\n"
                                   "print(json.dumps({k: str(t[k]) for k in ('TIT2', 'TPE1', 'TRCK') if k in t}))",
                                   file.string()});
  ASSERT_EQ(read.exitCode, 0) << read.err;
  EXPECT_EQ(parseJsonText(read.out), (Json{{"TIT2", "Grüße aus Köln"}, {"TPE1", "Jürgen Wölk"}})) << read.out;
}

// The user's file of the job's name is never rewritten: "skip" leaves it
// byte for byte and inode for inode, "number" publishes beside it and the
// thumbnail follows the new name.
TEST(DownloadJob, AnExistingFileIsNeverRewritten) {
  JobBench bench;
  const std::string page = makeHlsPage(bench);
  fs::create_directories(bench.target);
  const fs::path mine = bench.target / "Wetterbericht.mkv";
  testing::writeFile(mine, "my own recording, not a download");
  const ino_t inode = inodeOf(mine);
  const std::string digest = sha256Of(mine);

  // "skip" with a name the request fixes: known before the tool runs, so
  // nothing is transferred at all.
  Json skip = bench.request(20, page, "video", "mkv");
  skip["conflictRule"] = "skip";
  const Json skipped = bench.download(skip);
  EXPECT_EQ(skipped.value("success", false), true) << dumpJson(skipped);
  EXPECT_EQ(skipped.value("message", ""), kDownloadSkippedText);
  EXPECT_EQ(skipped.value("outputDir", ""), bench.target.string());
  // A skip names the file of its name that was already there.
  EXPECT_EQ(skipped.value("files", Json()), Json::parse(R"([{"path":)" + Json(mine.string()).dump() + "}]"));
  EXPECT_EQ(inodeOf(mine), inode);
  EXPECT_EQ(sha256Of(mine), digest);
  EXPECT_EQ(sortedNames(bench.target), Strings{"Wetterbericht.mkv"});
  EXPECT_EQ(bench.server.requestTargets(), Strings{});
  const auto events = bench.progress(20);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().value("phase", ""), kPhaseFinished);
  EXPECT_EQ(events.back().value("detail", ""), kDownloadSkippedText);

  // "skip" with a name the tool completes (the quality it chose): the tool
  // names it without downloading, and the file is left alone all the same.
  const fs::path mineToo = bench.target / "Wetterbericht - 360p.mkv";
  testing::writeFile(mineToo, "another file of mine");
  const ino_t inodeToo = inodeOf(mineToo);
  const std::string digestToo = sha256Of(mineToo);
  skip["jobId"] = 22;
  skip["pattern"] = "{title} - {quality}";
  skip["filenameOptionsEnabled"] = false;  // the pattern as given
  const Json skippedLate = bench.download(skip);
  EXPECT_EQ(skippedLate.value("success", false), true) << dumpJson(skippedLate);
  EXPECT_EQ(skippedLate.value("message", ""), kDownloadSkippedText);
  EXPECT_EQ(skippedLate.value("files", Json()), Json::parse(R"([{"path":)" + Json(mineToo.string()).dump() + "}]"));
  EXPECT_FALSE(bench.server.requestTargets().empty());
  EXPECT_EQ(inodeOf(mineToo), inodeToo);
  EXPECT_EQ(sha256Of(mineToo), digestToo);
  EXPECT_EQ(sortedNames(bench.target), (Strings{"Wetterbericht - 360p.mkv", "Wetterbericht.mkv"}));

  const Json numbered = bench.download(bench.request(21, page, "video", "mkv"));
  EXPECT_EQ(numbered.value("success", false), true) << dumpJson(numbered);
  EXPECT_EQ(numbered.value("message", ""), kDownloadFinishedText);
  // The numbered name is the file it published, not the user's of the plain name.
  ASSERT_EQ(numbered.value("files", Json::array()).size(), 1u) << dumpJson(numbered);
  EXPECT_EQ(numbered["files"][0].value("path", ""), (bench.target / "Wetterbericht (1).mkv").string());
  EXPECT_EQ(numbered["files"][0].value("thumbnailPath", ""),
            (bench.target / "_thumbs" / "Wetterbericht (1).mkv.jpg").string());
  EXPECT_EQ(inodeOf(mine), inode);
  EXPECT_EQ(sha256Of(mine), digest);
  EXPECT_EQ(sortedNames(bench.target),
            (Strings{"Wetterbericht (1).mkv", "Wetterbericht - 360p.mkv", "Wetterbericht.mkv", "_thumbs"}));
  EXPECT_EQ(sortedNames(bench.target / "_thumbs"), Strings{"Wetterbericht (1).mkv.jpg"});
  EXPECT_EQ(videoHeight(ffprobe(bench.target / "Wetterbericht (1).mkv")), 360);
  EXPECT_EQ(bench.stagingFolders(), Strings{});
}

// A title of 300 bytes: the file name is cut to what the file system takes
// with every suffix the job writes, and it is the name the preview showed.
TEST(DownloadJob, ALongTitleDownloadsUnderTheNameThePreviewShowed) {
  JobBench bench;
  const std::string page = makeHlsPage(bench);
  std::string title;
  for (int i = 0; i < 150; ++i) title += "\u00c4";
  const Json preview = bench.call("PreviewDownloadFilename", Json::array({Json{{"mode", "video"},
                                                                               {"videoQuality", "360p"},
                                                                               {"videoFormat", "mp4"},
                                                                               {"pattern", "{title}"},
                                                                               {"title", title}}}));
  ASSERT_EQ(preview.value("success", false), true) << dumpJson(preview);
  const std::string shown = preview.value("filename", "");
  EXPECT_LT(shown.size(), 255u - 64u);

  Json request = bench.request(27, page, "video", "mp4");
  request["title"] = title;
  const Json result = bench.download(request);
  ASSERT_EQ(result.value("success", false), true) << dumpJson(result);
  EXPECT_EQ(sortedNames(bench.target), (Strings{"_thumbs", shown}));  // "_" sorts before "Ä"
  EXPECT_EQ(videoHeight(ffprobe(bench.target / shown)), 360);
}

// The user's own recent files named like the job stay where they are,
// byte for byte: the job touches only what it published itself.
TEST(DownloadJob, TheUsersFilesBesideTheJobStayUntouched) {
  JobBench bench;
  const std::string page = makeHlsPage(bench);
  fs::create_directories(bench.target);
  const Strings mine = {"Wetterbericht.mp4.part", "Wetterbericht.png", "Wetterbericht.temp.mkv"};
  std::map<std::string, std::pair<ino_t, std::string>> before;
  for (const auto& name : mine) {
    testing::writeFile(bench.target / name, "the user's own " + name);
    before[name] = {inodeOf(bench.target / name), sha256Of(bench.target / name)};
  }
  const Json result = bench.download(bench.request(26, page, "video", "mp4"));
  ASSERT_EQ(result.value("success", false), true) << dumpJson(result);
  EXPECT_TRUE(fs::exists(bench.target / "Wetterbericht.mp4"));
  for (const auto& name : mine) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(fs::exists(bench.target / name));
    EXPECT_EQ(inodeOf(bench.target / name), before[name].first);
    EXPECT_EQ(sha256Of(bench.target / name), before[name].second);
  }
  Strings thumbs = sortedNames(bench.target / "_thumbs");
  EXPECT_EQ(std::count(thumbs.begin(), thumbs.end(), "Wetterbericht.png"), 0);
  EXPECT_EQ(sortedNames(bench.env.home() / ".local/share/Trash/files"), Strings{});
}

// "skip" with the user's own MP4 that the program would never have made
// (MP3 audio in it): the job checks nothing and ends skipped.
TEST(DownloadJob, SkipChecksNothingOfTheUsersOwnMP4) {
  JobBench bench;
  const std::string page = makeHlsPage(bench);
  fs::create_directories(bench.target);
  const fs::path mine = bench.target / "Wetterbericht.mp4";
  testing::runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=1", "-f", "lavfi", "-i",
                      "sine=duration=1", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "libmp3lame", "-shortest",
                      "-f", "mp4", mine.string()});
  const ino_t inode = inodeOf(mine);
  const std::string digest = sha256Of(mine);

  Json skip = bench.request(25, page, "video", "mp4");
  skip["conflictRule"] = "skip";
  const Json skipped = bench.download(skip);
  EXPECT_EQ(skipped.value("success", false), true) << dumpJson(skipped);
  EXPECT_EQ(skipped.value("message", ""), kDownloadSkippedText);
  EXPECT_FALSE(skipped.contains("sourceError")) << dumpJson(skipped);
  EXPECT_EQ(inodeOf(mine), inode);
  EXPECT_EQ(sha256Of(mine), digest);
  EXPECT_EQ(sortedNames(bench.target), Strings{"Wetterbericht.mp4"});
  EXPECT_EQ(bench.server.requestTargets(), Strings{});
  EXPECT_EQ(bench.progress(25).back().value("detail", ""), kDownloadSkippedText);
}

// A throttled transfer: paused, refused a second run meanwhile, resumed
// from its kept partial file with a range request.
TEST(DownloadJob, PauseKeepsThePartialDownloadAndTheNextRunResumesIt) {
  JobBench bench;
  const std::string path = testing::makeProgressiveMp4(bench.www, "/lang.mp4", 20, 1000);
  bench.server.setRate("/lang.mp4", 200000);
  Json request = bench.request(30, path, "video", "mkv");

  Json first;
  std::thread run([&] { first = bench.download(request); });
  const bool underWay = bench.waitForTransfer(30) && bench.waitForPartialBytes(64 * 1024);
  Json again = request;
  again["runToken"] = "run-other";
  const Json refused = bench.download(again);
  EXPECT_EQ(bench.call("PauseDownloadRun", Json::array({30, "run-30"})), true);
  run.join();
  ASSERT_TRUE(underWay);

  EXPECT_EQ(refused.value("success", true), false);
  EXPECT_EQ(refused.value("message", ""), kDownloadAlreadyRunningText);
  EXPECT_EQ(first.value("canceled", false), true) << dumpJson(first);
  EXPECT_EQ(first.value("message", ""), "Download pausiert.");
  EXPECT_EQ(first.value("outcome", ""), "paused");
  const Strings kept = bench.stagingFolders();
  ASSERT_EQ(kept.size(), 1u);
  bool partial = false;
  for (const auto& name : sortedNames(bench.env.tmp() / kept.front())) partial = partial || name.ends_with(".part");
  EXPECT_TRUE(partial) << ::testing::PrintToString(sortedNames(bench.env.tmp() / kept.front()));
  EXPECT_EQ(sortedNames(bench.target), Strings{});
  EXPECT_EQ(bench.progress(30).back().value("phase", ""), kPhasePaused);

  bench.server.setRate("/lang.mp4", 0);
  request["runToken"] = "run-30b";
  const Json resumed = bench.download(request);
  EXPECT_EQ(resumed.value("success", false), true) << dumpJson(resumed);
  bool ranged = false;
  for (const auto& range : bench.server.requestRanges("/lang.mp4")) {
    ranged = ranged || (range.starts_with("bytes=") && !range.starts_with("bytes=0-"));
  }
  EXPECT_TRUE(ranged) << ::testing::PrintToString(bench.server.requestRanges("/lang.mp4"));
  EXPECT_EQ(videoHeight(ffprobe(bench.target / "Wetterbericht.mkv")), 180);
  EXPECT_EQ(bench.stagingFolders(), Strings{});
}

// Media files of a folder (thumbnails and folders left out).
Strings mediaIn(const fs::path& dir) {
  Strings out;
  for (const auto& name : sortedNames(dir)) {
    if (name.ends_with(".mkv") || name.ends_with(".mp4")) out.push_back(name);
  }
  return out;
}

bool waitForFile(const fs::path& file) {
  for (int i = 0; i < 3000; ++i) {
    if (fs::exists(file)) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// Once its file is published (the thumbnail is still being fetched), a job
// is done: a pause or cancel then changes nothing, the job ends finished
// with its one file and keeps no folder that a restart would download into
// once more.
TEST(DownloadJob, AStopAfterPublishingLeavesTheJobFinished) {
  for (const std::string method : {"PauseDownloadRun", "CancelDownloadRun"}) {
    SCOPED_TRACE(method);
    JobBench bench;
    const std::string path = testing::makeProgressiveMp4(bench.www, "/kurz.mp4", 2, 300);
    const std::string poster = testing::makeThumbnailJpeg(bench.www, "/poster.jpg");
    bench.server.setDelay(poster, 30);
    Json request = bench.request(35, path, "video", "mkv");
    request["thumbnail"] = bench.server.url(poster);

    Json result;
    std::thread run([&] { result = bench.download(request); });
    const bool published = waitForFile(bench.target / "Wetterbericht.mkv");
    const Json stopped = bench.call(method, Json::array({35, "run-35"}));
    // The held picture was only there to keep the job running past the stop.
    bench.server.setDelay(poster, 0);
    run.join();
    ASSERT_TRUE(published);

    EXPECT_EQ(stopped, false) << "too late to stop";
    EXPECT_EQ(result.value("success", false), true) << dumpJson(result);
    EXPECT_EQ(result.value("message", ""), kDownloadFinishedText);
    EXPECT_EQ(bench.progress(35).back().value("phase", ""), kPhaseFinished);
    EXPECT_EQ(bench.stagingFolders(), Strings{}) << "nothing kept to resume";
    EXPECT_EQ(mediaIn(bench.target), Strings{"Wetterbericht.mkv"});
  }
}

// A cancel ends the tool's whole process group and leaves the target as it
// was: the job's partial files go with its staging folder, another job's
// files stay, and nothing lands in the trash.
TEST(DownloadJob, CancelStopsTheToolAndTouchesNoOtherFile) {
  JobBench bench;
  const std::string path = testing::makeProgressiveMp4(bench.www, "/lang.mp4", 20, 1000);
  bench.server.setRate("/lang.mp4", 200000);
  fs::create_directories(bench.target);
  testing::writeFile(bench.target / "Wetterbericht.mp4.part", "another job's partial file");
  testing::writeFile(bench.target / "Wetterbericht.jpg", "the user's picture");

  Json result;
  std::thread run([&] { result = bench.download(bench.request(40, path, "video", "mkv")); });
  const bool underWay = bench.waitForTransfer(40);
  EXPECT_EQ(bench.call("CancelDownloadRun", Json::array({40, "run-40"})), true);
  run.join();
  ASSERT_TRUE(underWay);

  EXPECT_EQ(result.value("canceled", false), true) << dumpJson(result);
  EXPECT_EQ(result.value("message", ""), "Download abgebrochen.");
  EXPECT_EQ(result.value("outcome", ""), "canceled");
  EXPECT_EQ(result.value("outputDir", ""), bench.target.string());
  EXPECT_EQ(testing::processesMentioning(bench.server.url("/lang.mp4")).size(), 0u);
  EXPECT_EQ(bench.stagingFolders(), Strings{});
  EXPECT_EQ(sortedNames(bench.target), (Strings{"Wetterbericht.jpg", "Wetterbericht.mp4.part"}));
  EXPECT_EQ(sortedNames(bench.env.home() / ".local/share/Trash/files"), Strings{});
  EXPECT_EQ(bench.progress(40).back().value("phase", ""), kPhaseCanceled);
}

// A cancel while the tool's version check still runs (on a loaded machine
// it takes seconds) ends the call at once, and the check that nobody waits
// for any more ends with it. The job's run starts beside the check; it
// fails here, so the job waits for the check to tell whether the tool or
// the source failed.
TEST(DownloadJob, ACancelDuringTheToolsCheckEndsTheCallAtOnce) {
  testing::ScopedTestEnv env;
  testing::FakeYtDlp fake(env.root() / "tools");
  fake.holdVersion();
  fs::create_symlink(testing::toolsDir() / "ffmpeg", fake.dir() / "ffmpeg");
  AppTestSeams seams;
  seams.toolSearchDirs = std::vector<fs::path>{fake.dir()};
  App app(std::move(seams));
  const fs::path target = env.root() / "Medien";
  const Json request = {{"jobId", 41},
                        {"runToken", "run-41"},
                        {"url", "https://example.org/clip.mp4"},
                        {"title", "Wetterbericht"},
                        {"analysisValidated", true},
                        {"targetDir", target.string()},
                        {"mode", "video"},
                        {"videoFormat", "mkv"},
                        {"videoQuality", "best"},
                        {"pattern", "{title}"},
                        {"conflictRule", "number"}};
  auto pending =
      std::async(std::launch::async, [&] { return bridgeTable().call(app, "DownloadMedia", Json::array({request})); });
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (fake.heldVersionPid() == 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
  const int check = fake.heldVersionPid();
  ASSERT_NE(check, 0) << "the version check never started";

  const auto cancelledAt = std::chrono::steady_clock::now();
  EXPECT_EQ(bridgeTable().call(app, "CancelDownloadRun", Json::array({41, "run-41"})).value_or(Json()), Json(true));
  ASSERT_EQ(pending.wait_for(2s), std::future_status::ready) << "the call waited for the version check";
  EXPECT_LT(std::chrono::steady_clock::now() - cancelledAt, 2s);
  const auto answer = pending.get();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->value("outcome", ""), "canceled") << dumpJson(*answer);
  EXPECT_TRUE(testing::processEndsWithin(check, testing::scaledLimit(10s))) << "the abandoned check ran on";
  EXPECT_LE(fake.calls().size(), 1u) << "the tool ran again after the cancel";
  for (const auto& name : sortedNames(env.tmp())) EXPECT_FALSE(name.starts_with("KAVRIN-download-")) << name;
}

// The job's run starts before the tool's check has answered; a broken tool
// is still named as such once its check fails, never as the source's
// failure.
TEST(DownloadJob, ABrokenToolIsNamedNotTheSource) {
  testing::ScopedTestEnv env;
  const fs::path tools = env.root() / "tools";
  fs::create_directories(tools);
  testing::writeFile(tools / "yt-dlp",
                     "#!/bin/sh\necho 'ERROR: Unable to download webpage: HTTP Error 404' >&2\nexit 1\n");
  fs::permissions(tools / "yt-dlp", fs::perms::owner_all);
  fs::create_symlink(testing::toolsDir() / "ffmpeg", tools / "ffmpeg");
  AppTestSeams seams;
  seams.toolSearchDirs = std::vector<fs::path>{tools};
  App app(std::move(seams));
  const fs::path target = env.root() / "Medien";
  const Json request = {{"jobId", 42},
                        {"runToken", "run-42"},
                        {"url", "https://example.org/clip.mp4"},
                        {"title", "Wetterbericht"},
                        {"analysisValidated", true},
                        {"targetDir", target.string()},
                        {"mode", "video"},
                        {"videoFormat", "mkv"},
                        {"videoQuality", "best"},
                        {"pattern", "{title}"},
                        {"conflictRule", "number"}};
  const auto answer = bridgeTable().call(app, "DownloadMedia", Json::array({request}));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->value("outcome", ""), "failed");
  EXPECT_EQ((*answer)["sourceError"].value("code", ""), "COMPONENT_UNAVAILABLE") << dumpJson(*answer);
  EXPECT_NE(answer->value("message", "").find("yt-dlp"), std::string::npos) << dumpJson(*answer);
  EXPECT_EQ(sortedNames(target), Strings{});
}

// A folder that is not absolute would land under whatever the working
// folder is: refused before anything runs, and nothing is made.
TEST(DownloadJob, ARelativeTargetFolderIsRefused) {
  JobBench bench;
  const fs::path work = bench.env.root() / "work";
  fs::create_directories(work);
  const fs::path before = fs::current_path();
  fs::current_path(work);
  struct Back {
    fs::path dir;
    ~Back() { fs::current_path(dir); }
  } back{before};
  for (const char* folder : {"~/Videos", "Videos", "./x/../Videos"}) {
    SCOPED_TRACE(folder);
    Json request = bench.request(55, "/clip.mp4", "video", "mkv");
    request["targetDir"] = folder;
    const Json result = bench.download(request);
    EXPECT_EQ(result.value("success", true), false) << dumpJson(result);
    EXPECT_EQ(result.value("message", ""), kRelativeTargetFolderText);
    EXPECT_EQ(sortedNames(work), Strings{});
  }
  EXPECT_EQ(bench.server.requestTargets(), Strings{});
  EXPECT_EQ(bench.stagingFolders(), Strings{});
}

TEST(DownloadJob, AMissingSourceFailsWithItsSourceError) {
  JobBench bench;
  const Json result = bench.download(bench.request(50, "/fehlt.mp4", "video", "mkv"));
  EXPECT_EQ(result.value("success", true), false) << dumpJson(result);
  EXPECT_EQ(result.value("outputDir", ""), bench.target.string());
  ASSERT_TRUE(result.contains("sourceError"));
  EXPECT_EQ(result["sourceError"].value("code", ""), sourceErrorCodeWord(kErrSourceNotFound));
  EXPECT_EQ(result.value("message", ""), result["sourceError"].value("message", ""));
  const auto events = bench.progress(50);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().value("phase", ""), kPhaseFailed);
  EXPECT_EQ(events.back()["sourceError"].value("code", ""), sourceErrorCodeWord(kErrSourceNotFound));
  EXPECT_EQ(bench.stagingFolders(), Strings{});
}

// An app whose playback check of a file runs through a stand-in program:
// `checkCase` is a shell case branch on the checked file; every other call
// goes on to the real check. The stand-in keeps the plug-in from leaving its
// record of the files it checked (a folder takes the record's name), so the
// job checks the finished file itself.
std::unique_ptr<App> appWithStandInCheck(JobBench& bench, const std::string& checkCase) {
  const fs::path program = bench.env.root() / "app" / "bin" / "kavrin";
  testing::writeFile(program,
                     "#!/bin/sh\n[ -n \"$KAVRIN_QT_RECORD\" ] && mkdir -p \"$KAVRIN_QT_RECORD\"\n"
                     "case \"$2\" in " +
                         checkCase + " esac\nexec '" + testing::kavrinCallPath().string() + "' \"$@\"\n");
  fs::permissions(program, fs::perms::owner_all);
  fs::create_directories(bench.env.root() / "app" / "Resources" / "kavrin-plugins");
  fs::copy_file(
      testing::kavrinCallPath().parent_path().parent_path() / "Resources" / "kavrin-plugins" / "quicktime.zip",
      bench.env.root() / "app" / "Resources" / "kavrin-plugins" / "quicktime.zip");
  AppTestSeams seams;
  seams.toolSearchDirs = std::vector<fs::path>{testing::toolsDir()};
  seams.programPath = program.string();
  return std::make_unique<App>(std::move(seams));
}

// A finished MP4 that fails the final playback check is complete all the
// same: it is published under its name, with its thumbnail, and the job
// says what failed and where the file is, without a retry (a new download
// would end the same way); nothing stays in the temporary folder. The
// stand-in program answers the job's check of the finished file with the
// real probe's verdict on an H.264 file with MP3 sound.
TEST(DownloadJob, AnMP4ThatFailsTheFinalCheckIsPublishedAndSaysSo) {
  JobBench bench;
  const std::string page = makeHlsPage(bench);
  const fs::path mp3 = bench.env.root() / "mp3.mp4";
  testing::runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=1", "-f", "lavfi", "-i",
                      "sine=duration=1", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a",
                      "libmp3lame", "-shortest", mp3.string()});
  auto app = appWithStandInCheck(bench, "*/KAVRIN-download-*/Wetterbericht.mp4) exec '" +
                                            testing::kavrinCallPath().string() + "' \"$1\" '" + mp3.string() + "';;");

  auto answer = bridgeTable().call(*app, "DownloadMedia", Json::array({bench.request(70, page, "video", "mp4")}));
  ASSERT_TRUE(answer) << answer.error();
  const Json& result = *answer;
  EXPECT_EQ(result.value("success", true), false) << dumpJson(result);
  EXPECT_EQ(result.value("outcome", ""), "failed");
  EXPECT_EQ(result.value("message", ""), kMP4PublishedUnverifiedText);
  ASSERT_TRUE(result.contains("sourceError"));
  const Json& error = result["sourceError"];
  EXPECT_EQ(error.value("code", ""), sourceErrorCodeWord(kErrQuickTimeMP4Failed));
  EXPECT_EQ(error.value("message", ""), kMP4PublishedUnverifiedText);
  EXPECT_FALSE(error.value("retryable", true));
  EXPECT_FALSE(error.value("autoRetryable", true));
  EXPECT_NE(error.value("technicalDetails", "").find("Audiospur"), std::string::npos) << dumpJson(result);
  EXPECT_EQ(result.value("outputDir", ""), bench.target.string());
  EXPECT_EQ(sortedNames(bench.target), (Strings{"Wetterbericht.mp4", "_thumbs"}));
  EXPECT_EQ(sortedNames(bench.target / "_thumbs"), Strings{"Wetterbericht.mp4.jpg"});
  EXPECT_EQ(videoHeight(ffprobe(bench.target / "Wetterbericht.mp4")), 360);
  EXPECT_EQ(bench.stagingFolders(), Strings{});
}

// A close while the finished MP4 is being verified waits for the job to
// publish it: the download is kept, never removed with the paused jobs'
// folders. The stand-in program takes its time over the job's check.
TEST(DownloadJob, ACloseDuringVerificationKeepsTheFinishedFile) {
  JobBench bench;
  const std::string page = makeHlsPage(bench);
  const fs::path verifying = bench.env.root() / "verifying";
  auto app =
      appWithStandInCheck(bench, "*/KAVRIN-download-*/Wetterbericht.mp4) : > '" + verifying.string() + "'; sleep 2;;");

  Json result;
  std::thread run([&] {
    auto answer = bridgeTable().call(*app, "DownloadMedia", Json::array({bench.request(75, page, "video", "mp4")}));
    if (answer) result = *answer;
  });
  const bool underWay = waitForFile(verifying);
  CancelSource limit(kCloseStepLimit);
  auto closed = app->downloadRuns().stopDownloadsForClose(limit.token());
  run.join();
  ASSERT_TRUE(underWay);

  EXPECT_TRUE(closed) << closed.error().message();
  EXPECT_EQ(result.value("success", false), true) << dumpJson(result);
  EXPECT_EQ(mediaIn(bench.target), Strings{"Wetterbericht.mp4"});
  EXPECT_EQ(bench.stagingFolders(), Strings{});
}

// A download paused while its MP4 is post-processed keeps its complete
// media; its source then goes away (every request answers 404). The next
// run finishes and publishes the kept media without asking the source; a
// run that fails on the way keeps the folder for the one after it. The
// stand-in program holds the plug-in's check of its work file, or fails
// it, while a file of the test's says so.
TEST(DownloadJob, AMediaKeptAtAPauseIsPublishedWhenItsSourceIsGone) {
  JobBench bench;
  const std::string page = makeHlsPage(bench);
  const fs::path hold = bench.env.root() / "hold";
  const fs::path held = bench.env.root() / "held";
  const fs::path fail = bench.env.root() / "fail";
  testing::writeFile(hold, "");
  auto app = appWithStandInCheck(bench, "*/.kavrinqt-*) if [ -e '" + hold.string() + "' ]; then : > '" + held.string() +
                                            "'; sleep 60; fi; if [ -e '" + fail.string() +
                                            "' ]; then echo '1 1 1'; exit 1; fi;;");
  auto run = [&](const std::string& token) {
    Json request = bench.request(85, page, "video", "mp4");
    request["runToken"] = token;
    auto answer = bridgeTable().call(*app, "DownloadMedia", Json::array({request}));
    return answer ? *answer : Json();
  };

  Json paused;
  std::thread first([&] { paused = run("erst"); });
  const bool postProcessing = waitForFile(held);
  if (postProcessing) {
    EXPECT_EQ(bridgeTable().call(*app, "PauseDownload", Json::array({85})).value_or(Json()), true);
  }
  first.join();
  ASSERT_TRUE(postProcessing);
  EXPECT_EQ(paused.value("outcome", ""), "paused") << dumpJson(paused);
  ASSERT_EQ(bench.stagingFolders().size(), 1u);
  const Strings kept = bench.stagingFolders();

  fs::remove_all(bench.www);
  fs::create_directories(bench.www);
  fs::remove(hold);
  const std::size_t asked = bench.server.requestTargets().size();

  testing::writeFile(fail, "");
  const Json failed = run("zweit");
  EXPECT_EQ(failed.value("outcome", ""), "failed") << dumpJson(failed);
  EXPECT_EQ(failed["sourceError"].value("code", ""), sourceErrorCodeWord(kErrQuickTimeMP4Failed)) << dumpJson(failed);
  EXPECT_EQ(bench.stagingFolders(), kept) << "a failed run keeps the complete media";
  EXPECT_EQ(mediaIn(bench.target), Strings{});

  fs::remove(fail);
  const Json finished = run("dritt");
  EXPECT_EQ(finished.value("outcome", ""), "completed") << dumpJson(finished);
  EXPECT_EQ(mediaIn(bench.target), Strings{"Wetterbericht.mp4"});
  EXPECT_EQ(videoHeight(ffprobe(bench.target / "Wetterbericht.mp4")), 360);
  EXPECT_EQ(bench.stagingFolders(), Strings{});
  // Neither the page nor its stream was asked again; only the picture,
  // which a finished file may lack, was looked for.
  const Strings requests = bench.server.requestTargets();
  for (auto it = requests.begin() + static_cast<std::ptrdiff_t>(asked); it != requests.end(); ++it) {
    EXPECT_TRUE(it->ends_with(".jpg")) << *it;
  }
}

// The staging folder in the temporary folder and the target folder on
// another file system: the file is copied across, under its final name.
TEST(DownloadJob, PublishesAcrossFileSystems) {
  JobBench bench;
  const std::string page = makeHlsPage(bench);
  fs::create_directories(bench.target);
  if (::mount("tmpfs", bench.target.c_str(), "tmpfs", 0, "size=64m,mode=0755") != 0) {
    GTEST_SKIP() << "no tmpfs can be mounted here; the copy is tested through its seam in staged_publishing_test";
  }
  struct Unmount {
    fs::path dir;
    ~Unmount() { ::umount2(dir.c_str(), MNT_DETACH); }
  } unmount{bench.target};
  const Json result = bench.download(bench.request(60, page, "video", "mp4"));
  EXPECT_EQ(result.value("success", false), true) << dumpJson(result);
  EXPECT_EQ(sortedNames(bench.target), (Strings{"Wetterbericht.mp4", "_thumbs"}));
  auto probe = testing::runCommand(
      {testing::kavrinCallPath().string(), "--kavrin-quicktime-verify", (bench.target / "Wetterbericht.mp4").string()});
  EXPECT_EQ(probe.exitCode, 0) << probe.out << probe.err;
  EXPECT_EQ(sortedNames(bench.target / "_thumbs"), Strings{"Wetterbericht.mp4.jpg"});
}

// The MP4 path does each step once. The program's two executables are
// wrappers that log each start and the libraries each start loads, the
// tools are wrappers that log their arguments: the downloaded file (whose
// index is in front already) is probed once and written once, with its tags
// and cover in that pass, and checked once, by the probe's small program,
// which loads no window library.
TEST(DownloadJob, TheMP4PathProbesWritesAndChecksOnce) {
  JobBench bench;
  const std::string clip = testing::makeProgressiveMp4(bench.www, "/clip.mp4", 2, 300);
  const std::string poster = testing::makeThumbnailJpeg(bench.www, "/poster.jpg");
  const std::string page = testing::makeMediaPage(bench.www, "/seite.html", "Wetterbericht", clip, poster);
  const fs::path root = bench.env.root();
  const fs::path log = root / "starts.log";
  const fs::path loads = root / "loads";
  fs::create_directories(loads);
  auto wrap = [&](const fs::path& wrapper, const fs::path& real, bool traceLoads) {
    fs::create_directories(wrapper.parent_path());
    testing::writeFile(
        wrapper,
        "#!/bin/sh\necho \"" + wrapper.filename().string() + " $*\" >> '" + log.string() + "'\n" +
            (traceLoads ? "export LD_DEBUG=libs LD_DEBUG_OUTPUT='" + (loads / "ld").string() + "'\n" : std::string()) +
            "exec '" + real.string() + "' \"$@\"\n");
    fs::permissions(wrapper, fs::perms::owner_all);
  };
  const fs::path bin = testing::binaryDir() / "bin";
  wrap(root / "app" / "bin" / "kavrin", bin / "kavrin", true);
  wrap(root / "app" / "bin" / "kavrin-probe", bin / "kavrin-probe", true);
  fs::create_directories(root / "app" / "Resources" / "kavrin-plugins");
  fs::copy_file(testing::binaryDir() / "Resources" / "kavrin-plugins" / "quicktime.zip",
                root / "app" / "Resources" / "kavrin-plugins" / "quicktime.zip");
  for (const char* tool : {"yt-dlp", "ffmpeg", "ffprobe", "deno"}) {
    wrap(root / "tools" / tool, testing::toolsDir() / tool, false);
  }
  AppTestSeams seams;
  seams.toolSearchDirs = std::vector<fs::path>{root / "tools"};
  seams.programPath = (root / "app" / "bin" / "kavrin").string();
  App app(std::move(seams));

  auto answer = bridgeTable().call(app, "DownloadMedia", Json::array({bench.request(80, page, "video", "mp4")}));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->value("success", false), true) << dumpJson(*answer);

  // The result is what the separate steps made: tags, cover, index in front.
  const fs::path file = bench.target / "Wetterbericht.mp4";
  const Json probe = ffprobe(file);
  EXPECT_TRUE(formatTag(probe, "title").starts_with("Wetterbericht")) << dumpJson(probe["format"]);
  EXPECT_TRUE(formatTag(probe, "comment").starts_with("KAVRIN_LIBRARY_V1:")) << dumpJson(probe["format"]);
  EXPECT_TRUE(hasCoverPicture(probe));
  const std::string bytes = testing::readFile(file);
  EXPECT_LT(bytes.find("moov"), bytes.find("mdat"));
  EXPECT_EQ(sortedNames(bench.target / "_thumbs"), Strings{"Wetterbericht.mp4.jpg"});
  auto check = testing::runCommand({testing::kavrinCallPath().string(), "--kavrin-quicktime-verify", file.string()});
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;

  int probes = 0, writes = 0, checks = 0;
  std::string starts = testing::readFile(log);
  for (std::size_t pos = 0, end; pos < starts.size(); pos = end + 1) {
    end = starts.find('\n', pos);
    if (end == std::string::npos) end = starts.size();
    const std::string line = starts.substr(pos, end - pos);
    if (line.starts_with("ffprobe ")) ++probes;  // any start: a version check costs as much
    if (line.find("KAVRIN-download-") == std::string::npos) continue;  // the tools' own health checks
    if (line.starts_with("ffmpeg ") && line.ends_with(".mp4")) ++writes;  // an MP4 written
    if (line.find("--kavrin-quicktime-verify") != std::string::npos) {
      ++checks;
      EXPECT_TRUE(line.starts_with("kavrin-probe ")) << line;
    }
  }
  EXPECT_EQ(probes, 1) << starts;
  EXPECT_EQ(writes, 1) << starts;
  EXPECT_EQ(checks, 1) << starts;
  // What the checks loaded: the media backend, and nothing of the window.
  std::string loaded;
  for (const auto& name : sortedNames(loads)) loaded += testing::readFile(loads / name);
  EXPECT_NE(loaded.find("kavrin-media.so"), std::string::npos);
  for (const char* window : {"libgtk-3", "libwebkit2gtk", "libjavascriptcoregtk"}) {
    EXPECT_EQ(loaded.find(window), std::string::npos) << window;
  }
}

}  // namespace
}  // namespace kavrin
