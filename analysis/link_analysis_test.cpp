#include "analysis/link_analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>
#include <thread>

#include "analysis/analysis_slot.h"
#include "analysis/media_info_queries.h"
#include "core/app.h"
#include "core/bridge.h"
#include "testing/bridge_table.h"
#include "testing/fake_ytdlp.h"
#include "testing/payload_fixtures.h"
#include "testing/test_env.h"

namespace kavrin {
namespace {

using namespace std::chrono_literals;
using testing::fakeRule;
using testing::fakeSleep;
using testing::fakeStderr;
using testing::fakeStderrFile;
using testing::fakeStdout;

// The id in this link is also the payload id that the JSON test expects from youtube_video.json.
constexpr std::string_view kWatch = "https://www.youtube.com/watch?v=dQw4w9WgXcQ";

// A recorded payload as one output line, optionally changed first.
std::string payloadLine(const std::string& fixture, const std::function<void(Json&)>& change = {}) {
  // The change works on the parsed document and not on its text, so a test can alter one field and
  // still print valid JSON.
  Json doc = parseJsonText(loadPayloadFixtureText(fixture));
  if (change) change(doc);
  // The line break ends the JSON as printed output would, so a stderr line that follows does not
  // run into it.
  return dumpJson(doc) + "\n";
}

// Marks every format, so that no unprotected one is left to make the payload usable.
void markAllFormatsDRM(Json& doc) {
  for (auto& f : doc["formats"]) f["has_drm"] = true;
}

// Gives each test a fresh environment, fake tool and app. The members build on one another in the
// order they are declared, so that order must be kept.
class LinkAnalysisWithFakeTool : public ::testing::Test {
 protected:
  // Called while app is being constructed and reads fake, which therefore has to exist by then.
  // The search is pointed at the fake tool's folder, where the app finds it under the name yt-dlp.
  AppTestSeams seams() {
    AppTestSeams s;
    s.toolSearchDirs = std::vector<std::filesystem::path>{fake.dir()};
    return s;
  }
  // Sends one link through the bridge table. A failed call is recorded without stopping the test
  // and yields a null value, so the checks after it fail too. A test that expects the call itself
  // to fail has to use the table directly.
  Json call(App& a, std::string_view method, std::string_view link) {
    auto answer = bridgeTable().call(a, method, Json::array({link}));
    EXPECT_TRUE(answer.has_value()) << method << " failed: " << (answer ? "" : answer.error());
    return answer.value_or(Json());
  }

