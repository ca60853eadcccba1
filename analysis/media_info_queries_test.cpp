/*
 * Runs the analysis entries through the bridge table, as JSON calls with one link each, and checks
 * the JSON that comes back. One fixture lets the real tools read media that is generated once per
 * suite and served locally; the other puts a recording fake in the tool's place, so that a test
 * can script its output, delays and exit code and count its runs. The cancel tests start a call on
 * a second thread, wait until the tool has demonstrably got under way, and only then cancel,
 * because an earlier cancel might find no analysis to end. What the fixtures share is built in
 * dependency order, and reordering it breaks the setup.
 */
#include "analysis/media_info_queries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <memory>
#include <thread>

#include "analysis/collection_recovery.h"
#include "analysis/link_analysis.h"
#include "media/payload_checks.h"
#include "analysis/playlist_analysis.h"
#include "core/app.h"
#include "core/bridge.h"
#include "testing/bridge_table.h"
#include "testing/fake_ytdlp.h"
#include "testing/media_generator.h"
#include "testing/media_server.h"
#include "testing/payload_fixtures.h"
#include "testing/process_usage.h"
#include "testing/test_env.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The real yt-dlp, ffmpeg and deno against media made once for the suite and
// served from 127.0.0.1.
class AnalysisWithRealTools : public ::testing::Test {
 protected:
  // Builds the shared media in order: directory, server, encoders, then the files that refer to
  // their output. A failed ASSERT only returns from this function, so the teardown has to cope
  // with a setup that stopped halfway.
  static void SetUpTestSuite() {
    // mkdtemp replaces the X characters inside this string's own buffer, so root_ may be set from
    // it only after the call has succeeded.
    std::string tmpl = (fs::temp_directory_path() / "kavrin-media-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root_ = new fs::path(tmpl);
    const fs::path media = *root_ / "media";
    fs::create_directories(media);
    // Has to exist before the encoders start, because the feed writes the server's address into
    // its enclosures.
    server_ = new testing::LocalMediaServer(media, *root_ / "server");
    // Encoding runs in parallel; each piece is a second of tiny media.
    auto hls = std::async(std::launch::async, [&] { return testing::makeHlsMaster(media); });
    auto dash = std::async(std::launch::async, [&] { return testing::makeDashManifest(media); });
    auto feed = std::async(std::launch::async, [&] {
      return testing::makeRssFeed(media, server_->url(""), "Hörspielfeed",
                                  {"Folge 1: Der Anfang", "Folge 2: Die Mitte", "Folge 3: Das Ende"});
    });
    // get() waits for each encoder and passes on an exception it threw. The files written into the
    // hls directory further down need that directory, so they cannot move above this line.
    hlsPath_ = new std::string(hls.get());
    dashPath_ = new std::string(dash.get());
    feedPath_ = new std::string(feed.get());
    livePath_ = new std::string(testing::makeHlsLive(media));
    // A page with three HTML5 videos.
    fs::create_directories(media / "three");
    // Three separate files of ten frames each, so that the entries of the page can be told apart
    // by address.
    for (const char* clip : {"clip1", "clip2", "clip3"}) {
      testing::runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=1", "-c:v", "libx264", "-preset",
                          "ultrafast", (media / "three" / (std::string(clip) + ".mp4")).string()});
    }
    // The sources are relative, so the tool has to resolve them against the page: clip1.mp4
    // becomes /three/clip1.mp4 on the server.
    testing::writeFile(media / "three" / "index.html",
                       "<html><head><title>Drei Videos</title></head><body>"
                       "<video src=\"clip1.mp4\"></video><video src=\"clip2.mp4\"></video>"
                       "<video src=\"clip3.mp4\"></video></body></html>");
    // The same renditions behind a master that declares no CODECS and no
    // FRAME-RATE, as many broadcasters and CDNs serve them.
    testing::writeFile(media / "hls" / "plain.m3u8",
                       "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=400000,RESOLUTION=1280x720\nv720/index.m3u8\n"
                       "#EXT-X-STREAM-INF:BANDWIDTH=200000,RESOLUTION=640x360\nv360/index.m3u8\n");
    // An XSPF list of three tracks; yt-dlp gives each the list's address as
    // its page.
    std::string tracks;
    // All tracks play the same file; the query alone makes their addresses distinct, which is how
    // the test recognises a track's own link.
    for (int i = 1; i <= 3; ++i) {
      tracks += "<track><location>" + server_->url("/feed/episode.mp3?track=" + std::to_string(i)) +
                "</location><title>Stück " + std::to_string(i) + "</title></track>";
    }
    testing::writeFile(media / "list.xspf",
                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<playlist version=\"1\" "
                       "xmlns=\"http://xspf.org/ns/0/\"><trackList>" +
                           tracks + "</trackList></playlist>\n");
    // A copy of the master that the server holds back, for cancelling.
    fs::copy_file(media / "hls" / "master.m3u8", media / "hls" / "slow.m3u8");
    // The delay is tied to this one path. The ordinary master keeps answering at once for the
    // tests that share the server.
    server_->setDelay("/hls/slow.m3u8", 30);
  }
  // The server goes first, since it serves from directories under root_. Deleting a null pointer
  // does nothing, so only root_, which is dereferenced, needs a check, and the error_code overload
  // keeps a failed removal from throwing.
  static void TearDownTestSuite() {
    delete server_;
    std::error_code ec;
    if (root_ != nullptr) fs::remove_all(*root_, ec);
    delete root_;
    delete hlsPath_;
    delete dashPath_;
    delete feedPath_;
    delete livePath_;
  }

  // Points the tool lookup at the directory of the test tools.
  static AppTestSeams realTools() {
    AppTestSeams seams;
    seams.toolSearchDirs = std::vector<fs::path>{testing::toolsDir()};
    return seams;
  }
  // A failed call is recorded as a test failure and yields an empty object, so the calling test
  // goes on and can still print what it got. Tests that expect the call itself to fail must
  // therefore use the bridge table directly.
  Json call(std::string_view method, const std::string& link) {
    auto answer = bridgeTable().call(app, method, Json::array({link}));
    EXPECT_TRUE(answer.has_value()) << method << ": " << (answer ? "" : answer.error());
    return answer.value_or(Json::object());
  }

  // Shared by the tests of the suite and owned by the suite's setup and teardown. They are
  // pointers because they can be filled only once the suite starts, and they stay null if the
  // setup stops early.
  static inline fs::path* root_ = nullptr;
  static inline testing::LocalMediaServer* server_ = nullptr;
  static inline std::string* hlsPath_ = nullptr;
  static inline std::string* dashPath_ = nullptr;
  static inline std::string* feedPath_ = nullptr;
  static inline std::string* livePath_ = nullptr;

  // Declared before the app, so that the test environment is in place when the app is constructed
  // and is taken down only after the app is gone.
  testing::ScopedTestEnv env;
  App app{realTools()};
};

