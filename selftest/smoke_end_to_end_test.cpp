// The whole self-test as a user starts it: the program (a copy, so tool
// discovery finds the tools beside it) with a manifest of broadcaster
// links. A fake yt-dlp answers the analyses with canned payloads and hands
// each download to the real yt-dlp with the link replaced by a local
// server's clip, so download, post-processing, tags, library listing and
// the file checks are all real.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <sstream>

#include <gtest/gtest.h>

#include "base/json.h"
#include "download/media_backend.h"
#include "testing/fake_ytdlp.h"
#include "testing/media_generator.h"
#include "testing/media_server.h"
#include "testing/test_env.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;
using testing::fakeFetch;
using testing::fakeRule;

// The rules in setRules recognise a call by a part of its link, here "zdf.de/video/ci-1" and
// "sammlung/ci-staffel-1". A link changed here needs its rule changed too, or the fake tool no
// longer knows the call.
constexpr const char* kZdfLink = "https://www.zdf.de/video/ci-1";
constexpr const char* kArdCollection = "https://www.ardmediathek.de/sammlung/ci-staffel-1";

// One entry of a payload's format list. The bitrate follows from the height, 720 for 360p and 1440
// for 720p, so the taller format also ranks higher by bitrate. The address lies under the reserved
// .invalid domain, which never resolves, so fetching a format directly could not reach a real
// server.
Json videoFormat(const std::string& id, int width, int height) {
  return Json{{"format_id", id},
              {"url", "https://example-cdn.invalid/" + id + ".mp4"},
              {"ext", "mp4"},
              {"protocol", "https"},
              {"vcodec", "avc1"},
              {"acodec", "mp4a"},
              {"width", width},
              {"height", height},
              {"fps", 25},
              {"tbr", height * 2},
              {"resolution", std::to_string(width) + "x" + std::to_string(height)}};
}

// The source offers 360p and 720p while zdfTest asks for 360p. The report's source quality and
// requested quality therefore differ, and mixing them up would show in the assertions.
Json zdfPayload(const std::string& thumbnail) {
  return Json{{"_type", "video"},
              {"id", "ci-1"},
              {"title", "Clip Eins"},
              {"fulltitle", "Clip Eins"},
              {"duration", 3},
              {"thumbnail", thumbnail},
              {"webpage_url", kZdfLink},
              {"original_url", kZdfLink},
              {"webpage_url_domain", "zdf.de"},
              {"extractor", "ZDF"},
              {"extractor_key", "ZDF"},
              {"formats", Json::array({videoFormat("http-360", 640, 360), videoFormat("http-720", 1280, 720)})}};
}

// The same payload serves twice: as an entry of the collection and as the answer to an episode's
// own analysis. The number in the link is what the rules tell the episodes apart by.
Json ardEpisode(int n) {
  const std::string link = "https://www.ardmediathek.de/video/ci-folge-" + std::to_string(n);
  return Json{{"_type", "video"},
              {"id", "ci-folge-" + std::to_string(n)},
              {"title", "Folge " + std::to_string(n)},
              {"duration", 3},
              {"series", "Ci Serie"},
              {"webpage_url", link},
              {"original_url", link},
              {"webpage_url_domain", "ardmediathek.de"},
              {"extractor", "ARDMediathek"},
              {"extractor_key", "ARDBetaMediathek"},
              {"formats", Json::array({videoFormat("hls-360", 640, 360)})}};
}

// Three episodes, of which the run may download two. Only the first and the third have an analysis
// rule of their own in setRules, which fits a selection that takes both ends of the list; another
// selection needs other rules.
Json ardCollection() {
  Json entries = Json::array();
  for (int n = 1; n <= 3; ++n) {
    Json e = ardEpisode(n);
    e["playlist"] = "Staffel 1";
    entries.push_back(std::move(e));
  }
  return Json{{"_type", "playlist"},
              {"id", "ci-staffel-1"},
              {"title", "Staffel 1"},
              {"webpage_url", kArdCollection},
              {"original_url", kArdCollection},
              {"webpage_url_domain", "ardmediathek.de"},
              {"extractor", "ARDMediathekCollection"},
              {"extractor_key", "ARDMediathekCollection"},
              {"playlist_count", 3},
              {"entries", std::move(entries)}};
}

