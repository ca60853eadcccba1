// Downloads from sources shaped as real sites serve them (a DASH manifest
// with renditions between the common heights and two frame rates at one
// height, a podcast episode, an XSPF list), with the real yt-dlp, ffmpeg and
// ffprobe against a local server: what the analysis offers under a label is
// what the job downloads, and a source is downloaded as what it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <ostream>
#include <stdexcept>
#include <sys/stat.h>

#include "download/download_args.h"
#include "download/download_job.h"
#include "download/progress_events.h"
#include "testing/download_bench.h"
#include "testing/https_test_server.h"
#include "testing/media_generator.h"
#include "testing/scratch_volume.h"
#include "testing/test_env.h"
#include "text/ascii_text.h"
#include "text/unicode_text.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

Strings mediaNames(const fs::path& dir) {
  Strings out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    if (e.is_regular_file()) out.push_back(e.path().filename().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

Json ffprobe(const fs::path& file) {
  auto run = testing::runCommand({(testing::toolsDir() / "ffprobe").string(), "-v", "error", "-show_streams",
                                  "-show_format", "-of", "json", file.string()});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  return parseJsonText(run.out);
}

int videoHeight(const Json& probe) {
  for (const auto& s : probe.value("streams", Json::array())) {
    if (s.value("codec_type", "") == "video" && s["disposition"].value("attached_pic", 0) == 0) {
      return s.value("height", 0);
    }
  }
  return 0;
}

std::string formatTag(const Json& probe, std::string_view key) {
  if (!probe.contains("format") || !probe["format"].contains("tags")) return {};
  for (const auto& [k, v] : probe["format"]["tags"].items()) {
    if (asciiLower(k) == key && v.is_string()) return v.get<std::string>();
  }
  return {};
}

// A DASH manifest with video renditions of 1080 lines at 50 and at 25 fps,
// 384 and 288 lines (heights between the common ones, as broadcasters
// serve them) and one audio stream. ffmpeg writes the frame rate on the
// adaptation set only; the manifest carries it on each representation, as
// real manifests do, so that the tool reads it.
std::string makeRenditionLadder(const fs::path& www) {
  const fs::path dash = www / "ladder";
  fs::create_directories(dash);
  testing::runFfmpeg({"-f",
                      "lavfi",
                      "-i",
                      "testsrc=size=160x1080:rate=50:duration=1",
                      "-f",
                      "lavfi",
                      "-i",
                      "testsrc=size=160x1080:rate=25:duration=1",
                      "-f",
                      "lavfi",
                      "-i",
                      "testsrc=size=160x384:rate=25:duration=1",
                      "-f",
                      "lavfi",
                      "-i",
                      "testsrc=size=160x288:rate=25:duration=1",
                      "-f",
                      "lavfi",
                      "-i",
                      "sine=duration=1",
                      "-map",
                      "0:v",
                      "-map",
                      "1:v",
                      "-map",
                      "2:v",
                      "-map",
                      "3:v",
                      "-map",
                      "4:a",
                      "-c:v",
                      "libx264",
                      "-preset",
                      "ultrafast",
                      "-b:v",
                      "60k",
                      "-c:a",
                      "aac",
                      "-b:a",
                      "64k",
                      "-f",
                      "dash",
                      "-seg_duration",
                      "1",
                      "-use_template",
                      "1",
                      "-use_timeline",
                      "0",
                      "-adaptation_sets",
                      "id=0,streams=0 id=1,streams=1 id=2,streams=2 id=3,streams=3 id=4,streams=4",
                      (dash / "manifest.mpd").string()});
  std::string mpd = testing::readFile(dash / "manifest.mpd");
  const std::pair<const char*, const char*> rates[] = {{"0", "50"}, {"1", "25"}, {"2", "25"}, {"3", "25"}};
  for (const auto& [id, rate] : rates) {
    const std::string tag = std::string("<Representation id=\"") + id + "\" ";
    const auto at = mpd.find(tag);
    if (at == std::string::npos) throw std::runtime_error("representation " + std::string(id) + " missing");
    mpd.insert(at + tag.size(), std::string("frameRate=\"") + rate + "\" ");
  }
  testing::writeFile(dash / "manifest.mpd", mpd);
  return "/ladder/manifest.mpd";
}

// A DASH manifest with renditions of 1088 and 234 lines (an encoder's
// macroblock heights) and one audio stream.
std::string makeOddHeightLadder(const fs::path& www) {
  const fs::path dash = www / "odd";
  fs::create_directories(dash);
  testing::runFfmpeg({"-f",
                      "lavfi",
                      "-i",
                      "testsrc=size=160x1088:rate=25:duration=1",
                      "-f",
                      "lavfi",
                      "-i",
                      "testsrc=size=160x234:rate=25:duration=1",
                      "-f",
                      "lavfi",
                      "-i",
                      "sine=duration=1",
                      "-map",
                      "0:v",
                      "-map",
                      "1:v",
                      "-map",
                      "2:a",
                      "-c:v",
                      "libx264",
                      "-preset",
                      "ultrafast",
                      "-b:v",
                      "60k",
                      "-c:a",
                      "aac",
                      "-b:a",
                      "64k",
                      "-f",
                      "dash",
                      "-seg_duration",
                      "1",
                      "-use_template",
                      "1",
                      "-use_timeline",
                      "0",
                      "-adaptation_sets",
                      "id=0,streams=0 id=1,streams=1 id=2,streams=2",
                      (dash / "manifest.mpd").string()});
  return "/odd/manifest.mpd";
}

// A DASH manifest with renditions of 1440 and 720 lines (nothing between)
// and one audio stream.
std::string makeWideGapLadder(const fs::path& www) {
  const fs::path dash = www / "gap";
  fs::create_directories(dash);
  testing::runFfmpeg({"-f",
                      "lavfi",
                      "-i",
                      "testsrc=size=160x1440:rate=25:duration=1",
                      "-f",
                      "lavfi",
                      "-i",
                      "testsrc=size=160x720:rate=25:duration=1",
                      "-f",
                      "lavfi",
                      "-i",
                      "sine=duration=1",
                      "-map",
                      "0:v",
                      "-map",
                      "1:v",
                      "-map",
                      "2:a",
                      "-c:v",
                      "libx264",
                      "-preset",
                      "ultrafast",
                      "-b:v",
                      "60k",
                      "-c:a",
                      "aac",
                      "-b:a",
                      "64k",
                      "-f",
                      "dash",
                      "-seg_duration",
                      "1",
                      "-use_template",
                      "1",
                      "-use_timeline",
                      "0",
                      "-adaptation_sets",
                      "id=0,streams=0 id=1,streams=1 id=2,streams=2",
                      (dash / "manifest.mpd").string()});
  return "/gap/manifest.mpd";
}

// An HLS stream of 2-second segments ("seg0.ts", ...) under www/<dir> with
// a master playlist that declares the rendition's resolution and codecs
// when `declared`, and neither otherwise (as many servers write them).
struct HlsShape {
  bool video = true;
  bool audio = true;
  bool declared = true;
  int seconds = 6;
};
std::string makeHlsStream(const fs::path& www, const std::string& dir, const HlsShape& shape) {
  const fs::path folder = www / dir;
  fs::create_directories(folder);
  const std::string duration = std::to_string(shape.seconds);
  std::vector<std::string> args;
  if (shape.video) {
    args.insert(args.end(), {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=" + duration});
  }
  if (shape.audio) args.insert(args.end(), {"-f", "lavfi", "-i", "sine=duration=" + duration});
  if (shape.video) {
    args.insert(args.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-g", "50", "-pix_fmt", "yuv420p"});
  }
  if (shape.audio) args.insert(args.end(), {"-c:a", "aac", "-b:a", "64k"});
  args.insert(args.end(), {"-f", "hls", "-hls_time", "2", "-hls_list_size", "0", "-hls_segment_filename",
                           (folder / "seg%d.ts").string(), (folder / "media.m3u8").string()});
  testing::runFfmpeg(args);
  std::string variant = "#EXT-X-STREAM-INF:BANDWIDTH=300000";
  if (shape.declared) {
    if (shape.video) variant += ",RESOLUTION=160x120";
    std::string codecs;
    if (shape.video) codecs = "avc1.64000c";
    if (shape.audio) codecs += std::string(codecs.empty() ? "" : ",") + "mp4a.40.2";
    variant += ",CODECS=\"" + codecs + "\"";
  }
  testing::writeFile(folder / "master.m3u8", "#EXTM3U\n" + variant + "\nmedia.m3u8\n");
  return "/" + dir + "/master.m3u8";
}

class SourceShapesDownload : public ::testing::Test, protected testing::DownloadBench {
 protected:
  Json request(std::int64_t jobId, const std::string& url, const std::string& title, const std::string& mode,
               const std::string& format, const std::string& quality) const {
    Json r = {{"jobId", jobId},
              {"runToken", "run-" + std::to_string(jobId)},
              {"url", url},
              {"title", title},
              {"analysisValidated", true},
              {"targetDir", target.string()},
              {"mode", mode},
              {"pattern", "{title}"},
              {"conflictRule", "number"},
              {"filenameOptionsEnabled", true}};
    if (mode == "audio") {
      r["audioFormat"] = format;
      r["audioQuality"] = quality;
    } else {
      r["videoFormat"] = format;
      r["videoQuality"] = quality;
    }
    return r;
  }

  // A failure with a source error of that code that no retry is offered
  // for, by hand or by the queue.
  static void expectFinalFailure(const Json& result, SourceErrorCode code) {
    EXPECT_FALSE(result.value("success", true)) << dumpJson(result);
    EXPECT_FALSE(result.value("canceled", false)) << dumpJson(result);
    ASSERT_TRUE(result.contains("sourceError")) << dumpJson(result);
    const Json& error = result["sourceError"];
    EXPECT_EQ(error.value("code", ""), sourceErrorCodeWord(code)) << dumpJson(result);
    EXPECT_FALSE(error.value("retryable", true)) << dumpJson(result);
    EXPECT_FALSE(error.value("autoRetryable", true)) << dumpJson(result);
    EXPECT_EQ(result.value("message", ""), error.value("message", "?"));
  }

  // The preview the page asks for the job it queues.
  Json preview(const Json& r) {
    Json p = {{"mode", r["mode"]}, {"pattern", r["pattern"]}, {"title", r["title"]}};
    for (const char* key :
         {"videoQuality", "videoFormat", "audioQuality", "audioFormat", "filenameArtist", "filenameQuality",
          "filenameCompatibilityFilter", "filenameCustomPattern", "bestVideo", "videoQualities"}) {
      if (r.contains(key)) p[key] = r[key];
    }
    return call("PreviewDownloadFilename", Json::array({p}));
  }

  Strings serverTargets(std::string_view prefix) const {
    Strings out;
    for (const auto& t : server.requestTargets()) {
      if (t.starts_with(prefix)) out.push_back(t);
    }
    return out;
  }
};

// The selectors of the labels the analysis offers reach the rendition
// offered under each label: "360p" the 384-line one, "1080p" the 25 fps one
// where the same height also comes at 50 fps, "1080p50" that one.
TEST_F(SourceShapesDownload, EachOfferedLabelSelectsItsOwnRendition) {
  const std::string link = server.url(makeRenditionLadder(www));
  Json offer = call("GetAvailableFormats", Json::array({link}));
  EXPECT_EQ(offer["videoQualities"], Json::array({"best", "1080p50", "1080p", "360p", "288p"})) << dumpJson(offer);

  struct Case {
    const char* quality;
    const char* format;
    const char* chosen;  // height and frame rate the tool picks
  };
  const Case cases[] = {
      {"360p", "mp4", "384 25"},   {"360p", "mkv", "384 25"},     {"1080p", "mp4", "1080 25"},
      {"1080p", "mkv", "1080 25"}, {"1080p50", "mp4", "1080 50"}, {"1080p50", "avi", "1080 50"},
      {"288p", "mp4", "288 25"},   {"best", "mp4", "1080 50"},
  };
  const std::string ytdlp = (testing::toolsDir() / "yt-dlp").string();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.quality) + " " + c.format);
    const std::string selector = videoDownloadSelection(c.quality, c.format).selector;
    auto run = testing::runCommand(
        {ytdlp, "--ignore-config", "-f", selector, "--simulate", "--print", "%(height)s %(fps)s", link});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(trimSpace(run.out), c.chosen) << selector;
  }
}

// The whole job: "360p" downloads the 384-line rendition, the name says so,
// and the reported quality is the label it was offered under.
TEST_F(SourceShapesDownload, ChoosingALabelDownloadsTheRenditionOfferedUnderIt) {
  const std::string link = server.url(makeRenditionLadder(www));
  Json r = request(1, link, "Treppe", "video", "mp4", "360p");
  r["pattern"] = "{title} - {quality}";
  r["filenameQuality"] = true;
  const Json result = download(r);
  ASSERT_TRUE(result.value("success", false)) << dumpJson(result);
  EXPECT_EQ(mediaNames(target), Strings{"Treppe - 360p.mp4"});
  EXPECT_EQ(videoHeight(ffprobe(target / "Treppe - 360p.mp4")), 384);
  Strings reported;
  for (const auto& e : progress(1)) {
    if (e.contains("actualVideoQuality")) reported.push_back(e["actualVideoQuality"].get<std::string>());
  }
  EXPECT_EQ(reported, Strings{"360p"});
}

// A broadcaster's shape: the master offers one 1080-line stream without
// audio, its sound a separate rendition. 720p is refused in MP4 and MKV,
// analysed or not, with a text that names what the source offers, nothing
// published and no retry; 1080p gets the picture with its sound.
TEST_F(SourceShapesDownload, AQualityNoFormatMeetsWithItsSoundIsRefusedNamingTheOffer) {
  const fs::path hls = www / "sender";
  fs::create_directories(hls / "video");
  fs::create_directories(hls / "audio");
  testing::runFfmpeg({"-f",
                      "lavfi",
                      "-i",
                      "testsrc=size=160x1080:rate=25:duration=2",
                      "-c:v",
                      "libx264",
                      "-preset",
                      "ultrafast",
                      "-pix_fmt",
                      "yuv420p",
                      "-an",
                      "-f",
                      "hls",
                      "-hls_time",
                      "2",
                      "-hls_list_size",
                      "0",
                      "-hls_segment_filename",
                      (hls / "video" / "seg%d.ts").string(),
                      (hls / "video" / "media.m3u8").string()});
  makeHlsStream(www, "sender/audio", {.video = false, .seconds = 2});
  testing::writeFile(hls / "master.m3u8",
                     "#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"Deutsch\",LANGUAGE=\"de\",DEFAULT=YES,"
                     "AUTOSELECT=YES,URI=\"audio/media.m3u8\"\n"
                     "#EXT-X-STREAM-INF:BANDWIDTH=500000,RESOLUTION=160x1080,CODECS=\"avc1.640028,mp4a.40.2\","
                     "AUDIO=\"aud\"\nvideo/media.m3u8\n");
  const std::string link = server.url("/sender/master.m3u8");
  const std::string refused =
      "Die gewählte Qualität 720p ist bei dieser Quelle nicht verfügbar. Die Quelle bietet: 1080p.";

  struct Case {
    const char* format;
    bool analysed;  // else the job probes the link itself
  };
  std::int64_t jobId = 30;
  for (const Case& c : {Case{"mp4", true}, Case{"mkv", false}}) {
    SCOPED_TRACE(c.format);
    Json r = request(++jobId, link, "Sendung", "video", c.format, "720p");
    r["analysisValidated"] = c.analysed;
    const Json result = download(r);
    expectFinalFailure(result, kErrQualityUnavailable);
    EXPECT_EQ(result.value("message", ""), refused);
    EXPECT_EQ(progress(jobId).back().value("detail", ""), refused);
    EXPECT_EQ(mediaNames(target), Strings{});
    EXPECT_EQ(stagingFolders(), Strings{});
  }

  const Json whole = download(request(40, link, "Sendung", "video", "mkv", "1080p"));
  ASSERT_TRUE(whole.value("success", false)) << dumpJson(whole);
  const Json probe = ffprobe(target / "Sendung.mkv");
  EXPECT_EQ(videoHeight(probe), 1080);
  bool sound = false;
  for (const auto& stream : probe.value("streams", Json::array())) sound |= stream.value("codec_type", "") == "audio";
  EXPECT_TRUE(sound) << dumpJson(probe);
}

// A podcast episode (an MP3 the tool knows as audio only) in video mode is
// refused before anything is downloaded, with the same clear text for MP4
// and MKV and a source error that no retry, by hand or by the queue, is
// offered for.
TEST_F(SourceShapesDownload, AnAudioOnlySourceInVideoModeFailsAtOnce) {
  fs::create_directories(www / "feed");
  testing::runFfmpeg({"-f", "lavfi", "-i", "sine=duration=1", "-b:a", "32k", (www / "feed" / "folge.mp3").string()});
  std::int64_t jobId = 10;
  for (const char* format : {"mp4", "mkv"}) {
    SCOPED_TRACE(format);
    const Json result = download(request(++jobId, server.url("/feed/folge.mp3"), "Folge", "video", format, "best"));
    EXPECT_FALSE(result.value("success", true)) << dumpJson(result);
    EXPECT_FALSE(result.value("canceled", false));
    EXPECT_EQ(result.value("message", ""), kAudioOnlySourceText);
    expectFinalFailure(result, kErrSourceAudioOnly);
    const auto events = progress(jobId);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().value("phase", ""), kPhaseFailed);
    EXPECT_EQ(events.back().value("detail", ""), kAudioOnlySourceText);
    EXPECT_EQ(mediaNames(target), Strings{});
  }
  // The same source in audio mode is fine.
  const Json audio = download(request(20, server.url("/feed/folge.mp3"), "Folge", "audio", "mp3", "best"));
  EXPECT_TRUE(audio.value("success", false)) << dumpJson(audio);
  EXPECT_EQ(mediaNames(target), Strings{"Folge.mp3"});
}

// A feed episode as the page queues it: the analysis showed the artist
// "1LIVE" and the whole title, and the entry's link as the tool listed it
// carried its internal fragment. The MP3 gets the artist and title shown,
// and no tag holds the fragment.
TEST_F(SourceShapesDownload, AFeedEpisodeKeepsTheShownArtistAndACleanLink) {
  fs::create_directories(www / "feed");
  testing::runFfmpeg({"-f", "lavfi", "-i", "sine=duration=1", "-b:a", "32k", (www / "feed" / "plan-b.mp3").string()});
  const std::string clean = server.url("/feed/plan-b.mp3");
  const std::string title = "Plan B Reportage: Vegan ist der Plan (19.08.2013)";
  Json r = request(30, clean + "#__youtubedl_smuggle=%7B%22force_videoid%22%3A+%22ep-1%22%7D", title, "audio", "mp3",
                   "best");
  r["artist"] = "";
  r["resolvedAudioTitle"] = title;
  r["resolvedAudioArtist"] = "1LIVE";
  r["playlistTitle"] = "Plan B Reportage";
  r["filenameArtist"] = true;
  const Json result = download(r);
  ASSERT_TRUE(result.value("success", false)) << dumpJson(result);
  const fs::path file = target / "1LIVE - Plan B Reportage - Vegan ist der Plan (19.08.2013).mp3";
  ASSERT_EQ(mediaNames(target), Strings{file.filename().string()});
  const Json probe = ffprobe(file);
  EXPECT_EQ(formatTag(probe, "artist"), "1LIVE");
  EXPECT_EQ(formatTag(probe, "title"), title);
  EXPECT_EQ(dumpJson(probe).find("__youtubedl_smuggle"), std::string::npos) << dumpJson(probe["format"]);
  EXPECT_NE(dumpJson(probe["format"]).find(clean), std::string::npos) << "the clean link is kept";
  for (const auto& e : progress(30)) {
    EXPECT_EQ(dumpJson(e).find("__youtubedl_smuggle"), std::string::npos) << dumpJson(e);
  }
}

// A podcast feed is analysed with the one request for the feed itself: its
// episodes are listed with title, link and duration as the feed gives
// them, and known as audio by their links. An episode queued from that
// listing is read and downloaded by its job (the tool learns there what
// the episode is: an MP3).
TEST_F(SourceShapesDownload, AFeedIsListedInOneRequestAndItsEpisodesAreReadWhenDownloaded) {
  std::vector<testing::FeedItem> items;
  for (int i = 1; i <= 12; ++i) items.push_back({"Folge " + std::to_string(i), 60 * i + 5});
  const std::string feed = server.url(testing::makePodcastFeed(www, server.url(""), "Hörfeed", items));
  const Json info = call("GetMediaInfo", Json::array({feed}));
  EXPECT_EQ(server.requestTargets(), Strings{"/feed/feed.xml"});
  EXPECT_TRUE(info.value("isPlaylist", false)) << dumpJson(info);
  EXPECT_EQ(info.value("playlistTitle", ""), "Hörfeed");
  EXPECT_EQ(info.value("playlistCount", 0), 12);
  ASSERT_EQ(info["entries"].size(), 12u) << dumpJson(info);
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Json& entry = info["entries"][i];
    EXPECT_EQ(entry.value("title", ""), items[i].title);
    EXPECT_EQ(entry.value("webpage", ""), server.url("/feed/episode.mp3?n=" + std::to_string(i + 1)));
    EXPECT_EQ(entry.value("duration", 0), items[i].seconds);
    EXPECT_EQ(entry.value("playlistIndex", 0), static_cast<int>(i + 1));
  }
  EXPECT_TRUE(info["formats"].value("audioOnly", false)) << dumpJson(info["formats"]);

  const Json& episode = info["entries"][1];
  Json r =
      request(50, episode["webpage"].get<std::string>(), episode["title"].get<std::string>(), "audio", "mp3", "best");
  r["playlistTitle"] = info["playlistTitle"];
  r["playlistIndex"] = 2;
  r["playlistCount"] = 12;
  const Json result = download(r);
  ASSERT_TRUE(result.value("success", false)) << dumpJson(result);
  ASSERT_EQ(mediaNames(target), Strings{"Folge 2.mp3"});
  const Json probe = ffprobe(target / "Folge 2.mp3");
  ASSERT_FALSE(probe["streams"].empty()) << dumpJson(probe);
  EXPECT_EQ(probe["streams"][0].value("codec_name", ""), "mp3");
  EXPECT_EQ(formatTag(probe, "title"), "Folge 2");
  const Strings requests = server.requestTargets();
  EXPECT_NE(std::find(requests.begin(), requests.end(), "/feed/episode.mp3?n=2"), requests.end());
}