// A rendition of 50 frames per second carries the rate in its label, 720p50, while the 360p one
// has none. The bare master of the next test lists the same renditions without a rate and gets a
// plain 720p.
TEST_F(AnalysisWithRealTools, HlsMasterGivesItsRenditionsWithFrameRate) {
  Json info = call("GetMediaInfo", server_->url(*hlsPath_));
  ASSERT_TRUE(info.contains("formats")) << dumpJson(info);
  EXPECT_EQ(info["formats"]["videoQualities"], Json::array({"best", "720p50", "360p"}));
  EXPECT_EQ(info["formats"]["bestVideo"], "720p50");
  EXPECT_TRUE(info["formats"]["hasRealMedia"].get<bool>());
  EXPECT_FALSE(info.contains("sourceError"));
  EXPECT_FALSE(info.value("isLive", false));
}

TEST_F(AnalysisWithRealTools, ManifestsWithoutDeclaredCodecsAreOffered) {
  struct Case {
    const char* path;
    Json video;
  };
  // The expected list is compared whole, so both an extra label and a different order fail the
  // case.
  const Case cases[] = {
      {"/hls/plain.m3u8", Json::array({"best", "720p", "360p"})},
      // A media playlist linked directly: no height, yet media.
      {"/hls/v360/index.m3u8", Json::array({"best"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Each link goes through both entries, because the quality offer alone and the offer inside
    // the full analysis have to agree.
    Json formats = call("GetAvailableFormats", server_->url(c.path));
    EXPECT_FALSE(formats.contains("errorMessage")) << dumpJson(formats);
    EXPECT_EQ(formats["videoQualities"], c.video) << dumpJson(formats);
    EXPECT_TRUE(formats.value("hasRealMedia", false));
    Json info = call("GetMediaInfo", server_->url(c.path));
    EXPECT_FALSE(info.contains("sourceError")) << dumpJson(info);
    EXPECT_EQ(info["formats"]["videoQualities"], c.video) << dumpJson(info);
  }
}

TEST_F(AnalysisWithRealTools, DashManifestGivesHeightsAndAudioRate) {
  Json formats = call("GetAvailableFormats", server_->url(*dashPath_));
  EXPECT_EQ(formats["videoQualities"], Json::array({"best", "720p", "360p"})) << dumpJson(formats);
  EXPECT_EQ(formats["audioQualities"], Json::array({"best", "128K"}));
  EXPECT_EQ(formats["bestVideo"], "720p");
  EXPECT_EQ(formats["bestAudio"], "128K");
  EXPECT_FALSE(formats.contains("errorMessage"));
  // The flag is left out, not set to false, when there is video to offer; hence the check for the
  // key itself.
  EXPECT_FALSE(formats.contains("audioOnly"));
}

// Title, count, order and numbering have to survive the way from the feed to the playlist.
TEST_F(AnalysisWithRealTools, RssFeedIsAPlaylistOfItsEnclosures) {
  Json info = call("GetMediaInfo", server_->url(*feedPath_));
  EXPECT_TRUE(info.value("isPlaylist", false)) << dumpJson(info);
  EXPECT_EQ(info["playlistCount"], 3);
  ASSERT_EQ(info["entries"].size(), 3u);
  const char* titles[] = {"Folge 1: Der Anfang", "Folge 2: Die Mitte", "Folge 3: Das Ende"};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(info["entries"][i]["title"], titles[i]);
    // Playlist positions count from 1, so the entry at index 0 carries 1.
    EXPECT_EQ(info["entries"][i]["playlistIndex"], i + 1);
  }
  EXPECT_EQ(info["playlistTitle"], "Hörspielfeed");
  // The tool's internal fragment on the entries' links stays inside the tool.
  for (const auto& entry : info["entries"]) {
    EXPECT_EQ(entry["webpage"].get<std::string>().find("__youtubedl_smuggle"), std::string::npos) << entry["webpage"];
  }
  // Episodes of audio only: the page offers no video for them.
  EXPECT_TRUE(info["formats"].value("audioOnly", false)) << dumpJson(info["formats"]);
}

TEST_F(AnalysisWithRealTools, EachTrackOfAnXspfListIsItsOwnEntry) {
  Json info = call("GetMediaInfo", server_->url("/list.xspf"));
  ASSERT_TRUE(info.value("isPlaylist", false)) << dumpJson(info);
  ASSERT_EQ(info["entries"].size(), 3u) << dumpJson(info);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(info["entries"][i]["title"], "Stück " + std::to_string(i + 1));
    // Were the page address taken for the entry, all three would point back to /list.xspf and each
    // job would fetch the whole list. The track's own location has to win.
    EXPECT_EQ(info["entries"][i]["webpage"], server_->url("/feed/episode.mp3?track=" + std::to_string(i + 1)));
  }
  // The list is not named after its first track.
  EXPECT_NE(info["title"], "Stück 1");
  // Both titles are checked, since the playlist's name is held in two fields.
  EXPECT_NE(info["playlistTitle"], "Stück 1");
}

TEST_F(AnalysisWithRealTools, EachVideoOfAPageWithSeveralIsItsOwnEntry) {
  Json info = call("GetMediaInfo", server_->url("/three/index.html"));
  ASSERT_TRUE(info.value("isPlaylist", false)) << dumpJson(info);
  ASSERT_EQ(info["entries"].size(), 3u) << dumpJson(info);
  // Each entry leads to its own video, so that three jobs download three
  // different files rather than the page three times.
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(info["entries"][i]["webpage"], server_->url("/three/clip" + std::to_string(i + 1) + ".mp4"))
        << dumpJson(info["entries"][i]);
  }
}