// Seconds since the epoch of a record's "2026-12-12T15:55:16.873Z".
double secondsOf(const Json& stamp) {
  const std::string text = stamp.get<std::string>();
  std::tm tm{};
  // The first 19 characters are the date and time down to whole seconds, "2026-12-12T15:55:16";
  // the fraction is added separately below because get_time does not read it.
  std::istringstream in(text.substr(0, 19));
  in >> std::get_time(&tm, "%Y-%m-%dT%H:%M:%S");
  // timegm takes the fields as UTC, as the stamp's Z demands; mktime would shift them by the
  // machine's time zone.
  double seconds = static_cast<double>(::timegm(&tm));
  // With 24 characters, substr(19, 4) gives ".873" and the sum grows by 0.873. A stamp without a
  // fraction has 20 characters and skips this step.
  if (text.size() > 20 && text[19] == '.') seconds += std::stod("0" + text.substr(19, text.size() - 20));
  return seconds;
}

// The names keep the report's order, so comparing the result with a vector also checks the
// sequence in which the checks were recorded.
std::vector<std::string> checkNames(const Json& test) {
  std::vector<std::string> out;
  for (const auto& c : test["checks"]) out.push_back(c["name"].get<std::string>());
  return out;
}

// Returns the first check of that name as a reference into the given test, so the report has to
// outlive it. A miss returns a static empty object, because a reference to a local one would
// dangle.
const Json& checkNamed(const Json& test, const std::string& name) {
  for (const auto& c : test["checks"]) {
    if (c["name"] == name) return c;
  }
  static const Json none = Json::object();
  return none;
}

// Builds an installed copy of the program in a temporary root and runs it there. The members are
// initialised in the order they are declared, and the paths and the fake tool derive from env and
// app, so those two must stay in front. A test calls setRules first and then run, which gives back
// the parsed report and the run's folder.
class SmokeEndToEnd : public ::testing::Test {
 protected:
  testing::ScopedTestEnv env;
  fs::path app = env.root() / "app";
  fs::path program = app / "bin" / "kavrin";
  testing::FakeYtDlp fake{app / "bin" / "tools"};
  fs::path served = env.root() / "served";
  std::unique_ptr<testing::LocalMediaServer> server;
  fs::path work = env.root() / "work";

  void SetUp() override {
    env.set("KAVRIN_ALLOW_PATH_TOOLS", std::nullopt);
    fs::copy_file(testing::kavrinPath(), program);
    // The playback check's media backend is installed beside the program.
    fs::copy_file(testing::kavrinPath().parent_path() / kMediaBackendModule, app / "bin" / kMediaBackendModule);
    // canonical resolves the tool to its real file and throws when it is missing, so an incomplete
    // tool folder ends the setup here. yt-dlp is not in the list, since the fake takes its place
    // beside the program.
    for (const char* tool : {"ffmpeg", "ffprobe", "deno"}) {
      fs::create_symlink(fs::canonical(testing::toolsDir() / tool), app / "bin" / "tools" / tool);
    }
    const fs::path plugins = app / "Resources" / "kavrin-plugins";
    fs::create_directories(plugins);
    fs::copy_file(testing::binaryDir() / "Resources" / "kavrin-plugins" / "quicktime.zip", plugins / "quicktime.zip");
    fs::create_directories(served);
    fs::create_directories(work);
    makeClip("clip-360.mp4", 640, 360);
    testing::makeThumbnailJpeg(served, "/thumb.jpg");
    // Started last, when the served folder exists and already holds the clip and the thumbnail
    // that the rules point to.
    server = std::make_unique<testing::LocalMediaServer>(served, env.root() / "server");
  }

  // Renders a test picture with a tone, three seconds long. That length equals the duration in the
  // payloads and lies between the limits of the two tests: at least 2 s for zdfTest and at most 4
  // s for ardTest.
  void makeClip(const std::string& name, int width, int height) {
    testing::runFfmpeg(
        {"-f",         "lavfi",
         "-i",         "testsrc=size=" + std::to_string(width) + "x" + std::to_string(height) + ":rate=25:duration=3",
         "-f",         "lavfi",
         "-i",         "sine=frequency=440:duration=3",
         "-shortest",  "-c:v",
         "libx264",    "-preset",
         "ultrafast",  "-pix_fmt",
         "yuv420p",    "-c:a",
         "aac",        "-b:a",
         "64k",        "-movflags",
         "+faststart", (served / name).string()});
  }

