// Every format the page offers, downloaded by the real tools from a local
// page with a picture and from one without, through the job as the page
// starts it: the published file carries its title and artist where the
// format holds tags, and the picture where the format holds one, as a
// player's tag reader (mediainfo) shows them. The user's own yt-dlp set-up
// (plug-ins in their yt-dlp folders, their Python user site) never reaches
// any of the program's runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "testing/bridge_table.h"
#include "testing/download_bench.h"
#include "testing/media_generator.h"
#include "testing/test_env.h"
#include "text/unicode_text.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;

// The general track and whether any track is a picture, as mediainfo
// reports them.
struct PlayerView {
  Json general = Json::object();
  bool picture = false;
};

PlayerView playerView(const fs::path& file) {
  auto run = testing::runCommand({"/usr/bin/mediainfo", "--Output=JSON", file.string()});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const Json report = parseJsonText(run.out);
  PlayerView view;
  for (const auto& track : report["media"]["track"]) {
    const std::string type = track.value("@type", "");
    if (type == "General") {
      view.general = track;
      view.picture = view.picture || track.value("Cover", "") == "Yes";
    }
    if (type == "Image") view.picture = true;
  }
  return view;
}

class PublishedFormats : public ::testing::Test, protected testing::DownloadBench {
 protected:
  PublishedFormats() {
    testing::runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=2", "-f", "lavfi", "-i",
                        "sine=frequency=440:duration=2", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac",
                        "-shortest", (www / "clip.mp4").string()});
    testing::runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240", "-frames:v", "1", (www / "cover.jpg").string()});
    testing::writeFile(www / "page.html",
                       "<html><head><title>Seite</title></head><body><video poster=\"cover.jpg\">"
                       "<source src=\"clip.mp4\" type=\"video/mp4\"></video></body></html>");
    testing::writeFile(www / "bare.html",
                       "<html><head><title>Seite</title></head><body><video>"
                       "<source src=\"clip.mp4\" type=\"video/mp4\"></video></body></html>");
  }

  Json download(std::int64_t jobId, const std::string& page, const std::string& mode, const std::string& format,
                const fs::path& folder) {
    Json r = {{"jobId", jobId},
              {"runToken", "run-" + std::to_string(jobId)},
              {"url", server.url(page)},
              {"title", "Lied am See"},
              {"artist", "Kite Harbour"},
              {"analysisValidated", true},
              {"targetDir", folder.string()},
              {"mode", mode},
              {"pattern", "{title}"},
              {"conflictRule", "number"}};
    if (mode == "audio") {
      r["audioFormat"] = format;
      r["audioQuality"] = "best";
    } else {
      r["videoFormat"] = format;
      r["videoQuality"] = "best";
    }
    return DownloadBench::download(r);
  }
};

// One format from one page: each is its own test, so that the table's
// downloads run side by side and a slow machine gives each its own time.
struct FormatCase {
  const char* mode;
  const char* format;
  bool tags;        // the format holds title and artist
  bool holdsCover;  // the format holds a picture
  bool picture;     // the page shows one
};

// Named in ctest's list by its format, not by its bytes.
void PrintTo(const FormatCase& c, std::ostream* os) {
  *os << c.format << (c.picture ? " from a page with a picture" : " from a page without one");
}