  // env owns the root folder that fake writes into, and runs is made from app. Destruction goes
  // the other way round, so the app is gone before the tool and its folder.
  testing::ScopedTestEnv env;
  testing::FakeYtDlp fake{env.root() / "tools"};
  App app{seams()};
  const AnalysisToolRuns runs{app, app.seams(), app.analysisSlot()};
};

// Feeds recorded error texts of several platforms through GetMediaInfo and compares the code and
// the source name. One of them then goes through GetAvailableFormats, to show that both queries
// report the same failure.
TEST_F(LinkAnalysisWithFakeTool, PlatformFailuresAreClassifiedFromTheToolsText) {
  struct Case {
    std::string_view link;
    std::string_view fixture;
    std::string_view code;
    std::string_view source;
  };
  const Case cases[] = {
      {kWatch, "ytdlp_errors/youtube_bot_check.txt", "YOUTUBE_BOT_CHECK", "youtube"},
      {"https://www.youtube.com/watch?v=aBcDeFgHiJk", "ytdlp_errors/youtube_private.txt", "CONTENT_PRIVATE", "youtube"},
      {"https://www.youtube.com/watch?v=xYz123AbC_-", "ytdlp_errors/youtube_age_restricted.txt", "AGE_RESTRICTED",
       "youtube"},
      {"https://www.youtube.com/watch?v=rEmOvEd1234", "ytdlp_errors/youtube_removed.txt", "CONTENT_REMOVED", "youtube"},
      {"https://www.zdf.de/dokumentation/terra-x/die-alpen-100.html", "ytdlp_errors/zdf_geo_blocked.txt", "GEO_BLOCKED",
       "zdf"},
      {"https://www.arte.tv/de/videos/117823-000-A/die-reise-der-kraniche/", "ytdlp_errors/arte_drm.txt",
       "DRM_PROTECTED", "arte"},
  };
  for (const auto& c : cases) {
    // The empty argument list lets the rule answer any command for this link, so a further probe
    // of the same link would meet the same failure.
    fake.setRules(Json::array({fakeRule({}, std::string(c.link), {fakeStderrFile(std::string(c.fixture))}, 1)}));
    Json info = call(app, "GetMediaInfo", c.link);
    // Stops the whole test and not just this row, since the lines below read fields of the error.
    ASSERT_TRUE(info.contains("sourceError")) << c.fixture << ": " << dumpJson(info);
    const Json& error = info["sourceError"];
    EXPECT_EQ(error["code"], c.code) << c.fixture;
    EXPECT_EQ(error["source"], c.source) << c.fixture;
    // The tool's own line has to survive in the details, not only the code derived from it.
    EXPECT_NE(error["technicalDetails"].get<std::string>().find("ERROR: ["), std::string::npos) << c.fixture;
    EXPECT_EQ(info["webpage"], c.link) << c.fixture;
  }

  // The format query reports the platform's failure with its message and no lists.
  fake.setRules(
      Json::array({fakeRule({}, std::string(kWatch), {fakeStderrFile("ytdlp_errors/youtube_bot_check.txt")}, 1)}));
  Json formats = call(app, "GetAvailableFormats", kWatch);
  EXPECT_EQ(formats["sourceError"]["code"], "YOUTUBE_BOT_CHECK");
  EXPECT_EQ(formats["errorMessage"], formats["sourceError"]["message"]);
  // Passes when the list is absent and also when it is present but null.
  EXPECT_FALSE(formats.contains("videoQualities") && !formats["videoQualities"].is_null());
}

// Shows what decides when JSON and messages share one output. The parser has to find the payload
// between warnings, and after exit code 1 the classified text settles whether that payload still
// counts.
TEST_F(LinkAnalysisWithFakeTool, JsonBetweenWarningsAndFailedRunsWithJson) {
  const std::string video = payloadLine("youtube_video.json");
  struct Case {
    std::string name;
    std::vector<Json> output;
    // The tool's exit code; 1 makes the probe treat the run as failed although the JSON is
    // complete.
    int exit;
    bool usable;
    // Compared only for rows that are not usable, so it stays empty in the others.
    std::string_view code;
  };
  const std::vector<Case> cases = {
      {"warnings around",
       {fakeStderr("WARNING: [youtube] first\n"), fakeStdout(video), fakeStderr("WARNING: later\n")},
       0,
       true,
       ""},
      {"bot check after json",
       {fakeStdout(video), fakeStderr("ERROR: [youtube] dQw4w9WgXcQ: Sign in to confirm you're not a bot.\n")},
       1,
       false,
       "YOUTUBE_BOT_CHECK"},
      {"unknown error after json",
       {fakeStdout(video), fakeStderr("ERROR: [youtube] something odd happened\n")},
       1,
       true,
       ""},
  };
  for (const auto& c : cases) {
    fake.setRules(Json::array({fakeRule({"--dump-single-json"}, "", c.output, c.exit)}));
    // Calls the probe itself, because the queries built on it may add a live check and would hide
    // which step refused the payload.
    LinkAnalysisResult probe = probeMediaPayloadDetailed(runs, kWatch, true);
    EXPECT_EQ(probe.usable, c.usable) << c.name;
    if (c.usable) {
      EXPECT_EQ(probe.payload.id, "dQw4w9WgXcQ") << c.name;
      EXPECT_FALSE(probe.sourceError) << c.name;
    } else {
      // The error is dereferenced on the next line, so its absence has to end the test here.
      ASSERT_TRUE(probe.sourceError) << c.name;
      EXPECT_EQ(sourceErrorCodeWord(probe.sourceError->Code), c.code) << c.name;
    }
  }
}

// Compares complete command lines, so an added, dropped or moved argument fails the test. The two
// calls differ only in the mode, and so in "--no-playlist".
TEST_F(LinkAnalysisWithFakeTool, SingleItemModePutsNoPlaylistLastBeforeTheLink) {
  fake.setRules(Json::array({fakeRule({}, "", {fakeStdout(payloadLine("zdf_video.json"))}, 0)}));
  const std::string link = "https://www.zdf.de/nachrichten/heute-journal/heute-journal-vom-1-dezember-2025-100.html";
  // The spaces around the link must not reach the tool: the recorded call below ends with the bare
  // link.
  ASSERT_TRUE(probeMediaPayloadDetailed(runs, "  " + link + "  ", true).usable);
  ASSERT_TRUE(probeMediaPayloadDetailed(runs, link, false).usable);
  const auto calls = fake.calls();
  ASSERT_EQ(calls.size(), 2u);
  // No deno in this tools folder, so no script-runtime arguments.
  EXPECT_EQ(calls[0], (std::vector<std::string>{"--ignore-config", "--no-plugin-dirs", "--skip-download",
                                                "--dump-single-json", "--no-playlist", link}));
  EXPECT_EQ(calls[1], (std::vector<std::string>{"--ignore-config", "--no-plugin-dirs", "--skip-download",
                                                "--dump-single-json", link}));
}

// Outside single-item mode a link of no known provider is listed flat; the
// known providers keep the detailed payload the collection recovery reads.
TEST(LinkAnalysisArgs, OnlyPlaylistsOfUnknownSourcesAreListedFlat) {
  struct Case {
    const char* link;
    bool singleOnly;
    bool flat;
  };
  // The first two rows share one link and differ only in the mode, which alone turns the flat
  // listing off. The other three are links of known providers and stay detailed outside
  // single-item mode as well.
  const Case cases[] = {
      {"https://podcast.example.org/feed.xml", false, true},
      {"https://podcast.example.org/feed.xml", true, false},
      {"https://www.ardmediathek.de/sendung/tatort/Y3JpZDovL2Rhc2Vyc3RlLmRlL3RhdG9ydA", false, false},
      {"https://www.zdf.de/serien/soko/staffel-1-100.html", false, false},
      {"https://www.youtube.com/watch?v=dQw4w9WgXcQ", false, false},
  };
  for (const auto& c : cases) {
    const auto args = linkAnalysisArgs(c.link, c.singleOnly, {});
    const bool flat = std::find(args.begin(), args.end(), "--flat-playlist") != args.end();
    EXPECT_EQ(flat, c.flat) << c.link << " singleOnly=" << c.singleOnly;
    // The link has to be the last argument in every row, whether or not an option was added before
    // it.
    EXPECT_EQ(args.back(), c.link);
  }
  // The search above does not look at the position; this comparison fixes "--flat-playlist"
  // directly before "--dump-single-json".
  EXPECT_EQ(linkAnalysisArgs("https://podcast.example.org/feed.xml", false, {}),
            (std::vector<std::string>{"--ignore-config", "--no-plugin-dirs", "--skip-download", "--flat-playlist",
                                      "--dump-single-json", "https://podcast.example.org/feed.xml"}));
}

// Covers both sides of the DRM rule: with every format protected the link is refused, and with one
// protected format among others it is offered. The tool exits with 0 each time, so the refusal
// comes from the payload and not from an error text.
TEST_F(LinkAnalysisWithFakeTool, OnlyDRMProtectedFormatsAreReportedAsDRM) {
  const std::string link = "https://www.arte.tv/de/videos/117823-000-A/die-reise-der-kraniche/";
  // The printed rule says not live, so a live check made by a query cannot replace the DRM error
  // with a live refusal.
  fake.setRules(Json::array(
      {fakeRule({"--dump-single-json"}, "", {fakeStdout(payloadLine("arte_video.json", markAllFormatsDRM))}, 0),
       fakeRule({"--print"}, "", {fakeStdout("live_status=not_live\nis_live=False\n")}, 0)}));
  Json formats = call(app, "GetAvailableFormats", link);
  EXPECT_EQ(formats["sourceError"]["code"], "DRM_PROTECTED");
  EXPECT_EQ(formats["errorMessage"], "Dieser Inhalt ist DRM-geschützt und kann nicht heruntergeladen werden.");
  EXPECT_TRUE(!formats.contains("videoQualities") || formats["videoQualities"].is_null());

  Json info = call(app, "GetMediaInfo", link);
  EXPECT_EQ(info["sourceError"]["code"], "DRM_PROTECTED");
  // After a successful run there is no error line to quote, so the details hold the payload
  // itself. The text searched for has no space after the colon because dumpJson writes none.
  EXPECT_NE(info["sourceError"]["technicalDetails"].get<std::string>().find("\"has_drm\":true"), std::string::npos);

  // One real format beside the protected ones is a usable offer.
  fake.setRules(Json::array(
      {fakeRule({"--dump-single-json"}, "",
                {fakeStdout(payloadLine("arte_video.json", [](Json& doc) { doc["formats"][0]["has_drm"] = true; }))},
                0),
       fakeRule({"--print"}, "", {fakeStdout("live_status=not_live\n")}, 0)}));
  formats = call(app, "GetAvailableFormats", link);
  EXPECT_FALSE(formats.contains("sourceError")) << dumpJson(formats);
  // The best quality is still found although the first format is protected.
  EXPECT_EQ(formats["bestVideo"], "1080p");
}

// A payload with nothing but preview images does not say why the media is missing, so the probe
// has to ask for the format listing. The two halves keep that payload and change only what the
// listing answers.
TEST_F(LinkAnalysisWithFakeTool, StoryboardOnlyVideoAsksTheFormatListing) {
  // Filters the recorded formats down to the storyboards and leaves the rest of the payload alone,
  // so only the missing media can trigger the second run.
  const std::string storyboards = payloadLine("youtube_video.json", [](Json& doc) {
    Json kept = Json::array();
    for (auto& f : doc["formats"]) {
      if (f.value("format_note", "") == "storyboard") kept.push_back(f);
    }
    doc["formats"] = kept;
  });
  // A listing without anything recognisable: the probe goes on with the payload.
  fake.setRules(Json::array(
      {fakeRule({"-F"}, "", {fakeStdout("[info] Available formats for dQw4w9WgXcQ:\nID EXT\nsb0 mhtml\n")}, 0),
       fakeRule({"--dump-single-json"}, "", {fakeStdout(storyboards)}, 0)}));
  // The listing exits with 0 and its text matches no known error, so it yields no finding and the
  // payload stands.
  LinkAnalysisResult probe = probeMediaPayloadDetailed(runs, kWatch, false);
  EXPECT_TRUE(probe.usable);
  auto calls = fake.calls();
  ASSERT_EQ(calls.size(), 2u);
  // The listing is the second call, since it is asked only after the payload has been parsed.
  EXPECT_EQ(calls[1], (std::vector<std::string>{"--ignore-config", "--no-plugin-dirs", "--skip-download", "-F",
                                                "--no-playlist", std::string(kWatch)}));

  // A listing that names DRM turns the result into that error.
  fake.setRules(
      Json::array({fakeRule({"-F"}, "", {fakeStderr("ERROR: [youtube] dQw4w9WgXcQ: This video is DRM protected\n")}, 1),
                   fakeRule({"--dump-single-json"}, "", {fakeStdout(storyboards)}, 0)}));
  // The same payload is now refused, because the error from the listing goes before the payload.
  probe = probeMediaPayloadDetailed(runs, kWatch, false);
  EXPECT_FALSE(probe.usable);
  ASSERT_TRUE(probe.sourceError);
  EXPECT_EQ(probe.sourceError->Code, kErrDRMProtected);
}

// Checks how the two printed fields are read, and then how the format query words the result. The
// payload in these rules is an ordinary video, so the printed status alone makes the difference.
TEST_F(LinkAnalysisWithFakeTool, LiveByPrintedStatus) {
  const std::string link = "https://www.zdf.de/live-tv";
  // Either field is enough. The second row needs lower-casing and trimming before it reads as
  // post_live; in the third the status is empty and "True" decides. A finished stream, was_live
  // with is_live=0, counts as an ordinary video.
  const std::pair<std::string, bool> cases[] = {
      {"live_status=is_upcoming\nis_live=False\n", true},
      {"LIVE_STATUS= post_live \n", true},
      {"live_status=\nis_live=True\n", true},
      {"live_status=not_live\nis_live=\n", false},
      {"live_status=was_live\nis_live=0\n", false},
  };
  for (const auto& [printed, live] : cases) {
    fake.setRules(Json::array({fakeRule({"--dump-single-json"}, "", {fakeStdout(payloadLine("zdf_video.json"))}, 0),
                               fakeRule({"--print"}, "", {fakeStdout(printed)}, 0)}));
    EXPECT_EQ(sourceIsUnsupportedLive(runs, link, true), live) << printed;
  }
  fake.setRules(Json::array({fakeRule({"--dump-single-json"}, "", {fakeStdout(payloadLine("zdf_video.json"))}, 0),
                             fakeRule({"--print"}, "", {fakeStdout("live_status=is_upcoming\n")}, 0)}));
  Json formats = call(app, "GetAvailableFormats", link);
  EXPECT_EQ(formats["errorMessage"], kLiveUnsupportedText);
  // A live stream is a refusal with its own text and not a source error, which is why the last
  // check wants that field absent.
  EXPECT_EQ(formats["refusal"], "live");
  EXPECT_FALSE(formats.contains("sourceError"));
}

// A source that does not answer (error status, failed lookup, refused
// connection) gets no second run for the live check; any other failure
// still asks the printed probe, which may find an upcoming stream.
TEST_F(LinkAnalysisWithFakeTool, TheLiveCheckRunsOnlyWhenTheSourceAnswered) {
  struct Case {
    std::string failure;
    // Whether a second run with "--print" is expected; the same flag selects the checks further
    // down.
    bool liveCheck;
    const char* code = "UNKNOWN_SOURCE_ERROR";
  };
  // The first three failures mean that the source gave no usable answer. In the last one yt-dlp
  // merely has no extractor for the page, so the printed probe is still worth a run.
  const Case cases[] = {
      {"ERROR: [generic] Unable to download webpage: HTTP Error 404: Not Found\n", false, "SOURCE_NOT_FOUND"},
      {"ERROR: [generic] Unable to download webpage: [Errno -2] Name or service not known\n", false, "HOST_NOT_FOUND"},
      {"ERROR: [generic] Unable to download webpage: [Errno 111] Connection refused\n", false, "CONNECTION_REFUSED"},
      {"ERROR: [generic] Unsupported URL: https://example.org/page\n", true},
  };
  const std::string link = "https://example.org/page";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failure);
    // The printed rule would report an upcoming stream in every row, so a live check that ran
    // where it should not would show up in the answer as well as in the count.
    fake.setRules(Json::array({fakeRule({"--dump-single-json"}, "", {fakeStderr(c.failure)}, 1),
                               fakeRule({"--print"}, "", {fakeStdout("live_status=is_upcoming\n")}, 0)}));
    // Counting from here keeps calls made for earlier rows out of this row's numbers.
    const auto before = fake.calls().size();
    Json info = call(app, "GetMediaInfo", link);
    const auto calls = fake.calls();
    std::size_t printed = 0;
    for (auto i = before; i < calls.size(); ++i) {
      if (std::find(calls[i].begin(), calls[i].end(), "--print") != calls[i].end()) ++printed;
    }
    // Two calls are the payload probe and the printed probe; one is the payload probe alone. The
    // count of "--print" calls below makes sure that the second one is the live check.
    EXPECT_EQ(calls.size() - before, c.liveCheck ? 2u : 1u);
    EXPECT_EQ(printed, c.liveCheck ? 1u : 0u);
    if (c.liveCheck) {
      // The upcoming status replaces the unknown source error of the first run, so no error may be
      // left in the answer.
      EXPECT_TRUE(info.value("isLive", false)) << dumpJson(info);
      EXPECT_FALSE(info.contains("sourceError"));
    } else {
      EXPECT_FALSE(info.value("isLive", false)) << dumpJson(info);
      EXPECT_EQ(info["sourceError"]["code"], c.code);
      // Skips the 7 characters of "ERROR: " and takes the next 20, which in these rows gives
      // "[generic] Unable to ". That shows the tool's text reached the details without fixing how
      // its prefix is kept.
      EXPECT_NE(info["sourceError"]["technicalDetails"].get<std::string>().find(c.failure.substr(7, 20)),
                std::string::npos);
      // The format query's own live check is spared as well.
      EXPECT_FALSE(sourceIsUnsupportedLive(runs, link, true));
      // Exactly one call more: the payload probe ran again and its sourceUnreachable flag stopped
      // the printed one.
      EXPECT_EQ(fake.calls().size(), calls.size() + 1);
    }
  }
}