// Three tracks of an XSPF list, queued as the analysis lists them, are three
// files.
TEST_F(SourceShapesDownload, EveryTrackOfAnXspfListIsItsOwnFile) {
  fs::create_directories(www / "list");
  testing::runFfmpeg({"-f", "lavfi", "-i", "sine=duration=1", "-b:a", "32k", (www / "list" / "t.mp3").string()});
  std::string tracks;
  for (int i = 1; i <= 3; ++i) {
    tracks += "<track><location>" + server.url("/list/t.mp3?n=" + std::to_string(i)) + "</location><title>Titel " +
              std::to_string(i) + "</title></track>";
  }
  testing::writeFile(www / "list" / "mix.xspf",
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<playlist version=\"1\" "
                     "xmlns=\"http://xspf.org/ns/0/\"><trackList>" +
                         tracks + "</trackList></playlist>\n");
  const Json info = call("GetMediaInfo", Json::array({server.url("/list/mix.xspf")}));
  ASSERT_EQ(info["entries"].size(), 3u) << dumpJson(info);
  std::int64_t jobId = 40;
  for (const auto& entry : info["entries"]) {
    Json r = request(++jobId, entry["webpage"].get<std::string>(), entry["title"].get<std::string>(), "audio", "mp3",
                     "best");
    r["playlistTitle"] = info.value("playlistTitle", "");
    const Json result = download(r);
    EXPECT_TRUE(result.value("success", false)) << dumpJson(result);
  }
  EXPECT_EQ(mediaNames(target), (Strings{"Titel 1.mp3", "Titel 2.mp3", "Titel 3.mp3"}));
}