class PublishedFormat : public PublishedFormats, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(PublishedFormat, KeepsTitleArtistAndPictureWhereItHoldsThem) {
  const FormatCase& c = GetParam();
  const fs::path folder = target / c.format;
  const Json result = download(1, c.picture ? "/page.html" : "/bare.html", c.mode, c.format, folder);
  ASSERT_TRUE(result.value("success", false)) << dumpJson(result);
  EXPECT_EQ(result.value("outcome", ""), "completed") << dumpJson(result);
  const fs::path file = folder / (std::string("Lied am See.") + c.format);
  ASSERT_TRUE(fs::is_regular_file(file)) << dumpJson(result);
  const PlayerView view = playerView(file);
  if (c.tags) {
    EXPECT_EQ(view.general.value("Title", view.general.value("Track", "")), "Lied am See") << view.general.dump();
    // mediainfo names the artist by the container's own key: Matroska's
    // ARTIST among its extra tags, AVI's IART as the director.
    const std::string format = c.format;
    const std::string artist = format == "mkv"   ? view.general.value("extra", Json::object()).value("ARTIST", "")
                               : format == "avi" ? view.general.value("Director", "")
                                                 : view.general.value("Performer", "");
    EXPECT_EQ(artist, "Kite Harbour") << view.general.dump();
  }
  EXPECT_EQ(view.picture, c.picture && c.holdsCover) << view.general.dump();
}