  // Taken from the shared tool folder and not from the program's own, where the fake lies.
  std::string realYtDlp() const { return (testing::toolsDir() / "yt-dlp").string(); }

  // Analyses answer from payloads; downloads go to the real tool with the
  // given clip in place of the link.
  void setRules(const std::string& zdfClip, std::vector<Json> zdfDownload = {}) {
    // A call with --skip-download is an analysis and one with --print-to-file is a download. The
    // argument has to be part of each rule because both kinds of call carry the same link.
    const std::string analysis = "--skip-download";
    // Without steps of its own the ZDF download fetches the named clip from the local server. A
    // caller that passes steps replaces the fetch, and zdfClip then has no effect.
    if (zdfDownload.empty()) zdfDownload.push_back(fakeFetch(realYtDlp(), server->url("/" + zdfClip)));
    fake.setRules(Json::array({
        fakeRule({analysis}, "zdf.de/video/ci-1",
                 {testing::fakeStdout(dumpJson(zdfPayload(server->url("/thumb.jpg"))) + "\n")}, 0),
        fakeRule({analysis}, "zdf.de/video/ci-removed",
                 {testing::fakeStderr("ERROR: [ZDF] ci-removed: This video has been removed\n")}, 1),
        fakeRule({analysis}, "sammlung/ci-staffel-1", {testing::fakeStdout(dumpJson(ardCollection()) + "\n")}, 0),
        fakeRule({analysis}, "video/ci-folge-1", {testing::fakeStdout(dumpJson(ardEpisode(1)) + "\n")}, 0),
        fakeRule({analysis}, "video/ci-folge-3", {testing::fakeStdout(dumpJson(ardEpisode(3)) + "\n")}, 0),
        fakeRule({"--print-to-file"}, "zdf.de/video/ci-1", zdfDownload, 0),
        fakeRule({"--print-to-file"}, "video/ci-folge-", {fakeFetch(realYtDlp(), server->url("/clip-360.mp4"))}, 0),
    }));
  }

  // The time limit must be at least 30 s, since the manifest check refuses anything shorter. The
  // tests that expect a finished download pass 120.
  static Json zdfTest(int timeoutSeconds) {
    return Json{
        {"id", "zdf-single"},
        {"source", "zdf"},
        {"kind", "single"},
        {"url", kZdfLink},
        {"mode", "video"},
        {"videoQuality", "360p"},
        {"timeoutSeconds", timeoutSeconds},
        {"expected", {{"minHeight", 360}, {"container", "mp4"}, {"minDurationSeconds", 2}, {"requireMetadata", true}}}};
  }

  // The formats and qualities that are not named here take the manifest's defaults, mp3 and
  // "best". The collection's own title is "Staffel 1"; the expected word "Serie" occurs only in
  // the entries' series, "Ci Serie".
  static Json ardTest() {
    return Json{{"id", "ard-collection"},
                {"source", "ard"},
                {"kind", "collection"},
                {"url", kArdCollection},
                {"mode", "audio"},
                {"playlistOrderNumbering", true},
                {"timeoutSeconds", 120},
                {"expected",
                 {{"minCollectionEntries", 2},
                  {"maxDurationSeconds", 4},
                  {"requireMetadata", true},
                  {"collectionTitleContains", "Serie"}}}};
  }

  // What one start of the program left behind. The folder is the run's folder after it was moved,
  // so its files can still be read after another run.
  struct Run {
    testing::CommandResult command;
    fs::path folder;
    Json report;
    std::chrono::steady_clock::duration took{};
  };

