/*
 * Runs the playlist analysis against a fake yt-dlp whose output, exit code and delays are scripted
 * by rules. Most tests go through the bridge table as the page would, then compare three things:
 * the JSON answer, the progress events recorded by the shell, and the arguments the fake tool was
 * started with. The cases walk down the chain of fallbacks: flat listing, streamed listing, and at
 * last the analysis of the link as a single item. Rules have to be set before the call, because
 * the call starts the tool.
 */
#include "analysis/playlist_analysis.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "media/payload_checks.h"
#include "core/app.h"
#include "core/bridge.h"
#include "testing/bridge_table.h"
#include "testing/fake_ytdlp.h"
#include "testing/payload_fixtures.h"
#include "testing/recording_shell.h"
#include "testing/test_env.h"

namespace kavrin {
namespace {

using namespace std::chrono_literals;
using testing::fakeRule;
using testing::fakeSleep;
using testing::fakeStderr;
using testing::fakeStdout;

// The two links differ only in "&index=2". Tests send the first and expect the second, both in the
// answer's webpage and as the last argument of the tool.
constexpr std::string_view kListLink = "https://www.youtube.com/watch?v=vid00000001&list=PLkavrin1&index=2";
constexpr std::string_view kCanonical = "https://www.youtube.com/watch?v=vid00000001&list=PLkavrin1";

// The recorded flat playlist's entries as the streamed listing prints them:
// one JSON line each with its position and the playlist's size.
std::string streamedLines(std::size_t count) {
  Json doc = parseJsonText(loadPayloadFixtureText("youtube_flat_playlist.json"));
  std::string out;
  // Asking for more entries than the fixture holds gives only those it has, so a test must not
  // derive its expected count from the argument alone.
  for (std::size_t i = 0; i < count && i < doc["entries"].size(); ++i) {
    Json entry = doc["entries"][i];
    // Positions count from 1, so the entry at i = 0 is printed with playlist_index 1.
    entry["playlist_index"] = i + 1;
    out += dumpJson(entry) + "\n";
  }
  return out;
}

// Other events of the shell are passed over and the order of sending is kept, so a test can
// compare the whole sequence, such as 1, 2, 3.
std::vector<std::int64_t> progressCounts(const testing::RecordingWindowShell& shell) {
  std::vector<std::int64_t> counts;
  for (const auto& e : shell.events()) {
    if (e.name == "playlist-analysis-progress") counts.push_back(e.payload["count"].get<std::int64_t>());
  }
  return counts;
}

// The order of the members matters, since each is built from those above it: the fake tool lives
// under the root of env, seams() reads the fake's directory, and runs is made from app.
// Destruction goes the other way, so the shell that app was given as its context outlives app.
class PlaylistWithFakeTool : public ::testing::Test {
 protected:
  void SetUp() override { app.setContext(&shell); }
  // Tool lookup is pointed at the fake's directory. Without an argument the listing limit stays
  // unset; the test of the time limit passes its own value.
  AppTestSeams seams(std::optional<std::chrono::milliseconds> listingLimit = std::nullopt) {
    AppTestSeams s;
    s.toolSearchDirs = std::vector<std::filesystem::path>{fake.dir()};
    s.playlistListingTimeout = listingLimit;
    return s;
  }