TEST_F(AnalysisWithRealTools, DirectMediaFilesAreRealMedia) {
  // yt-dlp names neither codecs nor heights for a plain file; the offer is
  // "best" and the file counts as media, not as "no usable formats".
  for (const std::string path : {"/three/clip1.mp4", "/feed/episode.mp3"}) {
    SCOPED_TRACE(path);
    Json formats = call("GetAvailableFormats", server_->url(path));
    EXPECT_FALSE(formats.contains("errorMessage")) << dumpJson(formats);
    EXPECT_FALSE(formats.contains("sourceError"));
    // This holds for the mp3 as well: with neither codec nor height reported, nothing tells the
    // analysis that the file has no picture, so it gets the same single entry as the mp4.
    EXPECT_EQ(formats["videoQualities"], Json::array({"best"}));
    EXPECT_TRUE(formats.value("hasRealMedia", false));

    Json info = call("GetMediaInfo", server_->url(path));
    EXPECT_FALSE(info.contains("sourceError")) << dumpJson(info);
    EXPECT_TRUE(info["formats"].value("hasRealMedia", false)) << dumpJson(info);
  }
}

// A source failure travels inside a successful answer. The call itself must not fail, or the page
// would have no code, title or details to show.
TEST_F(AnalysisWithRealTools, AMissingPageIsNotFoundWithTheToolsText) {
  const std::string link = server_->url("/does-not-exist.m3u8");
  Json info = call("GetMediaInfo", link);
  ASSERT_TRUE(info.contains("sourceError")) << dumpJson(info);
  const Json& error = info["sourceError"];
  EXPECT_EQ(error["code"], "SOURCE_NOT_FOUND");
  EXPECT_EQ(error["source"], "generic");
  EXPECT_EQ(error["title"], "Nicht gefunden");
  EXPECT_EQ(error["message"],
            "Unter diesem Link wurde nichts gefunden: Der Anbieter hat die Seite oder Datei nicht (mehr). Bitte prüfe "
            "den Link.");
  EXPECT_NE(error["technicalDetails"].get<std::string>().find("HTTP Error 404"), std::string::npos)
      << error["technicalDetails"];
  // A missing page stays missing: the queue must not retry it alone, and the
  // "null" that -J prints for the unread item is no detail.
  EXPECT_FALSE(error["autoRetryable"].get<bool>());
  // The added line breaks let the search for a line that is just "null" also match at the very
  // start and end of the details, without tripping over the word inside a longer line.
  EXPECT_EQ(("\n" + error["technicalDetails"].get<std::string>() + "\n").find("\nnull\n"), std::string::npos)
      << error["technicalDetails"];
  EXPECT_EQ(info["webpage"], link);
  // One yt-dlp run: a source that answers 404 hides no live stream, so the
  // live check does not ask it again.
  const auto targets = server_->requestTargets();
  // Counted at the server, so a repeated request shows up whichever step of the analysis caused
  // it.
  EXPECT_EQ(std::count(targets.begin(), targets.end(), "/does-not-exist.m3u8"), 1);
}