// Shows that a run which exceeds its limit is ended, and that what the tool had printed until then
// is kept in the details.
TEST_F(LinkAnalysisWithFakeTool, ARunOverTheLimitEndsWithTheTimeoutInTheDetails) {
  AppTestSeams s = seams();
  // Long enough for the fake tool to start and speak on a loaded machine.
  s.analysisCommandTimeout = 10s;
  // The limit is read from the seams an app is built with, so this test needs an app of its own
  // beside the fixture's.
  App limited(s);
  // The line goes out before the sleep, so there is text to keep when the run is cut. The sleep of
  // 120 s is far longer than the limit of 10 s.
  fake.setRules(Json::array({fakeRule({}, "", {fakeStderr("[generic] slow\n"), fakeSleep(120)}, 0)}));
  const auto start = std::chrono::steady_clock::now();
  // A timeout is a failed run but not an unreachable source, so the live check still follows.
  Json info = call(limited, "GetMediaInfo", "https://example.org/slow");
  // Two runs, each cut at the limit.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2 * 10s + testing::scaledLimit(25s));
  EXPECT_EQ(info["sourceError"]["code"], "UNKNOWN_SOURCE_ERROR");
  // The tool's output comes first and the runner's own sentence follows on a new line.
  EXPECT_EQ(info["sourceError"]["technicalDetails"],
            "[generic] slow\nanalyse-timeout: die Analyse hat laenger als 10s gedauert");
}