  testing::ScopedTestEnv env;
  testing::FakeYtDlp fake{env.root() / "tools"};
  testing::RecordingWindowShell shell;
  App app{seams()};
  // For tests that call the analysis functions directly instead of going through the bridge.
  const AnalysisToolRuns runs{app, app.seams(), app.analysisSlot()};
};

TEST_F(PlaylistWithFakeTool, StreamedListingWhenTheFlatListingFails) {
  // A warning, an empty line, plain text and a JSON object that breaks off: none of them may
  // become an entry or raise the progress count.
  const std::string noise = "WARNING: [youtube] slow\n\nnot json\n{\"broken\": \n";
  // The first entry once more, printed after the three real ones, to show that a repeat is neither
  // listed nor counted.
  const std::string duplicate = streamedLines(1);
  // The flat listing exits with 1, which leads to the streamed listing. The title run prints a web
  // address before the padded title; the expected "Brass Mix" shows that the address is not taken
  // as a title and that the blanks are trimmed.
  fake.setRules(Json::array({
      fakeRule({"--dump-single-json"}, "", {fakeStderr("ERROR: [youtube:tab] failed\n")}, 1),
      fakeRule({"--dump-json"}, "", {fakeStdout(noise + streamedLines(3) + duplicate)}, 0),
      fakeRule({"--print", "%(playlist_title|playlist|title|)s"}, "",
               {fakeStderr("WARNING: x\n"), fakeStdout("https://www.youtube.com/x\n  Brass Mix  \n")}, 0),
  }));
  auto answer = bridgeTable().call(app, "ResolvePlaylistInfo", Json::array({kListLink}));
  ASSERT_TRUE(answer.has_value()) << answer.error();
  const Json& info = *answer;
  EXPECT_EQ(info["title"], "Brass Mix");
  EXPECT_EQ(info["playlistTitle"], "Brass Mix");
  EXPECT_EQ(info["webpage"], kCanonical);
  EXPECT_EQ(info["source"], "youtube.com");
  EXPECT_TRUE(info["isPlaylist"].get<bool>());
  EXPECT_EQ(info["playlistCount"], 3);
  ASSERT_EQ(info["entries"].size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const Json& entry = info["entries"][i];
    // The loop counts from 0 and the listing from 1: i = 0 is position 1, video vid00000001 and
    // 181 seconds long, and i = 2 is position 3 with 183 seconds.
    EXPECT_EQ(entry["playlistIndex"], i + 1);
    EXPECT_EQ(entry["playlistCount"], 3);
    EXPECT_EQ(entry["source"], "youtube.com");
    EXPECT_EQ(entry["webpage"], "https://www.youtube.com/watch?v=vid0000000" + std::to_string(i + 1));
    EXPECT_EQ(entry["title"], "Brass Meridian - Slow Comet " + std::to_string(i + 1));
    EXPECT_EQ(entry["duration"], 181 + i);
  }
  // Four entry lines were printed but only three are distinct, so the counts end at 3.
  EXPECT_EQ(progressCounts(shell), (std::vector<std::int64_t>{1, 2, 3}));
  EXPECT_EQ(shell.events().front().payload, (Json{{"count", 1}, {"text", "1 Eintrag erkannt"}}));
  EXPECT_EQ(shell.events().back().payload, (Json{{"count", 3}, {"text", "3 Einträge erkannt"}}));

  // Every probe listed the canonical link.
  for (const auto& args : fake.calls()) EXPECT_EQ(args.back(), kCanonical);
}

// When the title run fails, the name is built from the link's list parameter: "list=PLkavrin1"
// becomes "Playlist PLkavrin1". The missing title does not cost the entries already read.
TEST_F(PlaylistWithFakeTool, WithoutATitleThePlaylistIsNamedByItsId) {
  fake.setRules(Json::array({
      fakeRule({"--dump-single-json"}, "", {}, 1),
      fakeRule({"--dump-json"}, "", {fakeStdout(streamedLines(2))}, 0),
      fakeRule({"--print"}, "", {fakeStderr("ERROR: no title\n")}, 1),
  }));
  auto info = resolvePlaylistMediaInfo(runs, app, kCanonical);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->Title, "Playlist PLkavrin1");
  EXPECT_EQ(info->PlaylistCount, 2);
}

TEST_F(PlaylistWithFakeTool, FlatListingGivesTheEntriesAndOneProgressEvent) {
  // Parsing and dumping the fixture again puts the whole listing on one line, whatever the layout
  // of the stored file.
  const std::string flat = dumpJson(parseJsonText(loadPayloadFixtureText("youtube_flat_playlist.json"))) + "\n";
  fake.setRules(Json::array({fakeRule({"--dump-single-json"}, "", {fakeStdout(flat)}, 0)}));
  auto answer = bridgeTable().call(app, "GetMediaInfo", Json::array({kListLink}));
  ASSERT_TRUE(answer.has_value()) << answer.error();
  const Json& info = *answer;
  EXPECT_EQ(info["title"], "Mix - Brass Meridian");
  // Eight listed, one of them twice.
  EXPECT_EQ(info["playlistCount"], 7);
  EXPECT_EQ(info["entries"].size(), 7u);
  EXPECT_EQ(info["source"], "youtube.com");
  EXPECT_EQ(info["webpage"], kCanonical);
  // A flat listing arrives as a whole, so there is a single event, and it carries the number left
  // after the repeat was dropped.
  EXPECT_EQ(progressCounts(shell), (std::vector<std::int64_t>{7}));
  EXPECT_EQ(fake.calls().size(), 1u) << "nothing else needs to run";
}

// A playlist link whose video id is broken is its playlist, in the page's
// analysis and as a playlist; only the playlist's own link reaches the
// tool. A broken id without a playlist, or a link that is no web address,
// is refused before any child starts.
TEST_F(PlaylistWithFakeTool, ABrokenVideoIdBesideAPlaylistGivesThePlaylist) {
  const std::string flat = dumpJson(parseJsonText(loadPayloadFixtureText("youtube_flat_playlist.json"))) + "\n";
  // The rule also names the list, tying the recorded output to runs for PLkavrin1.
  fake.setRules(Json::array({fakeRule({"--dump-single-json"}, "list=PLkavrin1", {fakeStdout(flat)}, 0)}));
  const std::string playlistPage = "https://www.youtube.com/playlist?list=PLkavrin1";
  struct Case {
    std::string link;
    bool playlist;  // else refused as an invalid link
  };
  // YouTube video ids have 11 characters, so "abc", "short" and "a%20b" are all broken. The last
  // case has a list as well but is refused for its scheme: the list rescues a bad id, not a link
  // that is no web address.
  const Case cases[] = {
      {"https://youtu.be/abc/?list=PLkavrin1", true},
      {"https://www.youtube.com/watch?v=short&list=PLkavrin1", true},
      {"http://m.youtube.com/watch?v=a%20b&list=PLkavrin1&index=3", true},
      {"https://youtu.be/abc/", false},
      {"https://www.youtube.com/watch?v=short", false},
      {"ftp://www.youtube.com/watch?v=short&list=PLkavrin1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    // The fake keeps the calls of all cases so far, so each case looks only at those added after
    // this count.
    const std::size_t callsBefore = fake.calls().size();
    auto info = bridgeTable().call(app, "GetMediaInfo", Json::array({c.link}));
    // A refused link is still an answer of GetMediaInfo, with the refusal inside it, and not an
    // error of the call. For refused links the result of ResolvePlaylistInfo is left unchecked;
    // what counts there is that neither call started the tool.
    ASSERT_TRUE(info.has_value()) << info.error();
    auto asPlaylist = bridgeTable().call(app, "ResolvePlaylistInfo", Json::array({c.link}));
    if (c.playlist) {
      EXPECT_EQ((*info)["isPlaylist"], true) << dumpJson(*info);
      EXPECT_EQ((*info)["playlistCount"], 7);
      EXPECT_EQ((*info)["webpage"], playlistPage);
      EXPECT_FALSE(info->contains("refusal"));
      ASSERT_TRUE(asPlaylist.has_value()) << asPlaylist.error();
      EXPECT_EQ((*asPlaylist)["playlistCount"], 7);
      EXPECT_EQ((*asPlaylist)["webpage"], playlistPage);
    } else {
      EXPECT_EQ((*info)["refusal"], "invalid");
      EXPECT_EQ((*info)["unsupportedReason"], kInvalidLinkMessage);
      EXPECT_EQ(fake.calls().size(), callsBefore) << "a refused link started the tool";
    }
    for (std::size_t i = callsBefore; i < fake.calls().size(); ++i) {
      EXPECT_EQ(fake.calls()[i].back(), playlistPage);
    }
  }
}

// A playlist behind a broken video id that cannot be read answers the
// playlist's own error, from the analysis of the link as from the
// playlist's: never the refusal of the video id, and still only the
// playlist's own link reaches the tool.
TEST_F(PlaylistWithFakeTool, AFailedPlaylistBehindABrokenVideoIdAnswersItsOwnError) {
  // The rule asks for no particular option, so the flat, streamed, title and single item runs for
  // this list all meet the same failure.
  fake.setRules(Json::array(
      {fakeRule({}, "list=PLgone1", {fakeStderr("ERROR: [youtube:tab] PLgone1: The playlist does not exist.\n")}, 1)}));
  const std::string playlistPage = "https://www.youtube.com/playlist?list=PLgone1";
  for (const std::string link :
       {"https://youtu.be/abc/?list=PLgone1", "https://www.youtube.com/watch?v=short&list=PLgone1"}) {
    for (const char* method : {"GetMediaInfo", "ResolvePlaylistInfo"}) {
      SCOPED_TRACE(link + " " + method);
      const std::size_t callsBefore = fake.calls().size();
      auto info = bridgeTable().call(app, method, Json::array({link}));
      ASSERT_TRUE(info.has_value()) << info.error();
      EXPECT_FALSE(info->contains("refusal")) << dumpJson(*info);
      EXPECT_FALSE(info->contains("unsupportedReason")) << dumpJson(*info);
      ASSERT_TRUE(info->contains("sourceError")) << dumpJson(*info);
      EXPECT_NE((*info)["sourceError"]["technicalDetails"].get<std::string>().find("The playlist does not exist"),
                std::string::npos)
          << dumpJson(*info);
      EXPECT_EQ((*info)["webpage"], playlistPage);
      // Without this check the loop below would pass even if the tool had not been started at all.
      ASSERT_GT(fake.calls().size(), callsBefore);
      for (std::size_t i = callsBefore; i < fake.calls().size(); ++i) EXPECT_EQ(fake.calls()[i].back(), playlistPage);
    }
  }
}

TEST_F(PlaylistWithFakeTool, AListingOverItsLimitGivesNothingAndThePlaylistFallsBack) {
  // The limit is part of the seams an App is constructed with, so this test needs an App of its
  // own. It shares the fixture's shell, where its events are read below.
  App limited(seams(6s));
  limited.setContext(&shell);
  // The first rule also demands "--flat-playlist", so it answers the flat listing, while the last
  // one is left for the single item run that follows. The streamed listing prints two entries and
  // then hangs for 120 s, far beyond the 6 s limit.
  fake.setRules(Json::array({
      fakeRule({"--flat-playlist", "--dump-single-json"}, "", {}, 1),
      fakeRule({"--dump-json"}, "", {fakeStdout(streamedLines(2)), fakeSleep(120)}, 0),
      fakeRule({"--dump-single-json"}, "",
               {fakeStderr("ERROR: [youtube:tab] PLkavrin1: The playlist does not exist.\n")}, 1),
  }));
  const auto start = std::chrono::steady_clock::now();
  auto answer = bridgeTable().call(limited, "ResolvePlaylistInfo", Json::array({kListLink}));
  // The limit itself plus time for the runs around it. Unscaled that is 25 s, so waiting for the
  // sleeping child to end by itself would fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 6s + testing::scaledLimit(19s));
  ASSERT_TRUE(answer.has_value()) << answer.error();
  const Json& info = *answer;
  EXPECT_TRUE(info["isPlaylist"].get<bool>());
  // No title could be read, so the canonical link stands in for it.
  EXPECT_EQ(info["title"], kCanonical);
  EXPECT_EQ(info["webpage"], kCanonical);
  EXPECT_FALSE(info.contains("entries"));
  EXPECT_EQ(info["sourceError"]["code"], "UNKNOWN_SOURCE_ERROR");
  EXPECT_NE(info["sourceError"]["technicalDetails"].get<std::string>().find("does not exist"), std::string::npos);
  // The page saw the entries as they came in, even though the listing gave nothing.
  EXPECT_EQ(progressCounts(shell), (std::vector<std::int64_t>{1, 2}));
}

TEST_F(PlaylistWithFakeTool, UnresolvedPlaylistLinkFallsBackToTheSingleItem) {
  // Only the flat listing is made to fail by a rule; the second rule answers the run without
  // "--flat-playlist" with a single video. The result must keep the list in its link and stay
  // marked as a playlist, without an error.
  fake.setRules(Json::array({
      fakeRule({"--flat-playlist"}, "", {fakeStderr("ERROR: gone\n")}, 1),
      fakeRule({"--dump-single-json"}, "",
               {fakeStdout(dumpJson(parseJsonText(loadPayloadFixtureText("youtube_video.json"))) + "\n")}, 0),
  }));
  const std::string link = "https://www.youtube.com/watch?v=dQw4w9WgXcQ&list=PLgone";
  auto answer = bridgeTable().call(app, "GetMediaInfo", Json::array({link}));
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_TRUE((*answer)["isPlaylist"].get<bool>());
  EXPECT_EQ((*answer)["webpage"], "https://www.youtube.com/watch?v=dQw4w9WgXcQ&list=PLgone");
  EXPECT_FALSE((*answer).contains("sourceError"));
}

TEST_F(PlaylistWithFakeTool, CancellingTheStreamedListingEndsItsChild) {
  fake.setRules(Json::array({
      fakeRule({"--dump-single-json"}, "", {}, 1),
      fakeRule({"--dump-json"}, "", {fakeStdout(streamedLines(1)), fakeSleep(60)}, 0),
  }));
  // The call blocks until the analysis is over, so it runs on its own thread while this one
  // cancels it.
  auto pending = std::async(std::launch::async,
                            [&] { return bridgeTable().call(app, "ResolvePlaylistInfo", Json::array({kListLink})); });
  // Waits up to 60 s (6000 times 10 ms) for the first event. It proves that the child is running
  // and has been read from, so the cancellation hits the streamed listing and not an earlier step.
  for (int i = 0; i < 6000 && progressCounts(shell).empty(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(progressCounts(shell), (std::vector<std::int64_t>{1}));
  const auto cancelledAt = std::chrono::steady_clock::now();
  auto cancelled = bridgeTable().call(app, "CancelAnalysis", Json::array());
  // A failed call turns into a null Json here, which differs from true and fails the check without
  // reading a missing value.
  EXPECT_EQ(cancelled.value_or(Json()), Json(true));
  ASSERT_EQ(pending.wait_for(testing::scaledLimit(10s)), std::future_status::ready);
  // The child would sleep for 60 s, so an answer this soon means that it was not waited out.
  EXPECT_LT(std::chrono::steady_clock::now() - cancelledAt, testing::scaledLimit(3s));
  auto answer = pending.get();
  // A cancellation fails the call itself, unlike a playlist that cannot be read, which is answered
  // with a sourceError.
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), "Analyse abgebrochen.");
}

TEST(PlaylistProgress, TextsAndNoEventsWithoutAWindow) {
  EXPECT_EQ(playlistAnalysisProgressText(1), "1 Eintrag erkannt");
  EXPECT_EQ(playlistAnalysisProgressText(12), "12 Einträge erkannt");
  testing::RecordingWindowShell shell;
  App headless;
  emitPlaylistAnalysisProgress(headless, 3);  // no window: nothing to send to
  App windowed;
  windowed.setContext(&shell);
  // A count of 0 sends nothing, so the one recorded event is that of the next call.
  emitPlaylistAnalysisProgress(windowed, 0);
  emitPlaylistAnalysisProgress(windowed, 2);
  ASSERT_EQ(shell.events().size(), 1u);
  EXPECT_EQ(shell.events()[0].payload["count"], 2);
}

}  // namespace
}  // namespace kavrin