// A snapped quality: the label the analysis offered is the one the preview
// shows, the file is named with and the job reports, whatever height the
// rendition really has.
// A ladder with a wide gap (1440 and 720 lines asked for 1080) is named as
// the format choice really takes it: 720p, in the preview as on the disk.
// One download per test, so that a slow machine gives each its own time.
struct SnappedQuality {
  const char* name;
  std::string (*makeLadder)(const fs::path& www);
  const char* quality;
  const char* label;
  int height;                  // of the rendition the tool chose
  std::vector<std::string> offered;  // the ladder's labels where the case pins them
};

void PrintTo(const SnappedQuality& c, std::ostream* os) { *os << c.name; }

class SnappedQualities : public SourceShapesDownload, public ::testing::WithParamInterface<SnappedQuality> {};

TEST_P(SnappedQualities, ASnappedQualityNamesTheFileWithItsLabel) {
  const SnappedQuality& c = GetParam();
  const std::string link = server.url(c.makeLadder(www));
  SCOPED_TRACE(std::string(c.quality) + " of " + link);
  // The preview knows the item's offer, as the page's does.
  const Json offer = call("GetAvailableFormats", Json::array({link}));
  if (!c.offered.empty()) {
    EXPECT_EQ(offer["videoQualities"], Json(c.offered)) << dumpJson(offer);
  }
  const std::int64_t jobId = 61;
  const fs::path folder = target / std::to_string(jobId);
  Json r = request(jobId, link, "Treppe", "video", "mkv", c.quality);
  r["targetDir"] = folder.string();
  r["pattern"] = "{title} - {quality}";
  r["filenameQuality"] = true;
  r["bestVideo"] = offer["bestVideo"];
  r["videoQualities"] = offer["videoQualities"];
  const std::string name = std::string("Treppe - ") + c.label + ".mkv";
  const Json shown = preview(r);
  EXPECT_EQ(shown.value("filename", ""), name);
  EXPECT_TRUE(shown.value("exact", false)) << dumpJson(shown);
  r.erase("bestVideo");
  r.erase("videoQualities");
  const Json result = download(r);
  ASSERT_TRUE(result.value("success", false)) << dumpJson(result);
  EXPECT_EQ(mediaNames(folder), Strings{name});
  EXPECT_EQ(videoHeight(ffprobe(folder / name)), c.height);
  Strings reported;
  for (const auto& e : progress(jobId)) {
    if (e.contains("actualVideoQuality")) reported.push_back(e["actualVideoQuality"].get<std::string>());
  }
  EXPECT_EQ(reported, Strings{c.label});
}

