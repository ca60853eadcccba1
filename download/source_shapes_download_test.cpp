// Downloads from sources shaped as real sites serve them (a DASH manifest
// with renditions between the common heights and two frame rates at one
// height, a podcast episode, an XSPF list), with the real yt-dlp, ffmpeg and
// ffprobe against a local server: what the analysis offers under a label is
// what the job downloads, and a source is downloaded as what it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "download/download_args.h"
#include "download/download_job.h"
#include "download/progress_events.h"
#include "shell/app.h"
#include "shell/bridge.h"
#include "testing/bridge_table.h"
#include "testing/media_generator.h"
#include "testing/media_server.h"
#include "testing/recording_shell.h"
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
  testing::runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=160x1080:rate=50:duration=1", "-f", "lavfi", "-i",
                      "testsrc=size=160x1080:rate=25:duration=1", "-f", "lavfi", "-i",
                      "testsrc=size=160x384:rate=25:duration=1", "-f", "lavfi", "-i",
                      "testsrc=size=160x288:rate=25:duration=1", "-f", "lavfi", "-i", "sine=duration=1", "-map",
                      "0:v", "-map", "1:v", "-map", "2:v", "-map", "3:v", "-map", "4:a", "-c:v", "libx264",
                      "-preset", "ultrafast", "-b:v", "60k", "-c:a", "aac", "-b:a", "64k", "-f", "dash",
                      "-seg_duration", "1", "-use_template", "1", "-use_timeline", "0", "-adaptation_sets",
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

class SourceShapesDownload : public ::testing::Test {
 protected:
  SourceShapesDownload() : www_(env.root() / "www"), target(env.root() / "Medien") {
    fs::create_directories(www_);
    server = std::make_unique<testing::LocalMediaServer>(www_, env.root() / "server");
    AppTestSeams seams;
    seams.toolSearchDirs = std::vector<fs::path>{testing::toolsDir()};
    seams.programPath = testing::kavrinCallPath().string();
    app = std::make_unique<App>(std::move(seams));
    app->setContext(&shell);
  }
  ~SourceShapesDownload() override { app->setContext(nullptr); }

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

  Json call(std::string_view method, Json args) {
    auto answer = bridgeTable().call(*app, method, args);
    EXPECT_TRUE(answer) << method << ": " << answer.error();
    return answer ? *answer : Json();
  }
  Json download(const Json& r) { return call("DownloadMedia", Json::array({r})); }

  std::vector<Json> progress(std::int64_t jobId) const {
    std::vector<Json> out;
    for (const auto& e : shell.events()) {
      if (e.name == kDownloadProgressEventName && e.payload.value("jobId", std::int64_t{0}) == jobId) {
        out.push_back(e.payload);
      }
    }
    return out;
  }

  testing::ScopedTestEnv env;
  fs::path www_;
  fs::path target;
  std::unique_ptr<testing::LocalMediaServer> server;
  testing::RecordingWindowShell shell;
  std::unique_ptr<App> app;
};

// The selectors of the labels the analysis offers reach the rendition
// offered under each label: "360p" the 384-line one, "1080p" the 25 fps one
// where the same height also comes at 50 fps, "1080p50" that one.
TEST_F(SourceShapesDownload, EachOfferedLabelSelectsItsOwnRendition) {
  const std::string link = server->url(makeRenditionLadder(www_));
  Json offer = call("GetAvailableFormats", Json::array({link}));
  EXPECT_EQ(offer["videoQualities"], Json::array({"best", "1080p50", "1080p", "360p", "288p"})) << dumpJson(offer);

  struct Case {
    const char* quality;
    const char* format;
    const char* chosen;  // height and frame rate the tool picks
  };
  const Case cases[] = {
      {"360p", "mp4", "384 25"}, {"360p", "mkv", "384 25"},     {"1080p", "mp4", "1080 25"},
      {"1080p", "mkv", "1080 25"}, {"1080p50", "mp4", "1080 50"}, {"1080p50", "avi", "1080 50"},
      {"288p", "mp4", "288 25"},  {"best", "mp4", "1080 50"},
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
  const std::string link = server->url(makeRenditionLadder(www_));
  Json r = request(1, link, "Treppe", "video", "mp4", "360p");
  r["pattern"] = "{title} - {quality}";
  r["filenameQuality"] = true;
  const Json result = download(r);
  ASSERT_TRUE(result.value("success", false)) << dumpJson(result);
  EXPECT_EQ(mediaNames(target), Strings{"Treppe - 384p.mp4"});
  EXPECT_EQ(videoHeight(ffprobe(target / "Treppe - 384p.mp4")), 384);
  Strings reported;
  for (const auto& e : progress(1)) {
    if (e.contains("actualVideoQuality")) reported.push_back(e["actualVideoQuality"].get<std::string>());
  }
  EXPECT_EQ(reported, Strings{"360p"});
}

// A podcast episode (an MP3 the tool knows as audio only) in video mode is
// refused before anything is downloaded, with the same clear text for MP4
// and MKV and no source error that the queue would retry.
TEST_F(SourceShapesDownload, AnAudioOnlySourceInVideoModeFailsAtOnce) {
  fs::create_directories(www_ / "feed");
  testing::runFfmpeg({"-f", "lavfi", "-i", "sine=duration=1", "-b:a", "32k", (www_ / "feed" / "folge.mp3").string()});
  std::int64_t jobId = 10;
  for (const char* format : {"mp4", "mkv"}) {
    SCOPED_TRACE(format);
    const Json result = download(request(++jobId, server->url("/feed/folge.mp3"), "Folge", "video", format, "best"));
    EXPECT_FALSE(result.value("success", true)) << dumpJson(result);
    EXPECT_FALSE(result.value("canceled", false));
    EXPECT_EQ(result.value("message", ""), kAudioOnlySourceText);
    EXPECT_FALSE(result.contains("sourceError")) << dumpJson(result);
    const auto events = progress(jobId);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().value("phase", ""), kPhaseFailed);
    EXPECT_EQ(events.back().value("detail", ""), kAudioOnlySourceText);
    EXPECT_EQ(mediaNames(target), Strings{});
  }
  // The same source in audio mode is fine.
  const Json audio = download(request(20, server->url("/feed/folge.mp3"), "Folge", "audio", "mp3", "best"));
  EXPECT_TRUE(audio.value("success", false)) << dumpJson(audio);
  EXPECT_EQ(mediaNames(target), Strings{"Folge.mp3"});
}