// An unsupported stream is a regular answer too, with the text for the user in one field and a
// short code for the refusal in another.
TEST_F(AnalysisWithRealTools, LiveStreamIsReportedUnsupported) {
  Json info = call("GetMediaInfo", server_->url(*livePath_));
  EXPECT_TRUE(info.value("isLive", false)) << dumpJson(info);
  EXPECT_EQ(info["unsupportedReason"], kLiveUnsupportedText);
  EXPECT_EQ(info["refusal"], "live");
}

// The whole chain is covered: the cancel is accepted, the call returns promptly, the process is
// gone, and the app can analyse again.
TEST_F(AnalysisWithRealTools, CancelStopsASlowAnalysisAndTheNextOneWorks) {
  const std::string slow = server_->url("/hls/slow.m3u8");
  auto pending =
      std::async(std::launch::async, [&] { return bridgeTable().call(app, "GetMediaInfo", Json::array({slow})); });
  // Once the server has seen the request, yt-dlp is certainly running and stuck in the held
  // answer, so the cancel strikes a live process.
  ASSERT_TRUE(server_->waitForRequest("/hls/slow.m3u8", 60)) << "yt-dlp never asked for the link";
  const auto cancelledAt = std::chrono::steady_clock::now();
  auto cancelled = bridgeTable().call(app, "CancelAnalysis", Json::array());
  EXPECT_EQ(cancelled.value_or(Json()), Json(true));
  // The wait is longer than the limit checked next: a slow cancel then fails with its measured
  // time, while one that never ends stops the test here. The future's destructor still waits for
  // the call, as it does for every std::async task.
  ASSERT_EQ(pending.wait_for(testing::scaledLimit(5s)), std::future_status::ready);
  EXPECT_LT(std::chrono::steady_clock::now() - cancelledAt, testing::scaledLimit(3s));
  auto answer = pending.get();
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), "Analyse abgebrochen.");
  // No other test uses this link, so a process that mentions it can only come from the cancelled
  // analysis.
  EXPECT_TRUE(testing::processesMentioning(slow).empty()) << "a yt-dlp process survived the cancel";

  // Proves that the cancel left nothing behind that would stop a later analysis.
  Json next = call("GetMediaInfo", server_->url(*hlsPath_));
  EXPECT_EQ(next["formats"]["bestVideo"], "720p50") << dumpJson(next);
}