INSTANTIATE_TEST_SUITE_P(
    EveryLadder, SnappedQualities,
    ::testing::Values(
        SnappedQuality{"Ladder360p", makeRenditionLadder, "360p", "360p", 384, {}},
        SnappedQuality{"OddHeight1080p", makeOddHeightLadder, "1080p", "1080p", 1088, {"best", "1080p", "240p"}},
        SnappedQuality{"OddHeight240p", makeOddHeightLadder, "240p", "240p", 234, {"best", "1080p", "240p"}},
        SnappedQuality{"WideGap1080p", makeWideGapLadder, "1080p", "720p", 720, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Feed episodes whose titles end alike, as the page queues them (MP3 320K,
// "{title} - {quality}", the compatibility filter on, "skip"), and titles
// with characters no file name takes: each file is published under the
// name the preview showed for it (with its own bit rate where the preview
// says the label is the file's), in audio and in video mode, with the
// filter on and off.
// One target folder per test, its files downloaded one after another (a
// later one must not be taken for an earlier one of a like name), the
// folders side by side, so that a slow machine gives each its own time.
struct PreviewedName {
  const char* title;
  const char* name;
};

struct PreviewedNameFolder {
  const char* mode;
  bool filter;
  bool recheck;  // the job checks the link again: it still names and tags the file as sent
  std::vector<PreviewedName> files;
};

void PrintTo(const PreviewedNameFolder& c, std::ostream* os) {
  *os << c.mode << (c.filter ? " filter" : "") << (c.recheck ? " recheck" : "");
}

class PreviewedNames : public SourceShapesDownload, public ::testing::WithParamInterface<PreviewedNameFolder> {};

TEST_P(PreviewedNames, EveryFileIsPublishedUnderThePreviewedName) {
  const PreviewedNameFolder& c = GetParam();
  const bool audio = std::string_view(c.mode) == "audio";
  fs::create_directories(www / "ep");
  testing::runFfmpeg({"-f", "lavfi", "-i", "sine=duration=1", "-b:a", "32k", (www / "ep" / "ep.mp3").string()});
  const std::string stream = server.url(makeHlsStream(www, "clip", {}));
  const Json offer = call("GetAvailableFormats", Json::array({stream}));
  ASSERT_EQ(offer.value("bestVideo", ""), "120p") << dumpJson(offer);
  const fs::path folder = target / (std::string(c.mode) + (c.filter ? "-filter" : "") + (c.recheck ? "-recheck" : ""));
  std::int64_t jobId = 100;
  int episode = 0;
  for (const auto& file : c.files) {
    SCOPED_TRACE(file.title);
    const Strings before = mediaNames(folder);
    Json r = request(++jobId, audio ? server.url("/ep/ep.mp3?n=" + std::to_string(++episode)) : stream, file.title,
                     c.mode, audio ? "mp3" : "mkv", audio ? "320K" : "best");
    r["targetDir"] = folder.string();
    r["pattern"] = "{title} - {quality}";
    r["conflictRule"] = "skip";
    r["filenameQuality"] = true;
    r["filenameCompatibilityFilter"] = c.filter;
    if (!audio) r["bestVideo"] = offer["bestVideo"];
    const Json shown = preview(r);
    r.erase("bestVideo");
    r["analysisValidated"] = !c.recheck;
    EXPECT_EQ(shown.value("filename", ""), file.name) << dumpJson(shown);
    // The episodes are MP3s at 32 kbit/s, which the tool keeps as they are:
    // the file names their own rate, where the preview names the requested
    // one and says that the label is the finished file's.
    std::string onDisk = file.name;
    if (audio) {
      onDisk.replace(onDisk.rfind("320K"), 4, "32K");
      EXPECT_TRUE(shown.value("labelFromFile", false)) << dumpJson(shown);
    }
    const Json result = download(r);
    ASSERT_TRUE(result.value("success", false)) << dumpJson(result);
    EXPECT_EQ(result.value("outcome", ""), "completed") << dumpJson(result);
    Strings added;
    for (const auto& name : mediaNames(folder)) {
      if (std::find(before.begin(), before.end(), name) == before.end()) added.push_back(name);
    }
    EXPECT_EQ(added, Strings{onDisk});
    if (c.recheck) {
      EXPECT_EQ(formatTag(ffprobe(folder / onDisk), "title"), file.title);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    EveryShape, PreviewedNames,
    ::testing::Values(PreviewedNameFolder{"audio", false, true, {{"Folge 1: Intro", "Folge 1 - Intro - 320K.mp3"}}},
                      PreviewedNameFolder{"video", false, true, {{"Folge 1: Intro", "Folge 1 - Intro - 120p.mkv"}}},
                      PreviewedNameFolder{"audio",
                                          true,
                                          false,
                                          {{"Folge 1: Intro", "Folge 1 - Intro - 320K.mp3"},
                                           {"Folge 2: Intro", "Folge 2 - Intro - 320K.mp3"},
                                           {"AC/DC: Back in Black", "AC-DC - Back in Black - 320K.mp3"},
                                           {"Live | Köln *2024*", "Live - Köln -2024 - 320K.mp3"}}},
                      PreviewedNameFolder{"audio",
                                          false,
                                          false,
                                          {{"Folge 1: Intro", "Folge 1 - Intro - 320K.mp3"},
                                           {"Folge 2: Intro", "Folge 2 - Intro - 320K.mp3"},
                                           {"Live | Köln *2024*", "Live - Köln -2024 - 320K.mp3"}}},
                      PreviewedNameFolder{"video",
                                          true,
                                          false,
                                          {{"Folge 1: Intro", "Folge 1 - Intro - 120p.mkv"},
                                           {"Folge 2: Intro", "Folge 2 - Intro - 120p.mkv"},
                                           {"Live | Köln *2024*", "Live Köln 2024 - 120p.mkv"}}},
                      PreviewedNameFolder{
                          "video", false, false, {{"AC/DC: Back in Black", "AC-DC - Back in Black - 120p.mkv"}}}),
    [](const auto& info) {
      return std::string(info.param.mode) + (info.param.filter ? "Filtered" : "") +
             (info.param.recheck ? "Rechecked" : "");
    });

// A job that publishes nothing because a file has its name ends skipped,
// said in a field of its result the page reads, not as a finished
// download; a folder, a link or a pipe under the name is no file to skip
// for: the job fails naming it. Either way the entry stays as it is, and a
// name known before the run costs no transfer.
TEST_F(SourceShapesDownload, AJobWhoseNameIsTakenEndsSkipped) {
  fs::create_directories(www / "ep");
  testing::runFfmpeg({"-f", "lavfi", "-i", "sine=duration=1", "-b:a", "32k", (www / "ep" / "ep.mp3").string()});
  fs::create_directories(target / "Ordner - 320K.mp3");
  fs::create_symlink("/nowhere", target / "Verweis - 320K.mp3");
  ASSERT_EQ(::mkfifo((target / "Rohr - 320K.mp3").c_str(), 0600), 0);
  testing::writeFile(target / "Datei - 320K.mp3", "mine");
  std::int64_t jobId = 200;
  for (const char* title : {"Ordner", "Verweis", "Rohr", "Datei"}) {
    SCOPED_TRACE(title);
    Json r = request(++jobId, server.url("/ep/ep.mp3"), title, "audio", "mp3", "320K");
    r["pattern"] = "{title} - {quality}";
    r["conflictRule"] = "skip";
    r["filenameQuality"] = true;
    const Json result = download(r);
    const auto events = progress(jobId);
    ASSERT_FALSE(events.empty());
    if (std::string_view(title) != "Datei") {
      EXPECT_EQ(result.value("outcome", ""), "failed") << dumpJson(result);
      EXPECT_EQ(result["sourceError"].value("code", ""), "TARGET_NAME_TAKEN") << dumpJson(result);
      EXPECT_EQ(events.back().value("phase", ""), kPhaseFailed);
      continue;
    }
    EXPECT_TRUE(result.value("success", false)) << dumpJson(result);
    EXPECT_EQ(result.value("outcome", ""), "skipped") << dumpJson(result);
    EXPECT_EQ(result.value("message", ""), kDownloadSkippedText);
    EXPECT_EQ(events.back().value("detail", ""), kDownloadSkippedText);
  }
  EXPECT_EQ(serverTargets("/ep/"), Strings{});
  EXPECT_TRUE(fs::is_directory(target / "Ordner - 320K.mp3"));
  EXPECT_TRUE(fs::is_symlink(target / "Verweis - 320K.mp3"));
  EXPECT_TRUE(fs::is_fifo(target / "Rohr - 320K.mp3"));
  EXPECT_EQ(testing::readFile(target / "Datei - 320K.mp3"), "mine");
  EXPECT_EQ(stagingFolders(), Strings{});
}

// A NUL in a title the filter leaves alone is dropped as from any name
// (no text with it can reach the tool); a folder with a NUL is refused
// before anything is made of it.
TEST_F(SourceShapesDownload, NulCharactersNeverReachTheToolOrTheDisk) {
  fs::create_directories(www / "ep");
  testing::runFfmpeg({"-f", "lavfi", "-i", "sine=duration=1", "-b:a", "32k", (www / "ep" / "ep.mp3").string()});
  Json r = request(300, server.url("/ep/ep.mp3"), std::string("Folge\0 3", 8), "audio", "mp3", "best");
  const Json result = download(r);
  ASSERT_TRUE(result.value("success", false)) << dumpJson(result);
  EXPECT_EQ(mediaNames(target), Strings{"Folge 3.mp3"});
  EXPECT_EQ(formatTag(ffprobe(target / "Folge 3.mp3"), "title"), "Folge 3");

  Json stray = request(301, server.url("/ep/ep.mp3"), "Folge 4", "audio", "mp3", "best");
  stray["targetDir"] = (env.root() / "Neu").string() + std::string("\0/Ordner", 8);
  const Json refused = download(stray);
  EXPECT_FALSE(refused.value("success", true)) << dumpJson(refused);
  EXPECT_EQ(refused.value("message", ""), kTargetFolderNulText);
  EXPECT_FALSE(fs::exists(env.root() / "Neu"));
  EXPECT_EQ(stagingFolders(), Strings{});
}

// A stream whose second segment stays unavailable, and one of which every
// segment does: the job fails with a text that says so, offers no retry and
// keeps nothing, neither in the target folder nor in staging.
TEST_F(SourceShapesDownload, AStreamWithAMissingPartFailsAndKeepsNothing) {
  const std::string gap = server.url(makeHlsStream(www, "gap", {.seconds = 8}));
  fs::remove(www / "gap" / "seg1.ts");
  const std::string gone = server.url(makeHlsStream(www, "gone", {.seconds = 4}));
  fs::remove(www / "gone" / "seg0.ts");
  fs::remove(www / "gone" / "seg1.ts");
  std::int64_t jobId = 400;
  for (const std::string* link : {&gap, &gone}) {
    SCOPED_TRACE(*link);
    const Json result = download(request(++jobId, *link, "Lücke", "video", "mkv", "best"));
    expectFinalFailure(result, kErrStreamIncomplete);
    const auto events = progress(jobId);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().value("phase", ""), kPhaseFailed);
    EXPECT_EQ(mediaNames(target), Strings{});
    EXPECT_EQ(stagingFolders(), Strings{});
  }
}

// An audio-only stream whose master declares no codecs, in video mode: MP4
// and MKV both refuse it with the same text and no retry, and nothing of it
// is published.
TEST_F(SourceShapesDownload, AnUndeclaredAudioOnlyStreamIsRefusedInBothContainers) {
  const std::string link = server.url(makeHlsStream(www, "sound", {.video = false, .declared = false, .seconds = 4}));
  std::int64_t jobId = 500;
  for (const char* format : {"mp4", "mkv"}) {
    SCOPED_TRACE(format);
    const Json result = download(request(++jobId, link, "Ton", "video", format, "best"));
    expectFinalFailure(result, kErrSourceAudioOnly);
    EXPECT_EQ(result.value("message", ""), kAudioOnlySourceText);
    EXPECT_EQ(mediaNames(target), Strings{});
    EXPECT_EQ(stagingFolders(), Strings{});
  }
}

// A source without audio: the analysis offers no audio for it, and an audio
// job fails with a text that says why and no retry; where the source
// declares it, before a single segment is fetched.
TEST_F(SourceShapesDownload, AVideoOnlySourceIsNoAudioSource) {
  const std::string declared = server.url(makeHlsStream(www, "silent", {.audio = false, .seconds = 4}));
  const std::string undeclared =
      server.url(makeHlsStream(www, "quiet", {.audio = false, .declared = false, .seconds = 4}));
  const Json offer = call("GetAvailableFormats", Json::array({declared}));
  EXPECT_TRUE(offer.value("videoOnly", false)) << dumpJson(offer);
  EXPECT_EQ(offer["audioQualities"], Json::array({"best"}));
  EXPECT_FALSE(call("GetAvailableFormats", Json::array({undeclared})).contains("videoOnly"));

  const Json early = download(request(600, declared, "Stumm", "audio", "mp3", "best"));
  expectFinalFailure(early, kErrSourceWithoutAudio);
  EXPECT_EQ(serverTargets("/silent/seg"), Strings{});
  const Json late = download(request(601, undeclared, "Stumm", "audio", "mp3", "best"));
  expectFinalFailure(late, kErrSourceWithoutAudio);
  EXPECT_EQ(mediaNames(target), Strings{});
  EXPECT_EQ(stagingFolders(), Strings{});
}

// Failures that answer the same on every try are neither retried by the
// queue nor offered for a retry, and none asks the user to try again: each
// says what failed. https spoken to a plain port, a master playlist without
// a single variant, a missing file, a server whose certificate no one
// vouches for, a file of 0 bytes.
TEST_F(SourceShapesDownload, PermanentFailuresSayWhatFailedAndAreNotRetried) {
  makeHlsStream(www, "clip", {.seconds = 2});
  fs::create_directories(www / "empty");
  testing::writeFile(www / "empty" / "master.m3u8", "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-INDEPENDENT-SEGMENTS\n");
  testing::writeFile(www / "leer.mp4", "");
  testing::HttpsTestServer untrusted(env.root() / "https", {"127.0.0.1"});
  std::string plainPort = server.url("/clip/master.m3u8");
  plainPort.replace(0, 4, "https");
  struct Case {
    std::string link;
    SourceErrorCode code;
  };
  const Case cases[] = {
      {plainPort, kErrTLSNotSpoken},
      {server.url("/empty/master.m3u8"), kErrNoMediaFound},
      {server.url("/fehlt/clip.mp4"), kErrSourceNotFound},
      {"https://127.0.0.1:" + std::to_string(untrusted.port()) + "/clip.mp4", kErrCertificateUntrusted},
      {server.url("/leer.mp4"), kErrDownloadEmpty},
  };
  std::int64_t jobId = 700;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    const Json result = download(request(++jobId, c.link, "Dauerhaft", "video", "mkv", "best"));
    expectFinalFailure(result, c.code);
    EXPECT_EQ(result.value("message", "").find("erneut"), std::string::npos) << dumpJson(result);
    EXPECT_EQ(mediaNames(target), Strings{});
  }
}

// A target folder on a volume whose names may be at most 60 bytes: a long
// title is shortened for that volume, by what its file needs and no more,
// the preview shows the name the file gets, and the file is published.
TEST_F(SourceShapesDownload, ALongNameFitsTheTargetVolumesOwnLimit) {
  testing::ShortNamesVolume volume(env.root() / "Stick", 60);
  KAVRIN_SKIP_IF_UNAVAILABLE(volume);
  const std::string link = server.url(makeHlsStream(www, "kurz", {.seconds = 2}));
  const std::string title = "Ein ziemlich langer Titel über das Wetter der kommenden Woche";
  Json r = request(900, link, title, "video", "mkv", "best");
  r["targetDir"] = volume.path().string();
  const Json p = {{"mode", "video"},      {"videoQuality", "best"}, {"videoFormat", "mkv"},
                  {"pattern", "{title}"}, {"title", title},         {"targetDir", volume.path().string()}};
  const Json shown = call("PreviewDownloadFilename", Json::array({p}));
  const std::string name = shown.value("filename", "");
  EXPECT_EQ(name, "Ein ziemlich langer Titel über das Wetter der k.mkv") << dumpJson(shown);
  EXPECT_LE(name.size() - 4 + 8 + 4, 60u);
  const Json result = download(r);
  ASSERT_TRUE(result.value("success", false)) << dumpJson(result);
  EXPECT_EQ(mediaNames(volume.path()), Strings{name});
}

// A long title on a stream whose audio rendition has a long NAME (the tool
// makes its format id of it, and writes the id into the names of its
// intermediate files): the name is shortened by what the id needs, as the
// preview showed it, and the download completes.
TEST_F(SourceShapesDownload, ANameLeavesRoomForTheFormatIdsOfItsSource) {
  makeHlsStream(www, "long/video", {.audio = false, .seconds = 2});
  makeHlsStream(www, "long/audio", {.video = false, .seconds = 2});
  const std::string name(94, 'x');
  testing::writeFile(www / "long" / "master.m3u8",
                     "#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"" + name +
                         "\",DEFAULT=YES,AUTOSELECT=YES,URI=\"audio/media.m3u8\"\n"
                         "#EXT-X-STREAM-INF:BANDWIDTH=300000,RESOLUTION=160x120,CODECS=\"avc1.64000c,mp4a.40.2\","
                         "AUDIO=\"a\"\nvideo/media.m3u8\n");
  const std::string link = server.url("/long/master.m3u8");
  const Json offer = call("GetAvailableFormats", Json::array({link}));
  const std::int64_t idBytes = offer.value("formatIdBytes", std::int64_t{0});
  EXPECT_GE(idBytes, 94) << dumpJson(offer);

  std::string title;
  for (int i = 0; i < 100; ++i) title += "\u00c4";
  Json r = request(800, link, title, "video", "mkv", "best");
  r["formatIdBytes"] = idBytes;
  Json p = {{"mode", "video"},      {"videoQuality", "best"}, {"videoFormat", "mkv"},
            {"pattern", "{title}"}, {"title", title},         {"formatIdBytes", idBytes}};
  const std::string shown = call("PreviewDownloadFilename", Json::array({p})).value("filename", "");
  EXPECT_LE(shown.size() - 4 + 28 + static_cast<std::size_t>(idBytes) + 8, 255u) << shown;
  const Json result = download(r);
  ASSERT_TRUE(result.value("success", false)) << dumpJson(result);
  EXPECT_EQ(mediaNames(target), Strings{shown});
}

}  // namespace
}  // namespace kavrin