// Cancels a query from another thread while its tool run is asleep. The call has to fail with the
// cancellation text and must not return an empty or partial format answer.
TEST_F(LinkAnalysisWithFakeTool, CancellingAFormatQueryFailsIt) {
  fake.setRules(Json::array({fakeRule({}, "", {fakeSleep(30)}, 0)}));
  // The future of std::async waits for its thread when it is destroyed, so even a failed assertion
  // below does not leave the thread using app after the test.
  auto pending = std::async(std::launch::async, [&] {
    return bridgeTable().call(app, "GetAvailableFormats", Json::array({"https://example.org/video"}));
  });
  // Wait until the first run holds the slot.
  for (int i = 0; i < 6000 && fake.calls().empty(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_FALSE(fake.calls().empty());
  auto cancelled = bridgeTable().call(app, "CancelAnalysis", Json::array());
  ASSERT_TRUE(cancelled.has_value());
  EXPECT_EQ(*cancelled, Json(true));
  // Before scaling, 5 s is much shorter than the tool's sleep of 30 s, so an answer in time means
  // that the sleep was broken off.
  ASSERT_EQ(pending.wait_for(testing::scaledLimit(5s)), std::future_status::ready);
  auto answer = pending.get();
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), "Analyse abgebrochen.");
}

// Walks through the three outcomes for a collection whose payload lists fewer episodes than it
// announces: completed from the flat listing, refused when that listing fails, and left as it is
// in single-item mode.
TEST_F(LinkAnalysisWithFakeTool, AnIncompleteBroadcasterCollectionIsCompletedOrRefused) {
  const std::string link =
      "https://www.ardmediathek.de/serie/die-kuestenwache/staffel-2/Y3JpZDovL2FyZC5kZS9jb2xsZWN0aW9uLzEyMw/2";
  Json detailed = parseJsonText(loadPayloadFixtureText("ard_collection.json"));
  // The recorded payload has five entries, so an announced count of six makes it incomplete.
  detailed["playlist_count"] = 6;
  Json listing = detailed;
  listing["entries"] = Json::array();
  for (const auto& e : detailed["entries"]) {
    // Flat entries carry only an id, a link and a title. They reuse the values of the detailed
    // ones, so the recovery can see which episodes it already has.
    listing["entries"].push_back({{"_type", "url"}, {"id", e["id"]}, {"url", e["webpage_url"]}, {"title", e["title"]}});
  }
  const std::string sixth =
      "https://www.ardmediathek.de/video/die-kuestenwache/folge-6/ndr/Y3JpZDovL2FyZC5kZS9lcGlzb2RlLz006";
  // Only the listing knows the sixth episode, so it has to be probed on its own page.
  listing["entries"].push_back(
      {{"_type", "url"}, {"id", "Y3JpZDovL2FyZC5kZS9lcGlzb2RlLz006"}, {"url", sixth}, {"title", "Folge 6"}});

  // Kept apart because both rule sets need it: the collection's first answer stays the same while
  // the listing changes.
  const Json detailedRule = fakeRule({"--dump-single-json"}, "", {fakeStdout(dumpJson(detailed) + "\n")}, 0);
  // The probe of the sixth episode carries both "--no-playlist" and "--dump-single-json", so two
  // rules fit it. The general rule stands last so that the more specific one answers.
  fake.setRules(Json::array(
      {fakeRule({"--flat-playlist"}, "", {fakeStdout(dumpJson(listing) + "\n")}, 0),
       fakeRule({"--no-playlist"}, "folge-6",
                {fakeStderr("ERROR: [ARD] Y3JpZDovL2FyZC5kZS9lcGlzb2RlLz006: This video is not available in your "
                            "country due to geo restriction\n")},
                1),
       detailedRule}));
  Json info = call(app, "GetMediaInfo", link);
  // The blocked episode still counts. It appears in its place with its title, link and own error,
  // while the collection as a whole carries none.
  ASSERT_EQ(info["entries"].size(), 6u) << dumpJson(info);
  EXPECT_FALSE(info.contains("sourceError"));
  const Json& last = info["entries"][5];
  EXPECT_EQ(last["title"], "Folge 6");
  EXPECT_EQ(last["webpage"], sixth);
  EXPECT_EQ(last["sourceError"]["code"], "GEO_BLOCKED");
  EXPECT_FALSE(info["entries"][0].contains("sourceError"));

  // Without the listing the collection is refused as a whole.
  fake.setRules(
      Json::array({fakeRule({"--flat-playlist"}, "", {fakeStderr("ERROR: listing failed\n")}, 1), detailedRule}));
  info = call(app, "GetMediaInfo", link);
  // Five known episodes are not shown as if they were the whole season: the answer has an error
  // and no entries.
  EXPECT_EQ(info["sourceError"]["code"], "COLLECTION_INCOMPLETE") << dumpJson(info);
  EXPECT_EQ(info["sourceError"]["technicalDetails"], "Die vollständige Folgenliste konnte nicht abgerufen werden.");
  EXPECT_FALSE(info.contains("entries"));

  // A single-item probe never tries to complete anything.
  LinkAnalysisResult single = probeMediaPayloadDetailed(runs, link, true);
  // The same five of six entries are accepted here, because single-item mode skips the recovery.
  EXPECT_TRUE(single.usable);
  EXPECT_EQ(single.payload.entries.size(), 5u);
}