// The entries against the recording fake yt-dlp.
class AnalysisEntriesWithFakeTool : public ::testing::Test {
 protected:
  AppTestSeams seams() {
    AppTestSeams s;
    s.toolSearchDirs = std::vector<fs::path>{fake.dir()};
    return s;
  }
  // Method and link are moved into the task, because the caller's strings may be gone before the
  // thread reads them. The task also uses the fixture, so its future must not outlive the test.
  std::future<BridgeAnswer> start(std::string method, std::string link) {
    return std::async(std::launch::async, [this, method = std::move(method), link = std::move(link)] {
      return bridgeTable().call(app, method, Json::array({link}));
    });
  }
  // Calls whose link (the last argument) contains `text`.
  std::size_t callsFor(const std::string& text) {
    // Counts the recorded runs instead of just finding one, which lets a test prove that a
    // cancelled analysis did not start the tool again.
    std::size_t n = 0;
    for (const auto& call : fake.calls()) {
      if (!call.empty() && call.back().find(text) != std::string::npos) ++n;
    }
    return n;
  }
  // Polls the fake's record every 10 ms and gives up with false at the limit, so callers have to
  // assert the result before they rely on a running tool.
  bool waitForCall(const std::string& text, std::chrono::seconds limit = 60s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (callsFor(text) == 0) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }
  // The fixture is parsed and dumped again, so its own layout does not reach the fake's output;
  // the line break ends the printed payload.
  static std::string payloadLine(const std::string& fixture) {
    return dumpJson(parseJsonText(loadPayloadFixtureText(fixture))) + "\n";
  }

  // The order of these members matters: the fake lives under the environment's root, the app's
  // seams ask the fake for its directory, and the runs use the app's seams and slot.
  testing::ScopedTestEnv env;
  testing::FakeYtDlp fake{env.root() / "tools"};
  App app{seams()};
  // Lets a test call the probes directly, past the checks that the bridge entries make first.
  const AnalysisToolRuns runs{app, app.seams(), app.analysisSlot()};
};