// A feed episode as the page queues it: the analysis showed the artist
// "1LIVE" and the whole title, and the entry's link as the tool listed it
// carried its internal fragment. The MP3 gets the artist and title shown,
// and no tag holds the fragment.
TEST_F(SourceShapesDownload, AFeedEpisodeKeepsTheShownArtistAndACleanLink) {
  fs::create_directories(www_ / "feed");
  testing::runFfmpeg({"-f", "lavfi", "-i", "sine=duration=1", "-b:a", "32k", (www_ / "feed" / "plan-b.mp3").string()});
  const std::string clean = server->url("/feed/plan-b.mp3");
  const std::string title = "Plan B Reportage: Vegan ist der Plan (19.08.2013)";
  Json r = request(30, clean + "#__youtubedl_smuggle=%7B%22force_videoid%22%3A+%22ep-1%22%7D", title, "audio",
                   "mp3", "best");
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
  const std::string feed = server->url(testing::makePodcastFeed(www_, server->url(""), "Hörfeed", items));
  const Json info = call("GetMediaInfo", Json::array({feed}));
  EXPECT_EQ(server->requestTargets(), Strings{"/feed/feed.xml"});
  EXPECT_TRUE(info.value("isPlaylist", false)) << dumpJson(info);
  EXPECT_EQ(info.value("playlistTitle", ""), "Hörfeed");
  EXPECT_EQ(info.value("playlistCount", 0), 12);
  ASSERT_EQ(info["entries"].size(), 12u) << dumpJson(info);
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Json& entry = info["entries"][i];
    EXPECT_EQ(entry.value("title", ""), items[i].title);
    EXPECT_EQ(entry.value("webpage", ""), server->url("/feed/episode.mp3?n=" + std::to_string(i + 1)));
    EXPECT_EQ(entry.value("duration", 0), items[i].seconds);
    EXPECT_EQ(entry.value("playlistIndex", 0), static_cast<int>(i + 1));
  }
  EXPECT_TRUE(info["formats"].value("audioOnly", false)) << dumpJson(info["formats"]);

  const Json& episode = info["entries"][1];
  Json r = request(50, episode["webpage"].get<std::string>(), episode["title"].get<std::string>(), "audio", "mp3",
                   "best");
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
  const Strings requests = server->requestTargets();
  EXPECT_NE(std::find(requests.begin(), requests.end(), "/feed/episode.mp3?n=2"), requests.end());
}

// Three tracks of an XSPF list, queued as the analysis lists them, are three
// files.
TEST_F(SourceShapesDownload, EveryTrackOfAnXspfListIsItsOwnFile) {
  fs::create_directories(www_ / "list");
  testing::runFfmpeg({"-f", "lavfi", "-i", "sine=duration=1", "-b:a", "32k", (www_ / "list" / "t.mp3").string()});
  std::string tracks;
  for (int i = 1; i <= 3; ++i) {
    tracks += "<track><location>" + server->url("/list/t.mp3?n=" + std::to_string(i)) + "</location><title>Titel " +
              std::to_string(i) + "</title></track>";
  }
  testing::writeFile(www_ / "list" / "mix.xspf",
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<playlist version=\"1\" "
                     "xmlns=\"http://xspf.org/ns/0/\"><trackList>" + tracks + "</trackList></playlist>\n");
  const Json info = call("GetMediaInfo", Json::array({server->url("/list/mix.xspf")}));
  ASSERT_EQ(info["entries"].size(), 3u) << dumpJson(info);
  std::int64_t jobId = 40;
  for (const auto& entry : info["entries"]) {
    Json r = request(++jobId, entry["webpage"].get<std::string>(), entry["title"].get<std::string>(), "audio",
                     "mp3", "best");
    r["playlistTitle"] = info.value("playlistTitle", "");
    const Json result = download(r);
    EXPECT_TRUE(result.value("success", false)) << dumpJson(result);
  }
  EXPECT_EQ(mediaNames(target), (Strings{"Titel 1.mp3", "Titel 2.mp3", "Titel 3.mp3"}));
}

}  // namespace
}  // namespace kavrin