  // Writes the manifest, runs the program to its end and reads the report. The exit code is left
  // to the caller, because some tests expect a failing run.
  Run run(const Json& tests) {
    const fs::path manifest = work / "smoke.json";
    testing::writeFile(manifest,
                       dumpJson(Json{{"schemaVersion", 1}, {"expectedKavrinVersion", "V1.9.24"}, {"tests", tests}}));
    Run out;
    const auto began = std::chrono::steady_clock::now();
    out.command = testing::runCommand({program.string(), "--qa-smoke", manifest.string()});
    out.took = std::chrono::steady_clock::now() - began;
    const fs::path root = work / "RunnerBibliothek";
    // Relies on exactly one run folder being present: with several, the last one visited would
    // win. If the program never created the library root, the iterator throws.
    for (const auto& entry : fs::directory_iterator(root)) out.folder = entry.path();
    out.report = parseJsonText(testing::readFile(out.folder / "report.json"));
    // Each run starts with an empty run root, so its one run folder is found.
    const fs::path done = work / ("done-" + std::to_string(++runs));
    fs::rename(root, done);
    // The path found above is stale after the rename, so it is rebuilt from the new root and the
    // folder's unchanged name.
    out.folder = done / out.folder.filename();
    return out;
  }

  // Numbers the moved run roots, done-1, done-2 and so on, so a later rename does not meet an
  // earlier one.
  int runs = 0;
};