TEST_F(AnalysisEntriesWithFakeTool, OptionShapedLinksStartNoChildInAnyEntryPoint) {
  // If a link were read as an option, this configuration would create the file pwned, whose
  // absence is checked at the end.
  const fs::path evil = env.root() / "evil.conf";
  const fs::path batch = env.root() / "batch.txt";
  testing::writeFile(evil, "--exec \"touch " + (env.root() / "pwned").string() + "\"\n");
  testing::writeFile(batch, "https://example.org/one\n");
  // Whatever starts would be answered and recorded.
  fake.setRules(Json::array({testing::fakeRule({}, "", {testing::fakeStdout(payloadLine("zdf_video.json"))}, 0)}));

  // Options with and without a value, one padded with blanks, a bare dash, and schemes other than
  // http. The last three also carry a playlist id or a channel path, so recognising those must not
  // bypass the refusal.
  const std::vector<std::string> links = {
      "--config-locations=" + evil.string(),
      "-a" + batch.string(),
      "  --exec=touch x  ",
      "-",
      "ftp://example.org/video.mp4",
      "file:///etc/passwd",
      "-a/tmp/x?list=PLabcdefghijk",
      "ftp://www.youtube.com/watch?v=dQw4w9WgXcQ&list=PLabcdefghijk",
      "ftp://www.youtube.com/@kanal",
  };
  for (const auto& link : links) {
    SCOPED_TRACE(link);
    auto info = bridgeTable().call(app, "GetMediaInfo", Json::array({link}));
    ASSERT_TRUE(info.has_value()) << info.error();
    EXPECT_EQ((*info)["unsupportedReason"], kInvalidLinkMessage);
    EXPECT_EQ((*info)["refusal"], "invalid");
    EXPECT_FALSE(info->contains("sourceError"));

    auto formats = bridgeTable().call(app, "GetAvailableFormats", Json::array({link}));
    ASSERT_TRUE(formats.has_value()) << formats.error();
    EXPECT_EQ((*formats)["errorMessage"], kInvalidLinkMessage);
    EXPECT_EQ((*formats)["refusal"], "invalid");

    auto playlist = bridgeTable().call(app, "ResolvePlaylistInfo", Json::array({link}));
    // Both outcomes are right here: a link in which a playlist is recognised gets the refusal
    // inside its answer, and one without fails the call. What counts is that neither starts the
    // tool.
    if (playlist) {
      EXPECT_EQ((*playlist)["unsupportedReason"], kInvalidLinkMessage);
    } else {
      EXPECT_EQ(playlist.error(), "Keine Playlist erkannt");
    }

    // The probes refuse such a link on their own as well.
    EXPECT_FALSE(probeMediaPayloadDetailed(runs, link, false).usable);
    EXPECT_FALSE(probeYouTubeFormatListingForDRM(runs, link));
    EXPECT_FALSE(probePrintedUnsupportedLive(runs, link));
    EXPECT_FALSE(sourceIsUnsupportedLive(runs, link, true));
    EXPECT_FALSE(probePlaylistEntries(runs, app, link));
    EXPECT_FALSE(probePlaylistTitle(runs, link));
    EXPECT_FALSE(probeCompleteMediathekListing(runs, link).usable);
    std::string output;
    // Takes a tool path of its own instead of looking one up, so it has to refuse the link by
    // itself.
    EXPECT_FALSE(runFlatPlaylistProbe(runs, "/bin/false", link, output).has_value());
  }
  // The streamed message is built only when the expectation fails, so front() is not reached on an
  // empty list.
  EXPECT_TRUE(fake.starts().empty()) << "a child started, the first with " << dumpJson(Json(fake.starts().front()));
  EXPECT_FALSE(fs::exists(env.root() / "pwned"));

  // The recording works: a real link does start the tool.
  auto ok = bridgeTable().call(app, "GetMediaInfo", Json::array({"https://www.zdf.de/video/1"}));
  ASSERT_TRUE(ok.has_value());
  EXPECT_FALSE(fake.starts().empty());
}

TEST_F(AnalysisEntriesWithFakeTool, ACancelEndsEveryAnalysisInFlightAtOnce) {
  // The tool sleeps far longer than the waits below, so a call that returns in time has been ended
  // by the cancel.
  fake.setRules(Json::array({testing::fakeRule({}, "", {testing::fakeSleep(120)}, 0)}));
  auto first = start("GetMediaInfo", "https://example.org/first");
  ASSERT_TRUE(waitForCall("/first"));
  auto second = start("GetAvailableFormats", "https://example.org/second");
  // Both runs must be on record before the cancel; otherwise the second analysis might begin after
  // it and rightly survive.
  ASSERT_TRUE(waitForCall("/second"));

  auto cancelled = bridgeTable().call(app, "CancelAnalysis", Json::array());
  EXPECT_EQ(cancelled.value_or(Json()), Json(true));
  ASSERT_EQ(first.wait_for(testing::scaledLimit(10s)), std::future_status::ready)
      << "the earlier analysis kept running";
  ASSERT_EQ(second.wait_for(testing::scaledLimit(10s)), std::future_status::ready);
  auto a = first.get();
  auto b = second.get();
  ASSERT_FALSE(a.has_value());
  EXPECT_EQ(a.error(), "Analyse abgebrochen.");
  ASSERT_FALSE(b.has_value());
  EXPECT_EQ(b.error(), "Analyse abgebrochen.");
  // One run for each analysis. A third would mean that a killed run was taken for a failed probe
  // and followed by another attempt.
  EXPECT_EQ(fake.calls().size(), 2u) << "a cancelled analysis started another run";
}