// With an empty search folder the lookup fails before any run, and both queries have to name the
// component and not blame the link.
TEST(LinkAnalysisWithoutTool, AMissingYtDlpIsAComponentError) {
  testing::ScopedTestEnv env;
  std::filesystem::create_directories(env.root() / "empty");
  AppTestSeams seams;
  // Limits the search to the empty folder, so a yt-dlp installed on the machine cannot answer.
  seams.toolSearchDirs = std::vector<std::filesystem::path>{env.root() / "empty"};
  App app(seams);
  auto info = bridgeTable().call(app, "GetMediaInfo", Json::array({"https://example.org/video"}));
  ASSERT_TRUE(info.has_value());
  const Json& error = (*info)["sourceError"];
  EXPECT_EQ(error["code"], "COMPONENT_UNAVAILABLE");
  EXPECT_EQ(error["title"], "Komponente nicht verfügbar");
  EXPECT_EQ(error["message"],
            "Die für KAVRIN erforderliche Komponente yt-dlp ist nicht verfügbar. Bitte starte KAVRIN erneut.");
  EXPECT_EQ(error["technicalDetails"], "executable file not found in $PATH");
  auto formats = bridgeTable().call(app, "GetAvailableFormats", Json::array({"https://example.org/video"}));
  ASSERT_TRUE(formats.has_value());
  EXPECT_EQ((*formats)["sourceError"]["code"], "COMPONENT_UNAVAILABLE");
}

