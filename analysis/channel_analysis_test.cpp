/*
 * Tests how a channel's flat listing becomes a MediaInfo, first on text alone and then through a
 * run of the tool. The ChannelResult tests hand youtubeChannelResult a listing built by channelDoc
 * and videoEntry, or a recorded one, together with an optional run error. The ChannelListing tests
 * call resolveYouTubeChannel, with a scripted yt-dlp that must get its rules before each call.
 * Failures are checked for their code and their details, because the same code can come from
 * different stages.
 */
#include "analysis/channel_analysis.h"

#include <thread>

#include <gtest/gtest.h>

#include "analysis/analysis_slot.h"
#include "core/app.h"
#include "core/bridge.h"
#include "testing/bridge_table.h"
#include "testing/fake_ytdlp.h"
#include "testing/payload_fixtures.h"
#include "testing/test_env.h"

namespace kavrin {
namespace {

// expectChannelFailure compares the result's Webpage with this link, so it only fits results that
// were made for it.
constexpr std::string_view kVideos = "https://www.youtube.com/@werkstattnordlicht/videos";

std::string listing(const Json& doc) { return dumpJson(doc); }

// Takes any JSON as entries, so a case can also pass null, a string or an object where a list
// belongs.
Json channelDoc(Json entries) {
  Json doc = Json::object();
  doc["_type"] = "playlist";
  doc["title"] = "Werkstatt Nordlicht - Videos";
  doc["webpage_url"] = std::string(kVideos);
  doc["extractor_key"] = "YoutubeTab";
  doc["entries"] = std::move(entries);
  return doc;
}

// Builds an entry that passes every check of the channel code; the cases below then spoil one
// property at a time.
Json videoEntry(const std::string& id, Json ieKey = "Youtube") {
  Json e = Json::object();
  e["_type"] = "url";
  e["ie_key"] = std::move(ieKey);
  e["id"] = id;
  e["url"] = "https://www.youtube.com/watch?v=" + id;
  e["title"] = "Titel " + id;
  return e;
}

// The ASSERT only leaves this helper, so the caller's loop goes on with its next case; what names
// the case in the output.
void expectChannelFailure(const MediaInfo& info, SourceErrorCode code, std::string_view details,
                          const std::string& what) {
  ASSERT_TRUE(info.SourceError.has_value()) << what;
  EXPECT_EQ(info.SourceError->Code, code) << what;
  EXPECT_EQ(info.SourceError->TechnicalDetails, details) << what;
  EXPECT_TRUE(info.IsYouTubeChannel) << what;
  EXPECT_TRUE(info.IsPlaylist) << what;
  EXPECT_EQ(info.Webpage, kVideos) << what;
  EXPECT_EQ(info.Source, "youtube.com") << what;
  EXPECT_TRUE(info.Entries.empty()) << what;
}

TEST(ChannelResult, UnusableListings) {
  // Still of type "url" and with a valid id, so only its own entries list can get it refused.
  Json nested = videoEntry("Kx3mQ9vT2bE");
  nested["entries"] = Json::array({videoEntry("pL7wZ0rN4sA")});
  Json innerPlaylist = videoEntry("Kx3mQ9vT2bE");
  innerPlaylist["_type"] = "playlist";
  Json counted = channelDoc(Json::array({videoEntry("Kx3mQ9vT2bE"), videoEntry("pL7wZ0rN4sA")}));
  // Two entries against three announced: 3 > 2, so the listing is taken as cut short.
  counted["playlist_count"] = 3;
  Json notList = channelDoc(Json::array({videoEntry("Kx3mQ9vT2bE")}));
  notList["_type"] = "multi_video";
  Json noEntries = channelDoc(nullptr);
  // channelDoc always writes the key, so it is removed here; the case with a null value is tested
  // separately.
  noEntries.erase("entries");
  // Live and upcoming entries are skipped before their ids are checked. When nothing else is
  // listed the result is "no videos", not an incomplete listing.
  Json upcoming = videoEntry("Up5comingQ1z");
  upcoming["live_status"] = "is_upcoming";
  Json live = videoEntry("Lv9LiveX0aB");
  live["is_live"] = true;
  // A numeric id makes the whole payload undecodable, so the details say incomplete and not
  // "without id".
  Json numberID = videoEntry("Kx3mQ9vT2bE");
  numberID["id"] = 5;

  // The two texts tell where a listing was refused: the first before its entries are looked at,
  // the second in the loop over them. A null entry, for example, gets through decoding and is
  // refused in the loop for lack of an id. One bad entry is enough to refuse the listing, even
  // after a good one.
  const std::string incomplete(kChannelListIncomplete);
  const std::string withoutID(kChannelEntryWithoutID);
  struct Case {
    std::string what;
    std::string output;
    SourceErrorCode code;
    std::string details;
  } cases[] = {
      {"not JSON", "WARNING: nothing here", kErrCollectionIncomplete, incomplete},
      {"not a playlist", listing(notList), kErrCollectionIncomplete, incomplete},
      {"entries missing", listing(noEntries), kErrCollectionIncomplete, incomplete},
      {"entries null", listing(channelDoc(nullptr)), kErrCollectionIncomplete, incomplete},
      {"fewer entries than announced", listing(counted), kErrCollectionIncomplete, incomplete},
      {"entries not a list", listing(channelDoc("Kx3mQ9vT2bE")), kErrCollectionIncomplete, incomplete},
      {"entries an object", listing(channelDoc(Json::object())), kErrCollectionIncomplete, incomplete},
      // A malformed entry: the listing cannot say which video it is.
      {"entry not an object", listing(channelDoc(Json::array({videoEntry("Kx3mQ9vT2bE"), 42}))),
       kErrCollectionIncomplete, incomplete},
      {"entry id not a text", listing(channelDoc(Json::array({videoEntry("pL7wZ0rN4sA"), numberID}))),
       kErrCollectionIncomplete, incomplete},
      {"null entry", listing(channelDoc(Json::array({videoEntry("pL7wZ0rN4sA"), nullptr}))), kErrCollectionIncomplete,
       withoutID},
      // The tab lists no videos at all: classified, not incomplete.
      {"empty entry list", listing(channelDoc(Json::array())), kErrYouTubeChannelNoVideos, ""},
      {"only live and upcoming", listing(channelDoc(Json::array({upcoming, live}))), kErrYouTubeChannelNoVideos, ""},
      {"short id", listing(channelDoc(Json::array({videoEntry("Kx3mQ9vT2b")}))), kErrCollectionIncomplete, withoutID},
      {"id with a dot", listing(channelDoc(Json::array({videoEntry("Kx3mQ9vT2b.")}))), kErrCollectionIncomplete,
       withoutID},
      {"other extractor", listing(channelDoc(Json::array({videoEntry("Kx3mQ9vT2bE", "YoutubeTab")}))),
       kErrCollectionIncomplete, withoutID},
      {"nested playlist", listing(channelDoc(Json::array({videoEntry("pL7wZ0rN4sA"), innerPlaylist}))),
       kErrCollectionIncomplete, withoutID},
      {"entry with entries", listing(channelDoc(Json::array({nested}))), kErrCollectionIncomplete, withoutID},
  };
  for (const auto& c : cases) {
    expectChannelFailure(youtubeChannelResult(kVideos, c.output, std::nullopt), c.code, c.details, c.what);
  }
}

// For a failed run the details are the output without its JSON lines, followed by the run's error.
// In the first case the "{" line goes, the ERROR line stays, and its trailing newline does not
// lead to a blank line before "exit status 1". With empty output only the error remains.
TEST(ChannelResult, FailedRuns) {
  struct Case {
    std::string what;
    std::string output;
    std::string error;
    SourceErrorCode code;
    std::string details;
  } cases[] = {
      {"no videos tab",
       "{\"_type\": \"playlist\"}\nERROR: [youtube:tab] @leer: This channel does not have a videos tab\n",
       "exit status 1", kErrYouTubeChannelNoVideos,
       "ERROR: [youtube:tab] @leer: This channel does not have a videos tab\nexit status 1"},
      {"quoted tab name", "ERROR: This channel does not have a 'Videos' tab", "exit status 1",
       kErrYouTubeChannelNoVideos, "ERROR: This channel does not have a 'Videos' tab\nexit status 1"},
      {"classified", "WARNING: retrying\nERROR: [youtube] Kx3mQ9vT2bE: Private video", "exit status 1",
       kErrContentPrivate, "WARNING: retrying\nERROR: [youtube] Kx3mQ9vT2bE: Private video\nexit status 1"},
      {"time limit", "", "analyse-timeout: die Analyse hat laenger als 1m30s gedauert", kErrUnknownSource,
       "analyse-timeout: die Analyse hat laenger als 1m30s gedauert"},
  };
  for (const auto& c : cases) {
    expectChannelFailure(youtubeChannelResult(kVideos, c.output, c.error), c.code, c.details, c.what);
  }
  // A failed run is a failure even when its output holds a usable listing.
  const std::string usable = listing(channelDoc(Json::array({videoEntry("Kx3mQ9vT2bE")})));
  // The run error is looked at before the output is parsed, so no entries can be taken from a run
  // that broke off.
  EXPECT_TRUE(youtubeChannelResult(kVideos, usable, std::string("exit status 1")).SourceError.has_value());
}

TEST(ChannelResult, SkipsLiveEntriesAndNumbersTheRest) {
  const MediaInfo info =
      youtubeChannelResult(kVideos, loadPayloadFixtureText("youtube_channel_flat.json"), std::nullopt);
  // The streamed text is only evaluated when the check fails, that is, when SourceError holds a
  // value.
  ASSERT_FALSE(info.SourceError.has_value()) << info.SourceError->TechnicalDetails;
  EXPECT_TRUE(info.IsYouTubeChannel);
  EXPECT_TRUE(info.IsPlaylist);
  EXPECT_EQ(info.SkippedLiveCount, 2);
  // Counts the kept videos: the listing has five entries, two are skipped as live or upcoming, and
  // three remain.
  EXPECT_EQ(info.PlaylistCount, 3);
  EXPECT_EQ(info.Webpage, kVideos);
  // In listing order, since skipping entries must not reorder the others.
  const char* ids[] = {"Kx3mQ9vT2bE", "pL7wZ0rN4sA", "Yh2dF8kU1cG"};
  const char* titles[] = {"Schwalbenschwanz von Hand", "Stemmeisen schärfen", "Werkstatt-Rundgang"};
  ASSERT_EQ(info.Entries.size(), 3U);
  for (std::size_t i = 0; i < 3; ++i) {
    const PlaylistEntry& e = info.Entries[i];
    EXPECT_EQ(e.Webpage, std::string("https://www.youtube.com/watch?v=") + ids[i]);
    EXPECT_EQ(e.Title, titles[i]);
    // Numbered from 1 after the skipping, so a skipped entry leaves no gap.
    EXPECT_EQ(e.PlaylistIndex, static_cast<std::int64_t>(i + 1));
    EXPECT_EQ(e.PlaylistCount, 3);
  }
}

// yt-dlp itself is replaced by a script that replays recorded answers; the
// runner, the analysis slot and the tool discovery are the real ones.
class ChannelListing : public ::testing::Test {
 protected:
  ChannelListing() : fake_(env_.root() / "fake-tools"), app_(seams(fake_.dir())) {
    env_.set("KAVRIN_ALLOW_PATH_TOOLS", std::nullopt);
  }
  // Makes the given directory the only tool search directory. The fixture passes the scripted
  // tool's directory; the missing-tool test passes one without yt-dlp.
  static AppTestSeams seams(const std::filesystem::path& dir) {
    AppTestSeams s;
    s.toolSearchDirs = std::vector<std::filesystem::path>{dir};
    return s;
  }