TEST_F(AnalysisEntriesWithFakeTool, ACancelledAnalysisStaysCancelledWhenTheNextOneStarts) {
  // The killed run of the cancelled analysis returns only after its output
  // ends, a second later, when the next analysis has long begun.
  fake.setRules(
      Json::array({testing::fakeRule({}, "/slow", {testing::fakeHoldOutput(3), testing::fakeSleep(120)}, 0),
                   testing::fakeRule({}, "/next",
                                     {testing::fakeSleep(2), testing::fakeStdout(payloadLine("zdf_video.json"))}, 0)}));
  auto cancelledOne = start("GetMediaInfo", "https://example.org/slow");
  ASSERT_TRUE(waitForCall("/slow"));
  ASSERT_EQ(bridgeTable().call(app, "CancelAnalysis", Json::array()).value_or(Json()), Json(true));
  // The page starts the next analysis right away.
  auto next = start("GetMediaInfo", "https://example.org/next");

  ASSERT_EQ(cancelledOne.wait_for(testing::scaledLimit(10s)), std::future_status::ready);
  auto a = cancelledOne.get();
  ASSERT_FALSE(a.has_value()) << dumpJson(*a);
  EXPECT_EQ(a.error(), "Analyse abgebrochen.");
  auto b = next.get();
  ASSERT_TRUE(b.has_value()) << b.error();
  EXPECT_FALSE(b->contains("sourceError")) << dumpJson(*b);
  EXPECT_EQ((*b)["source"], "zdf.de");
  // If starting an analysis cleared a shared cancel state, the first one would see its killed run
  // as an ordinary failure and ask the source again.
  EXPECT_EQ(callsFor("/slow"), 1u) << "the cancelled analysis came back to life";
}

TEST_F(AnalysisEntriesWithFakeTool, ACancelWhileTheToolIsStillLookedUpEndsTheAnalysisAtOnce) {
  // The tool's version check takes a while on a loaded machine. The probe
  // runs beside it, and a failed probe waits for it (was it the tool or the
  // source?): a cancel in that time ends the call at once, not when the
  // check is done, and the check nobody waits for ends too.
  fake.holdVersion();
  // The probe has to fail, since a successful one would not need the version check's verdict and
  // the wait under test would not arise.
  fake.setRules(Json::array({testing::fakeRule({}, "", {testing::fakeStderr("ERROR: Unable to download\n")}, 1)}));
  auto pending = start("GetMediaInfo", "https://www.zdf.de/video/1");
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (fake.heldVersionPid() == 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
  // Read once and kept, because the process is looked up again after the cancel. It is still 0 if
  // the loop ran out of time.
  const int check = fake.heldVersionPid();
  ASSERT_NE(check, 0) << "the version check never started";
  // The probe runs beside the held check, fails, and the analysis waits.
  ASSERT_TRUE(waitForCall("zdf.de")) << "the probe did not run beside the check";

  const auto cancelledAt = std::chrono::steady_clock::now();
  EXPECT_EQ(bridgeTable().call(app, "CancelAnalysis", Json::array()).value_or(Json()), Json(true));
  ASSERT_EQ(pending.wait_for(2s), std::future_status::ready) << "the call waited for the version check";
  EXPECT_LT(std::chrono::steady_clock::now() - cancelledAt, 2s);
  auto answer = pending.get();
  ASSERT_FALSE(answer.has_value()) << dumpJson(*answer);
  EXPECT_EQ(answer.error(), "Analyse abgebrochen.");
  // The call returns without waiting for the check, so the end of that process is watched
  // separately and with a wider limit.
  EXPECT_TRUE(testing::processEndsWithin(check, testing::scaledLimit(10s))) << "the abandoned check ran on";
  EXPECT_EQ(callsFor("zdf.de"), 1u) << "the probe ran again after the cancel";

  // The next analysis checks the tool again and runs.
  fake.setRules(Json::array({testing::fakeRule({}, "", {testing::fakeStdout(payloadLine("zdf_video.json"))}, 0)}));
  // The next analysis makes its own version check, which would be held like the first if this came
  // later.
  fake.releaseVersion();
  auto next = start("GetMediaInfo", "https://www.zdf.de/video/1");
  auto b = next.get();
  ASSERT_TRUE(b.has_value()) << b.error();
  EXPECT_EQ((*b)["source"], "zdf.de");
}

}  // namespace
}  // namespace kavrin