TEST_F(SmokeEndToEnd, ASingleVideoAndACollectionOfAudioPass) {
  setRules("clip-360.mp4");
  // Expects nothing but the error code, since the manifest check refuses a test that combines it
  // with media expectations. Its rule answers with the removal text on stderr and exit code 1.
  const Json removed = {{"id", "zdf-removed"}, {"source", "zdf"},
                        {"kind", "single"},    {"url", "https://www.zdf.de/video/ci-removed"},
                        {"mode", "video"},     {"expected", {{"analysisErrorCode", "CONTENT_REMOVED"}}}};
  Run r = run(Json::array({zdfTest(120), ardTest(), removed}));
  ASSERT_EQ(r.command.exitCode, 0) << r.command.err << dumpJson(r.report, 2);
  EXPECT_EQ(r.report["status"], "PASS");
  // Three tests went in and four entries come out: entry 0 does not belong to the manifest, so its
  // tests follow at 1, 2 and 3.
  ASSERT_EQ(r.report["tests"].size(), 4u);

  // An expected analysis error is recognised as such, and nothing is
  // downloaded for it.
  const Json& gone = r.report["tests"][3];
  EXPECT_EQ(gone["status"], "PASS") << dumpJson(gone, 2);
  EXPECT_EQ(gone["message"], "Nicht mehr verfügbare Quelle erkannt: CONTENT_REMOVED (zdf).");
  EXPECT_EQ(checkNames(gone), std::vector<std::string>{"Erwarteter Analysefehler"});
  EXPECT_FALSE(fs::exists(r.folder / "tests" / "zdf-removed"));

  const Json& zdf = r.report["tests"][1];
  EXPECT_EQ(zdf["status"], "PASS") << dumpJson(zdf, 2);
  EXPECT_EQ(zdf["message"], "Smoke-Test erfolgreich.");
  EXPECT_EQ(checkNames(zdf),
            (std::vector<std::string>{"Analyse", "Medientyp", "URL-Sicherheitsprüfung", "Formatanalyse", "Download",
                                      "Downloadzuordnung", "Bibliothek", "Medienstream", "Quellenmetadaten",
                                      "Gewählte Videoqualität", "Temporäre Dateien"}));
  EXPECT_EQ(
      checkNamed(zdf, "Quellenmetadaten")["message"].get<std::string>().find(": zdf · zdf.de") != std::string::npos,
      true)
      << dumpJson(zdf, 2);
  ASSERT_EQ(zdf["files"].size(), 1u);
  EXPECT_EQ(zdf["files"][0]["height"], 360);
  EXPECT_EQ(zdf["files"][0]["requestedVideoQuality"], "360p");
  EXPECT_EQ(zdf["files"][0]["expectedVideoQuality"], "360p");
  EXPECT_EQ(zdf["files"][0]["actualVideoQuality"], "360p");
  // The source quality comes from the payload's best format. The clip that is really served has
  // 360 lines, so this value cannot have been measured from the file.
  EXPECT_EQ(zdf["files"][0]["sourceVideoQuality"], "720p");

  const Json& ard = r.report["tests"][2];
  EXPECT_EQ(ard["status"], "PASS") << dumpJson(ard, 2);
  EXPECT_EQ(ard["detectedCollectionEntries"], 3);
  // The manifest leaves maxDownloadsPerCollection out, so the built-in maximum of 2 applies to the
  // three entries.
  EXPECT_EQ(ard["selectedDownloadEntries"], 2);
  EXPECT_EQ(checkNamed(ard, "Downloadauswahl")["message"], "2 von 3 Einträgen ausgewählt (hartes Maximum: 2)");
  // Each of these checks is made once per downloaded episode, so two downloads give a count of 2
  // for each name.
  int audits = 0, audioFiles = 0, tracks = 0;
  for (const auto& c : ard["checks"]) {
    if (c["name"] == "Audio-Kodierungsanforderung") ++audits;
    if (c["name"] == "Audio-Ausgabedatei") ++audioFiles;
    if (c["name"] == "Tracknummer") ++tracks;
    EXPECT_EQ(c["status"], "PASS") << dumpJson(c);
  }
  EXPECT_EQ(audits, 2);
  EXPECT_EQ(audioFiles, 2);
  EXPECT_EQ(tracks, 2);
  ASSERT_EQ(ard["files"].size(), 2u);
  std::set<std::string> trackTags;
  for (const auto& f : ard["files"]) {
    EXPECT_EQ(f["audioCodec"], "mp3");
    EXPECT_EQ(f["audioEncoderQuality"], "0");
    EXPECT_EQ(f["requestedAudioQuality"], "best");
    trackTags.insert(f["track"].get<std::string>());
  }
  // The tag holds the place in the whole collection, not among the downloads. Counting only the
  // two selected episodes would give 1/2 and 2/2.
  EXPECT_EQ(trackTags, (std::set<std::string>{"1/3", "3/3"}));

  // The files lie in each test's media folder, nothing else beside them.
  std::set<std::string> zdfFiles = testing::namesIn(r.folder / "tests" / "zdf-single" / "media");
  std::set<std::string> ardFiles = testing::namesIn(r.folder / "tests" / "ard-collection" / "media");
  // The thumbnail folder may lie beside the media and is taken out before counting; erase does
  // nothing when it is absent.
  zdfFiles.erase("_thumbs");
  ardFiles.erase("_thumbs");
  ASSERT_EQ(zdfFiles.size(), 1u);
  EXPECT_TRUE(zdfFiles.begin()->ends_with(".mp4")) << *zdfFiles.begin();
  ASSERT_EQ(ardFiles.size(), 2u);
  for (const auto& name : ardFiles) EXPECT_TRUE(name.ends_with(".mp3")) << name;

  // The audit judged what the program really started: each audio download
  // reached the tool exactly once with the program's own audio options.
  int audioCalls = 0;
  for (const auto& args : fake.calls()) {
    if (std::find(args.begin(), args.end(), "--print-to-file") == args.end()) continue;
    // The link is the last argument of a call, and the ZDF download is passed over here because it
    // carries video options.
    if (args.back().find("ci-folge-") == std::string::npos) continue;
    ++audioCalls;
    // A second -f could override the first, so its number is checked as well as its value.
    EXPECT_EQ(std::count(args.begin(), args.end(), "-f"), 1);
    auto at = std::find(args.begin(), args.end(), "-f");
    ASSERT_NE(at, args.end());
    EXPECT_EQ(*(at + 1), "bestaudio/best");
    auto quality = std::find(args.begin(), args.end(), "--audio-quality");
    ASSERT_NE(quality, args.end());
    // The 0 is the same value the report gives as audioEncoderQuality for the requested "best".
    EXPECT_EQ(*(quality + 1), "0");
    // Keeps a yt-dlp configuration on the machine from adding options to the ones checked here.
    EXPECT_NE(std::find(args.begin(), args.end(), "--ignore-config"), args.end());
  }
  EXPECT_EQ(audioCalls, 2);

  // Every stage left its record in the progress stream.
  std::set<std::string> stages;
  int downloadRecords = 0;
  std::ifstream progress(r.folder / "progress.jsonl");
  for (std::string line; std::getline(progress, line);) {
    Json record = parseJsonText(line);
    if (record["kind"] == "stage")
      stages.insert(record["testId"].get<std::string>() + "/" + record["phase"].get<std::string>());
    if (record["kind"] == "download") ++downloadRecords;
  }
  // The removed video is left out, as it ends with its analysis. The set shows only that each
  // stage occurred, not in which order.
  for (const char* test : {"zdf-single", "ard-collection"}) {
    for (const char* phase : {"Analyse", "Auswahl", "Formatprüfung", "Download", "Bibliothek", "Dateiprüfung"}) {
      EXPECT_TRUE(stages.contains(std::string(test) + "/" + phase)) << test << " " << phase;
    }
  }
  EXPECT_GT(downloadRecords, 0);
}