std::vector<FormatCase> everyOfferedFormat() {
  const FormatCase formats[] = {
      {"audio", "mp3", true, true},   {"audio", "m4a", true, true}, {"audio", "opus", true, true},
      {"audio", "wav", false, false}, {"video", "mp4", true, true}, {"video", "mkv", true, true},
      {"video", "avi", true, false},
  };
  std::vector<FormatCase> cases;
  for (FormatCase c : formats) {
    for (const bool picture : {true, false}) {
      c.picture = picture;
      cases.push_back(c);
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryOfferedFormat, PublishedFormat, ::testing::ValuesIn(everyOfferedFormat()),
                         [](const auto& info) {
                           return std::string(info.param.format) + (info.param.picture ? "WithPicture" : "Bare");
                         });

// A plug-in in each of the user's own yt-dlp plug-in folders, and one in
// their Python user site, writes a mark when yt-dlp loads it. No run of the
// program's (analysis, formats, download with its picture, the MP4 path)
// loads any of them.
TEST_F(PublishedFormats, TheUsersOwnYtDlpPluginsStayOut) {
  const fs::path mark = env.root() / "plugin-marks";
  fs::create_directories(mark);
  const std::string plugin =
      "import os, pathlib\n"
      "pathlib.Path(os.environ.get('KAVRIN_TEST_PLUGIN_MARKS', '/nonexistent'), __file__.replace('/', '_'))"
      ".write_text('loaded')\n"
      "from yt_dlp.extractor.common import InfoExtractor\n"
      "class MarkIE(InfoExtractor):\n"
      "    _VALID_URL = r'marktest:'\n";
  const fs::path home = env.home();
  const fs::path config = env.root() / "config";  // the test's XDG_CONFIG_HOME
  // The user site of the interpreter the packed yt-dlp runs on.
  auto site = testing::runCommand({testing::kPython, "-c", "import site; print(site.getusersitepackages())"});
  ASSERT_EQ(site.exitCode, 0);
  const fs::path userSite = std::string(trimView(site.out));
  const fs::path places[] = {
      config / "yt-dlp/plugins/mark/yt_dlp_plugins/extractor",
      home / ".yt-dlp/plugins/mark/yt_dlp_plugins/extractor",
      config / "yt-dlp-plugins/mark/yt_dlp_plugins/extractor",
      userSite / "yt_dlp_plugins/extractor",
  };
  for (const auto& place : places) {
    fs::create_directories(place);
    testing::writeFile(place / "mark.py", plugin);
  }
  env.set("KAVRIN_TEST_PLUGIN_MARKS", mark.string());

  // The plug-ins are where yt-dlp looks by itself: a bare run loads them.
  auto bare = testing::runCommand(
      {(testing::toolsDir() / "yt-dlp").string(), "--ignore-config", "--simulate", server.url("/page.html")});
  ASSERT_EQ(bare.exitCode, 0) << bare.err;
  ASSERT_FALSE(fs::is_empty(mark)) << "the fixture's plug-ins are not where yt-dlp looks";
  fs::remove_all(mark);
  fs::create_directories(mark);

  const Json info = call("GetMediaInfo", Json::array({server.url("/page.html")}));
  EXPECT_FALSE(info.contains("sourceError") && !info["sourceError"].is_null()) << dumpJson(info);
  call("GetAvailableFormats", Json::array({server.url("/page.html")}));
  const Json video = download(1, "/page.html", "video", "mp4", target);
  EXPECT_TRUE(video.value("success", false)) << dumpJson(video);
  const Json audio = download(2, "/page.html", "audio", "opus", target);
  EXPECT_TRUE(audio.value("success", false)) << dumpJson(audio);
  std::vector<std::string> loaded;
  for (const auto& e : fs::directory_iterator(mark)) loaded.push_back(e.path().filename().string());
  EXPECT_TRUE(loaded.empty()) << loaded.front();
}

// A yt-dlp whose interpreter lacks mutagen (here: one started without its
// site folders): the component check names the module and its package, and
// an Opus download with a picture ends as a missing component naming it,
// neither offered for a retry nor retried by the queue.
TEST_F(PublishedFormats, AMissingPythonModuleIsNamedAndNotRetried) {
  const fs::path tools = env.root() / "tools";
  fs::create_directories(tools);
  for (const char* tool : {"ffmpeg", "ffprobe", "deno"}) {
    fs::create_symlink(fs::canonical(testing::toolsDir() / tool), tools / tool);
  }
  const fs::path interpreter = tools / "python3-without-site";
  testing::writeFile(interpreter, std::string("#!/bin/sh\nexec ") + testing::kPython + " -S \"$@\"\n");
  fs::permissions(interpreter, fs::perms::owner_all);
  const std::string packed = testing::readFile(testing::toolsDir() / "yt-dlp");
  ASSERT_TRUE(packed.starts_with("#!")) << "the packed yt-dlp is a zipapp with its interpreter's line";
  testing::writeFile(tools / "yt-dlp", "#!" + interpreter.string() + packed.substr(packed.find('\n')));
  fs::permissions(tools / "yt-dlp", fs::perms::owner_all);

  AppTestSeams seams;
  seams.toolSearchDirs = std::vector<fs::path>{tools};
  seams.programPath = testing::kavrinCallPath().string();
  App lacking(std::move(seams));
  lacking.setContext(&shell);
  const Json components = bridgeTable().call(lacking, "CheckComponents", Json::array()).value_or(Json());
  EXPECT_EQ(components["ytDlp"].value("state", ""), "found") << dumpJson(components);
  EXPECT_EQ(components["backend"].value("state", ""), "missing") << dumpJson(components);
  EXPECT_EQ(components["backend"].value("detail", ""), "Fehlende Komponente: Python-Modul mutagen (python3-mutagen)")
      << dumpJson(components);

  Json r = {{"jobId", 1},
            {"runToken", "run-1"},
            {"url", server.url("/page.html")},
            {"title", "Lied am See"},
            {"analysisValidated", true},
            {"targetDir", target.string()},
            {"mode", "audio"},
            {"audioFormat", "opus"},
            {"audioQuality", "best"},
            {"pattern", "{title}"},
            {"conflictRule", "number"}};
  const Json result = bridgeTable().call(lacking, "DownloadMedia", Json::array({r})).value_or(Json());
  lacking.setContext(nullptr);
  EXPECT_FALSE(result.value("success", true)) << dumpJson(result);
  ASSERT_TRUE(result.contains("sourceError")) << dumpJson(result);
  const Json& error = result["sourceError"];
  EXPECT_EQ(error.value("code", ""), "COMPONENT_UNAVAILABLE") << dumpJson(result);
  EXPECT_FALSE(error.value("retryable", true));
  EXPECT_FALSE(error.value("autoRetryable", true));
  EXPECT_NE(error.value("message", "").find("„mutagen“ (Paket python3-mutagen)"), std::string::npos)
      << dumpJson(result);
  EXPECT_FALSE(fs::exists(target / "Lied am See.opus"));
}

}  // namespace
}  // namespace kavrin