// The probe's own run starts before yt-dlp's check has answered: a run
// that fails waits for the check, so a broken tool is named as such (not
// as the source's failure), and a later file that passes the check answers
// when the first one is broken.
TEST(LinkAnalysisWithoutTool, ABrokenYtDlpIsAComponentErrorAndAWorkingOneAfterItAnswers) {
  testing::ScopedTestEnv env;
  const auto broken = env.root() / "broken";
  std::filesystem::create_directories(broken);
  // The script fails whatever it is asked, the version check included, and its text reads like a
  // source failure. Only the check can tell the two apart.
  testing::writeFile(broken / "yt-dlp", "#!/bin/sh\necho 'ERROR: Unable to download webpage' >&2\nexit 1\n");
  std::filesystem::permissions(broken / "yt-dlp", std::filesystem::perms::owner_all);
  testing::FakeYtDlp working(env.root() / "working");
  // The rule has no conditions, so the working tool answers whichever command the probe sends.
  working.setRules(Json::array({testing::fakeRule({}, "", {testing::fakeStdout(payloadLine("zdf_video.json"))}, 0)}));
  struct Case {
    const char* name;
    std::vector<std::filesystem::path> dirs;
    bool answers;
  };
  // The order of the folders matters: the broken file is found first and its run fails. In the
  // second row the check then names another file, and the probe runs that one.
  for (const Case& c :
       {Case{"broken only", {broken}, false}, Case{"broken, then working", {broken, working.dir()}, true}}) {
    SCOPED_TRACE(c.name);
    AppTestSeams seams;
    seams.toolSearchDirs = c.dirs;
    // A new app for each row, since the search folders are handed over when it is built.
    App app(seams);
    auto info = bridgeTable().call(app, "GetMediaInfo", Json::array({"https://www.zdf.de/video/1"}));
    // The text after the assertion is evaluated only when it fails, so error() is not called on a
    // result that holds a value.
    ASSERT_TRUE(info.has_value()) << info.error();
    if (c.answers) {
      EXPECT_FALSE(info->contains("sourceError")) << dumpJson(*info);
      // The source name can only come from the second file's answer, since the broken script
      // prints no payload.
      EXPECT_EQ((*info)["source"], "zdf.de");
    } else {
      EXPECT_EQ((*info)["sourceError"]["code"], "COMPONENT_UNAVAILABLE") << dumpJson(*info);
    }
  }
}