// The payload still promises 360p but the server hands out 480 lines, so the mismatch appears only
// when the finished file is measured.
TEST_F(SmokeEndToEnd, AClipOfTheWrongHeightFailsTheQualityCheck) {
  makeClip("clip-480.mp4", 854, 480);
  setRules("clip-480.mp4");
  Run r = run(Json::array({zdfTest(120)}));
  EXPECT_EQ(r.command.exitCode, 1) << r.command.err;
  EXPECT_EQ(r.report["status"], "FAIL");
  const Json& zdf = r.report["tests"][1];
  EXPECT_EQ(zdf["status"], "FAIL");
  const Json& quality = checkNamed(zdf, "Gewählte Videoqualität");
  EXPECT_EQ(quality["status"], "FAIL") << dumpJson(zdf, 2);
  const std::string name = zdf["files"][0]["name"].get<std::string>();
  EXPECT_EQ(quality["message"],
            name + ": Quelle 720p · angefordert 360p · erwartet 360p · Datei 480p · Nachanalyse erwartet 360p");
  // A failed test's message is the name of the failed check, a colon and that check's own message.
  EXPECT_EQ(zdf["message"], "Gewählte Videoqualität: " + quality["message"].get<std::string>());
  EXPECT_EQ(zdf["files"][0]["actualVideoQuality"], "480p");
}

// The fake ignores the stop, reports one line of progress and then sleeps for 600 s. That is far
// beyond the 30 s limit, so the run can end in time only if the tool is ended by force.
TEST_F(SmokeEndToEnd, ADownloadThatIgnoresTheStopEndsAtItsTimeLimit) {
  setRules("",
           {testing::fakeIgnoreStop(),
            testing::fakeStdout("KAVRIN_PROGRESS|ci-1|http-360|avc1|mp4a|NA|NA|NA|NA|downloading|1000|100000|NA|NA|NA|"
                                "1000|99|NA\n"),
            testing::fakeSleep(600)});
  Run r = run(Json::array({zdfTest(30)}));
  EXPECT_EQ(r.command.exitCode, 1) << r.command.err;
  EXPECT_EQ(r.report["status"], "FAIL");
  const Json& zdf = r.report["tests"][1];
  EXPECT_EQ(zdf["status"], "FAIL");
  EXPECT_EQ(zdf["message"], "Download: Download-Timeout nach 30s");
  EXPECT_EQ(checkNamed(zdf, "Download")["message"], "Download-Timeout nach 30s") << dumpJson(zdf, 2);
  EXPECT_EQ(checkNamed(zdf, "Download")["status"], "FAIL");
  // From the download's start to the test's result: its time limit, and
  // less than the bounded wait for the stopped job on top.
  double started = -1, ended = -1;
  std::ifstream progress(r.folder / "progress.jsonl");
  for (std::string line; std::getline(progress, line);) {
    Json record = parseJsonText(line);
    if (record["testId"] != "zdf-single") continue;
    if (record["kind"] == "stage" && record["phase"] == "Download") started = secondsOf(record["timestampUtc"]);
    if (record["kind"] == "result") ended = secondsOf(record["timestampUtc"]);
  }
  ASSERT_GE(started, 0);
  ASSERT_GE(ended, 0);
  EXPECT_GE(ended - started, 30.0);
  EXPECT_LT(ended - started, 60.0);
  EXPECT_FALSE(zdf.contains("files"));

  // The tool that ignored its stop is gone.
  const std::string pid = testing::readFile(fake.dir() / "ignore-stop.pid");
  // Checked first because stoi throws on an empty text.
  ASSERT_FALSE(pid.empty());
  // Signal 0 delivers nothing and only asks whether the process exists. An ended process that its
  // parent has not collected would still answer, so this also shows that it was reaped.
  EXPECT_NE(::kill(std::stoi(pid), 0), 0);
  EXPECT_FALSE(fs::exists(fs::path("/proc") / pid));
}

}  // namespace
}  // namespace kavrin