  // The order of these members matters, as they are initialised in the order of declaration: fake_
  // needs the root of env_, app_ the directory of fake_, and runs_ is built from app_.
  testing::ScopedTestEnv env_;
  testing::FakeYtDlp fake_;
  App app_;
  const AnalysisToolRuns runs_{app_, app_.seams(), app_.analysisSlot()};
};

TEST_F(ChannelListing, ListsTheChannelThroughTheAnalysisRunner) {
  // Answers only a call that has the listing flag and this channel's link. The warning on stderr
  // must not spoil the listing, as the script still exits with 0.
  fake_.setRules(
      Json::array({testing::fakeRule({"--dump-single-json"}, "@werkstattnordlicht",
                                     {testing::fakeStderr("WARNING: [youtube:tab] Incomplete data received\n"),
                                      testing::fakeStdoutFile("ytdlp/youtube_channel_flat.json")},
                                     0)}));
  auto got = resolveYouTubeChannel(runs_, kVideos);
  ASSERT_TRUE(got.has_value()) << got.error().message();
  ASSERT_FALSE(got->SourceError.has_value()) << got->SourceError->TechnicalDetails;
  EXPECT_EQ(got->Entries.size(), 3U);
  EXPECT_EQ(got->SkippedLiveCount, 2);
  EXPECT_EQ(got->Title, "Werkstatt Nordlicht - Videos");

  // Read before the bridge call below, so that only the direct call is counted.
  const auto calls = fake_.calls();
  ASSERT_EQ(calls.size(), 1U);
  // Compared as a whole, so an added, missing or moved argument fails the test.
  const std::vector<std::string> want = {"--ignore-config", "--no-plugin-dirs",   "--skip-download",
                                         "--flat-playlist", "--dump-single-json", std::string(kVideos)};
  EXPECT_EQ(calls[0], want);

  // The page's entry routes a channel link here, result unchanged.
  auto answer = bridgeTable().call(app_, "GetMediaInfo", Json::array({"https://youtube.com/@werkstattnordlicht"}));
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(*answer, toJson(*got));
}

// Runs the missing-tab case through the runner: the script's exit code 1 has to arrive as "exit
// status 1" behind the tool's own line. The fields are checked one by one because the link is not
// kVideos.
TEST_F(ChannelListing, ChannelWithoutVideosTab) {
  fake_.setRules(Json::array({testing::fakeRule(
      {"--dump-single-json"}, "@leererkanal",
      {testing::fakeStderr("ERROR: [youtube:tab] @leererkanal: This channel does not have a videos tab\n")}, 1)}));
  auto got = resolveYouTubeChannel(runs_, "https://www.youtube.com/@leererkanal/videos");
  ASSERT_TRUE(got.has_value()) << got.error().message();
  ASSERT_TRUE(got->SourceError.has_value());
  EXPECT_EQ(got->SourceError->Code, kErrYouTubeChannelNoVideos);
  EXPECT_EQ(got->SourceError->TechnicalDetails,
            "ERROR: [youtube:tab] @leererkanal: This channel does not have a videos tab\nexit status 1");
  EXPECT_TRUE(got->IsYouTubeChannel);
  EXPECT_EQ(got->Webpage, "https://www.youtube.com/@leererkanal/videos");
}

TEST_F(ChannelListing, MissingToolAndCancelledAnalysis) {
  // No yt-dlp to find: a result, not a failure of the call.
  App bare(seams(env_.root() / "no-tools"));
  auto missing = resolveYouTubeChannel(AnalysisToolRuns{bare, bare.seams(), bare.analysisSlot()}, kVideos);
  ASSERT_TRUE(missing.has_value());
  ASSERT_TRUE(missing->SourceError.has_value());
  EXPECT_EQ(missing->SourceError->Code, kErrComponentUnavailable);
  // This result is made before any listing exists and carries nothing but the source error, so the
  // channel flag stays unset.
  EXPECT_FALSE(missing->IsYouTubeChannel);

  // A cancellation while the listing runs fails the call.
  fake_.setRules(Json::array(
      {testing::fakeRule({"--dump-single-json"}, "",
                         {testing::fakeSleep(120), testing::fakeStdoutFile("ytdlp/youtube_channel_flat.json")}, 0)}));
  std::jthread canceller([this] {
    // cancelRunningAnalysis has nothing to cancel until the listing has started, so it is tried
    // again every 20 ms, up to 500 times or about 10 s. The thread stops at the first success.
    for (int i = 0; i < 500 && !app_.analysisSlot().cancelRunningAnalysis(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  const auto start = std::chrono::steady_clock::now();
  auto canceled = resolveYouTubeChannel(runs_, kVideos);
  // Cancellation is the one outcome reported as an error of the call; the missing tool above still
  // gave a MediaInfo.
  ASSERT_FALSE(canceled.has_value());
  EXPECT_EQ(canceled.error().message(), "Analyse abgebrochen.");
  // Checks that cancelling cuts the sleeping script short and that the call does not wait for it
  // to finish.
  EXPECT_LT(std::chrono::steady_clock::now() - start, testing::scaledLimit(std::chrono::seconds(10)));
}

}  // namespace
}  // namespace kavrin