// Blank links have to be answered without an error, each query with its own default. The app has
// no fake tool here, so these answers must not depend on a run.
TEST(MediaQueries, BlankLinks) {
  testing::ScopedTestEnv env;
  App app;
  auto info = bridgeTable().call(app, "GetMediaInfo", Json::array({"  \t "}));
  ASSERT_TRUE(info.has_value());
  // Compared with a default MediaInfo and not with fixed text, so a new field does not break the
  // test.
  EXPECT_EQ(*info, toJson(MediaInfo{}));
  auto formats = bridgeTable().call(app, "GetAvailableFormats", Json::array({""}));
  ASSERT_TRUE(formats.has_value());
  // The format query still offers its standard lists for an empty link. Comparing the full text
  // also shows that no error field is added.
  EXPECT_EQ(
      dumpJson(*formats),
      R"({"videoQualities":["best","1080p","720p","480p","360p"],"audioQualities":["best","320K","192K","128K"]})");
  // A list parameter in the address is not enough: for this host the call fails and returns no
  // empty playlist.
  auto playlist = bridgeTable().call(app, "ResolvePlaylistInfo", Json::array({"https://example.org/?list=PL1"}));
  ASSERT_FALSE(playlist.has_value());
  EXPECT_EQ(playlist.error(), "Keine Playlist erkannt");
}

}  // namespace
}  // namespace kavrin
