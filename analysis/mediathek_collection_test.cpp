/*
 * Runs collection resolution end to end against a local HTTPS server that answers under the
 * broadcasters' host names, so link matching, paging, parsing, ordering and the quality offer are
 * tested together. A server test sets the routes, builds an App whose seams lead connections to
 * that server, hands in a ProbeRecorder instead of the media probe, and then checks the resolution
 * and often the request log. The server is shared by the suite and its log is cleared before each
 * test, so a test must set the routes it relies on. The last two tests need no server: they inject
 * a fetcher or call the format probe directly.
 */
#include "analysis/mediathek_collection.h"

#include <gtest/gtest.h>

#include <optional>

#include <chrono>
#include <future>
#include <thread>

#include "analysis/analysis_slot.h"
#include "analysis/ard_collection.h"
#include "base/json.h"
#include "core/app.h"
#include "testing/https_test_server.h"
#include "testing/test_env.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

// The link carries the id in upper case while the API routes use the lower-case form below, so an
// ARD route is hit only if the resolver lowers the id first.
constexpr const char* kUUID = "8A1B2C3D-1234-4ABC-9DEF-0123456789AB";
constexpr const char* kID = "8a1b2c3d-1234-4abc-9def-0123456789ab";
// The slug matters too: when the service sends an empty title, "tatort-klassiker" is turned into
// the title "Tatort Klassiker".
const std::string kARDLink = std::string("https://www.ardmediathek.de/sammlung/tatort-klassiker/") + kUUID;
constexpr const char* kORFLink = "https://on.orf.at/sendereihe/1234/soko-donau";

// Serves both as route key and as expected log entry, so path, parameter order and page size must
// match the resolver's request exactly. Pages count from 0: apiTarget(2) stands for videos 201 to
// 300.
std::string apiTarget(int page) {
  return std::string("/page-gateway/compilations/ard/") + kID + "?pageNumber=" + std::to_string(page) + "&pageSize=100";
}

// An API page of on-demand teasers "Folge first" .. "Folge last".
// Without a total the page's pagination leaves "totalElements" out.
std::string apiPage(int first, int last, std::optional<std::int64_t> total,
                    const std::string& title = "Tatort Klassiker") {
  // The pagination block says page 0 even on later pages; the tests tell pages apart by the
  // requested address alone.
  Json page = {{"title", title}, {"pagination", {{"pageNumber", 0}, {"pageSize", 100}}}, {"teasers", Json::array()}};
  if (total) page["pagination"]["totalElements"] = *total;
  // The range is inclusive: 201 to 230 makes 30 teasers.
  for (int i = first; i <= last; ++i) {
    const std::string id = "tatort" + std::to_string(i);
    // Several expected entry fields come from this teaser: "(Folge 7)" in the long title gives
    // episode number 7, the link id gives the webpage ".../video/tatort7", and the "{width}"
    // placeholder in the image address has to be filled in by the resolver.
    page["teasers"].push_back(
        {{"type", "ondemand"},
         {"coreAssetType", "EPISODE"},
         {"duration", 5400},
         {"longTitle", "Fall " + std::to_string(i) + " (Folge " + std::to_string(i) + ")"},
         {"images", {{"aspect16x9", {{"src", "https://api.ardmediathek.de/image-service/" + id + "?w={width}"}}}}},
         {"links", {{"target", {{"id", id}, {"urlId", id}, {"type", "application/vnd.ard.page+json"}}}}},
         {"show", {{"title", "Tatort"}}}});
  }
  return dumpJson(page);
}

// An ORF series page with video links for episodes first..last.
std::string orfPage(int first, int last, const std::string& declared) {
  // The resolver must cut the " | ORF ON" suffix to get the series name, and reads the announced
  // number of videos from the `declared` text, such as "24 Videos".
  std::string html = "<html><head><title>Soko Donau | ORF ON</title></head><body><p>" + declared + "</p><ul>";
  for (int i = first; i <= last; ++i) {
    // Episode 13 becomes "/video/1013/folge-13" with the image "/assets/13.jpg". Both are
    // relative, so the resolver has to complete them with the page's host; "45 Min." has to arrive
    // as 2700 seconds.
    const std::string n = std::to_string(i);
    html += "<li><a href=\"/video/" + std::to_string(1000 + i) + "/folge-" + n + "\"><img src=\"/assets/" + n +
            ".jpg\"><h3>Folge " + n + "</h3><span>45 Min.</span></a></li>";
  }
  return html + "</ul></body></html>";
}

// A payload with real media, parsed from a fixture. If parsing fails, the expectation records it
// and an empty payload is returned, so the caller never reads the value of a failed result.
mediaProbePayload episodePayload() {
  auto payload =
      parseMediaProbePayload(testing::readFile(testing::sourceDir() / "testing/fixtures/ytdlp/ard_episode.json"));
  EXPECT_TRUE(payload);
  return payload.value_or(mediaProbePayload{});
}

// Records the probe calls; answers from a list (unusable past its end).
struct ProbeRecorder {
  std::vector<MediathekProbeAnswer> answers;
  std::vector<std::string> webpages;
  // Runs after the webpage is recorded and before the answer is chosen, which lets a test cancel
  // in the middle of a probe.
  std::function<void()> onCall;

  // The returned function holds a pointer to this recorder, so the recorder must stay in place and
  // outlive each use of it.
  MediathekProbe probe() {
    return [this](const std::string& webpage) {
      webpages.push_back(webpage);
      if (onCall) onCall();
      // The current webpage is already in the list, so its size is the number of this call counted
      // from 1. With two answers, the second call reads answers[1] and the third gets the unusable
      // default.
      if (webpages.size() <= answers.size()) return answers[webpages.size() - 1];
      return MediathekProbeAnswer{};
    };
  }
};

class MediathekCollectionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id keeps test processes that run at the same time out of each other's folder.
    folder_ = fs::temp_directory_path() / ("kavrin-collection-test-" + std::to_string(::getpid()));
    server_ = new testing::HttpsTestServer(folder_, {"api.ardmediathek.de", "on.orf.at", "www.ardmediathek.de"});
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
    std::error_code ec;
    // The folder goes only after the server that was given it has been deleted. The error_code
    // overload keeps a failed removal from throwing out of the teardown.
    fs::remove_all(folder_, ec);
  }
  void SetUp() override { server_->clearRequests(); }

  // Both seams are needed: the redirection leads the real host names to the local server, and the
  // CA file lets the client accept that server's certificate.
  static AppTestSeams seams() {
    AppTestSeams s;
    s.httpsConnectTo = server_->connectTo();
    s.httpsCaFile = server_->caFile().string();
    return s;
  }

  testing::ScopedTestEnv env_;
  static inline fs::path folder_;
  static inline testing::HttpsTestServer* server_ = nullptr;
};

TEST_F(MediathekCollectionTest, AnARDCollectionOf230VideosReadsThreePages) {
  // With 230 videos announced at 100 per page, pages 0, 1 and 2 suffice. Pages 3 and 4 are served
  // with further teasers, so reading too far would succeed quietly and show up in the request log
  // and the entry count.
  server_->setRoutes({{apiTarget(0), {{"body", apiPage(1, 100, 230)}}},
                      {apiTarget(1), {{"body", apiPage(101, 200, 230)}}},
                      {apiTarget(2), {{"body", apiPage(201, 230, 230)}}},
                      {apiTarget(3), {{"body", apiPage(231, 330, 230)}}},
                      {apiTarget(4), {{"body", apiPage(331, 430, 230)}}}});
  App app(seams());
  ProbeRecorder probe;
  // The first probe is unusable and the second has real media, so the search must go on past a
  // failure and then stop.
  probe.answers = {MediathekProbeAnswer{}, MediathekProbeAnswer{episodePayload(), true}};

  MediathekResolution r = tryResolveKnownMediathekCollection(app.analysisSlot(), app.seams(), kARDLink, probe.probe());
  ASSERT_TRUE(r.handled);
  ASSERT_FALSE(r.error) << r.error->message();
  EXPECT_EQ(server_->requestTargets(), (std::vector<std::string>{apiTarget(0), apiTarget(1), apiTarget(2)}));
  for (const auto& request : server_->requests()) {
    EXPECT_EQ(request["host"], "api.ardmediathek.de");
    EXPECT_EQ(request["accept"], "application/json");
  }

  const MediaInfo& info = r.info;
  ASSERT_EQ(info.Entries.size(), 230u);
  EXPECT_EQ(info.Title, "Tatort Klassiker");
  EXPECT_EQ(info.PlaylistTitle, "Tatort Klassiker");
  EXPECT_EQ(info.Series, "Tatort");
  EXPECT_EQ(info.Source, "ardmediathek.de");
  EXPECT_EQ(info.Webpage, kARDLink);
  EXPECT_EQ(info.Extractor, "KAVRIN:ARDCollection");
  // The collection takes its image from the first entry, with the width placeholder replaced by
  // 640.
  EXPECT_EQ(info.Thumbnail, "https://api.ardmediathek.de/image-service/tatort1?w=640");
  EXPECT_TRUE(info.IsPlaylist);
  EXPECT_EQ(info.PlaylistCount, 230);

  const PlaylistEntry& last = info.Entries.back();
  EXPECT_EQ(last.Title, "Fall 230 (Folge 230)");
  EXPECT_EQ(last.Webpage, "https://www.ardmediathek.de/video/tatort230");
  EXPECT_EQ(last.Source, "ardmediathek.de");
  EXPECT_EQ(last.Duration, 5400);
  EXPECT_EQ(last.Series, "Tatort");
  EXPECT_EQ(last.Episode, "Fall 230 (Folge 230)");
  // Read from "(Folge 230)" in the title, since the teaser has no separate field for the number.
  EXPECT_EQ(last.EpisodeNumber, 230);
  EXPECT_EQ(last.Season, "");
  EXPECT_EQ(last.PlaylistIndex, 230);
  EXPECT_EQ(last.PlaylistCount, 230);
  EXPECT_TRUE(last.EpisodeNumbering);

  // The second entry's probe gave real media: its offer is the collection's.
  EXPECT_EQ(probe.webpages, (std::vector<std::string>{"https://www.ardmediathek.de/video/tatort1",
                                                      "https://www.ardmediathek.de/video/tatort2"}));
  ASSERT_TRUE(info.Formats);
  EXPECT_EQ(*info.Formats, buildAvailableFormats(episodePayload()));
  EXPECT_TRUE(info.Formats->HasRealMedia);

  // The slot was given back.
  EXPECT_FALSE(app.analysisSlot().cancelRunningAnalysis());
}

// A collection the service lists only in part (730 announced, 500 listed;
// a first page without a total): the count is the announced one, so
// nothing downstream takes the listing for the whole collection.
TEST_F(MediathekCollectionTest, ACollectionListedInPartCountsItsAnnouncedTotal) {
  struct Case {
    const char* name;
    // One element for each page served; an empty one leaves the total out of that page.
    std::vector<std::optional<std::int64_t>> totals;  // per page
    std::size_t listed;
    std::int64_t count;
  };
  // 730 videos would need eight pages, yet 500 entries from five pages are expected, so listing
  // ends there while the count keeps the announced 730. In the second case page 0 has no total, so
  // reading must continue without one and take the 230 from a later page.
  const Case cases[] = {
      {"730 announced", {730, 730, 730, 730, 730}, 500, 730},
      {"first page without a total", {std::nullopt, 230, 230}, 230, 230},
      {"all listed", {230, 230, 230}, 230, 230},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json routes = Json::object();
    for (std::size_t p = 0; p < c.totals.size(); ++p) {
      const int first = static_cast<int>(p) * 100 + 1;
      // The last page is cut at the final total: for 230, page 2 starts at 201 and ends at
      // min(300, 230) = 230. The last element of `totals` must therefore hold a value, or the
      // ranges would end at 0.
      const int last = std::min<int>(first + 99, static_cast<int>(c.totals.back().value_or(0)));
      routes[apiTarget(static_cast<int>(p))] = {{"body", apiPage(first, last, c.totals[p])}};
    }
    server_->setRoutes(routes);
    App app(seams());
    ProbeRecorder probe;
    MediathekResolution r =
        tryResolveKnownMediathekCollection(app.analysisSlot(), app.seams(), kARDLink, probe.probe());
    ASSERT_TRUE(r.handled);
    ASSERT_FALSE(r.error) << r.error->message();
    EXPECT_EQ(r.info.Entries.size(), c.listed);
    EXPECT_EQ(r.info.PlaylistCount, c.count);
    // The entries repeat the collection's count, so a consumer that sees a single entry gets the
    // announced total as well.
    for (const auto& entry : r.info.Entries) EXPECT_EQ(entry.PlaylistCount, c.count);
    server_->clearRequests();
  }
}

TEST_F(MediathekCollectionTest, AnORFSeriesPagesUntilTheDeclaredCountAndSortsByEpisode) {
  // Page 1 declares 24 videos and links episodes 13 to 24; page 2 brings 1
  // to 12 (and a repeat); page 3 must not be read.
  server_->setRoutes({{"/sendereihe/1234/soko-donau", {{"body", orfPage(13, 24, "24 Videos")}}},
                      {"/sendereihe/1234/soko-donau?page=2", {{"body", orfPage(1, 13, "24 Videos")}}},
                      {"/sendereihe/1234/soko-donau?page=3", {{"body", orfPage(25, 30, "30 Videos")}}}});
  App app(seams());
  ProbeRecorder probe;  // every probe unusable

  MediathekResolution r = tryResolveKnownMediathekCollection(app.analysisSlot(), app.seams(), kORFLink, probe.probe());
  ASSERT_TRUE(r.handled);
  ASSERT_FALSE(r.error) << r.error->message();
  // ORF pages count from 1 and the first has no page parameter. Page 1 gives 12 videos; page 2
  // links 13, of which episode 13 is a repeat, so 24 distinct videos are reached and page 3 is
  // left alone.
  EXPECT_EQ(server_->requestTargets(),
            (std::vector<std::string>{"/sendereihe/1234/soko-donau", "/sendereihe/1234/soko-donau?page=2"}));
  for (const auto& request : server_->requests()) {
    EXPECT_EQ(request["host"], "on.orf.at");
    EXPECT_EQ(request["accept"], "text/html,application/xhtml+xml");
    EXPECT_EQ(request["userAgent"], "KAVRIN-Mediathek-Resolver");
  }

  const MediaInfo& info = r.info;
  ASSERT_EQ(info.Entries.size(), 24u);
  // The videos arrived as 13 to 24 and then 1 to 12, so matching numbers here prove both the sort
  // and that the playlist index is assigned after it.
  for (std::size_t i = 0; i < 24; ++i) {
    EXPECT_EQ(info.Entries[i].EpisodeNumber, static_cast<std::int64_t>(i + 1));
    EXPECT_EQ(info.Entries[i].PlaylistIndex, static_cast<std::int64_t>(i + 1));
  }
  const PlaylistEntry& first = info.Entries.front();
  EXPECT_EQ(first.Title, "Folge 1");
  EXPECT_EQ(first.Webpage, "https://on.orf.at/video/1001/folge-1");
  EXPECT_EQ(first.Thumbnail, "https://on.orf.at/assets/1.jpg");
  EXPECT_EQ(first.Duration, 2700);
  EXPECT_EQ(first.Series, "Soko Donau");
  EXPECT_EQ(first.Source, "on.orf.at");
  EXPECT_EQ(info.Title, "Soko Donau");
  EXPECT_EQ(info.Series, "Soko Donau");
  EXPECT_EQ(info.Extractor, "KAVRIN:ORFONSeries");
  EXPECT_EQ(info.Webpage, kORFLink);
  // Episode 1 came from the second page, so the collection's image is chosen after sorting.
  EXPECT_EQ(info.Thumbnail, "https://on.orf.at/assets/1.jpg");

  // Three probes without real media: the plain offer stands.
  EXPECT_EQ(probe.webpages.size(), 3u);
  ASSERT_TRUE(info.Formats);
  EXPECT_EQ(info.Formats->VideoQualities, std::vector<std::string>{"best"});
  EXPECT_EQ(info.Formats->AudioQualities, std::vector<std::string>{"best"});
  EXPECT_FALSE(info.Formats->HasRealMedia);
}

// A failure at any point gives up the whole collection. In the first case 150 videos are announced
// and page 0 delivers 100 of them, but the error on page 1 must leave no entries behind.
TEST_F(MediathekCollectionTest, FailuresEndTheResolutionWithoutAPartialCollection) {
  // A well-formed collection link, but on the website's host, which the resolver may match as
  // input and must not fetch from.
  const std::string website = std::string("https://www.ardmediathek.de/sammlung/x/") + kID;
  struct Case {
    const char* name;
    std::string link;
    Json routes;
    std::string error;
  };
  // The size case sends 4194305 bytes, one more than 4 * 1024 * 1024. The live teaser and the
  // profile link are skipped, and having nothing left is an error, not an empty playlist. A
  // duration of 60.5 fails the decoding, and the message names the path to the field.
  const Case cases[] = {
      {"status",
       kARDLink,
       {{apiTarget(0), {{"body", apiPage(1, 100, 150)}}}, {apiTarget(1), {{"status", 500}}}},
       "Mediathek HTTP status 500"},
      {"redirect to the website",
       kARDLink,
       {{apiTarget(0), {{"status", 302}, {"headers", {{"Location", website}}}}}},
       "Mediathek redirect left the source allowlist"},
      {"body too large",
       kORFLink,
       {{"/sendereihe/1234/soko-donau", {{"fillBytes", 4194305}}}},
       "Mediathek response exceeds size limit"},
      {"no usable teaser",
       kARDLink,
       {{apiTarget(0), {{"body", R"({"title":"Leer","teasers":[{"type":"live"}]})"}}}},
       "Mediathek collection contains no supported video entries"},
      {"no video links",
       kORFLink,
       {{"/sendereihe/1234/soko-donau", {{"body", "<html><a href=\"/profile/1\">x</a></html>"}}}},
       "Mediathek collection contains no supported video entries"},
      {"undecodable",
       kARDLink,
       {{apiTarget(0), {{"body", R"({"teasers":[{"duration":60.5}]})"}}}},
       "decode ARD collection metadata: teasers[0].duration: expected an integer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_->setRoutes(c.routes);
    App app(seams());
    ProbeRecorder probe;
    MediathekResolution r = tryResolveKnownMediathekCollection(app.analysisSlot(), app.seams(), c.link, probe.probe());
    EXPECT_TRUE(r.handled);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->message(), c.error);
    // The canceled mark must stay off here, because the analysis would otherwise report these
    // failures as a cancellation.
    EXPECT_FALSE(r.error->has(ErrorKind::canceled));
    EXPECT_TRUE(r.info.Entries.empty());
    EXPECT_FALSE(r.info.Formats);
    // Probing starts only once the listing has succeeded, so a failed one costs no media probe.
    EXPECT_TRUE(probe.webpages.empty());
  }
}

TEST_F(MediathekCollectionTest, OtherLinksAreNotHandled) {
  App app(seams());
  ProbeRecorder probe;
  // A single video on a known host, a collection-like path on a foreign host, and an empty link:
  // each must be left to the ordinary analysis, without an error and without any request.
  for (const char* link : {"https://www.ardmediathek.de/video/abc", "https://example.test/sammlung/x/y", ""}) {
    MediathekResolution r = tryResolveKnownMediathekCollection(app.analysisSlot(), app.seams(), link, probe.probe());
    EXPECT_FALSE(r.handled) << link;
    EXPECT_FALSE(r.error) << link;
  }
  EXPECT_TRUE(server_->requests().empty());
  EXPECT_TRUE(probe.webpages.empty());
}

TEST_F(MediathekCollectionTest, CancelAnalysisStopsTheRequestsAtOnce) {
  // The 30 s delay keeps the request open, so only the cancellation can end it in time.
  server_->setRoutes({{apiTarget(0), {{"delay", 30}, {"body", apiPage(1, 10, 10)}}}});
  App app(seams());
  ProbeRecorder probe;
  // The resolution blocks, so it runs on its own thread. The lambda refers to `app` and `probe`,
  // which is sound because the future is declared after them: its destructor waits for the thread
  // before they are destroyed, even when an assertion leaves the test early.
  auto pending = std::async(std::launch::async, [&] {
    return tryResolveKnownMediathekCollection(app.analysisSlot(), app.seams(), kARDLink, probe.probe());
  });
  auto until = steady_clock::now() + std::chrono::seconds(10);
  while (server_->requests().empty() && steady_clock::now() < until) std::this_thread::sleep_for(milliseconds(10));
  // The request must have arrived before the cancel; cancelling sooner would test the path where
  // nothing is sent.
  ASSERT_EQ(server_->requests().size(), 1u);

  auto start = steady_clock::now();
  // True shows that the resolution had registered itself in the slot while its request was
  // running.
  EXPECT_TRUE(app.analysisSlot().cancelRunningAnalysis());
  ASSERT_EQ(pending.wait_for(testing::scaledLimit(std::chrono::seconds(5))), std::future_status::ready);
  // Not the server's 30 s, nor the wait of the transfer's poll (a second at most).
  EXPECT_LT(steady_clock::now() - start, testing::scaledLimit(milliseconds(1000)));
  MediathekResolution r = pending.get();
  EXPECT_TRUE(r.handled);
  ASSERT_TRUE(r.error);
  EXPECT_TRUE(r.error->has(ErrorKind::canceled));
  EXPECT_TRUE(r.info.Entries.empty());
  EXPECT_TRUE(probe.webpages.empty());
  // Still one request: the cancelled read is neither repeated nor continued with another page.
  EXPECT_EQ(server_->requests().size(), 1u);
}

TEST_F(MediathekCollectionTest, AnAnalysisCancelledBeforehandSendsNoRequest) {
  // CancelAnalysis struck the failed yt-dlp probe before the resolution
  // registered itself: the resolution must not run its requests anyway.
  server_->setRoutes({{apiTarget(0), {{"body", apiPage(1, 5, 5)}}}});
  App app(seams());
  ProbeRecorder probe;
  {
    // Spans the whole analysis. Its token keeps the cancellation after the single run that was
    // struck has left the slot.
    AnalysisInFlight analysis(app.analysisSlot());
    {
      // The canceller does nothing, so only the analysis token can carry the cancel onward. The
      // inner scope ends this registration, which leaves no run in the slot when the resolution
      // begins.
      AnalysisSlotRegistration probeRun(app.analysisSlot(), [] {});
      ASSERT_TRUE(app.analysisSlot().cancelRunningAnalysis());
    }
    MediathekResolution r =
        tryResolveKnownMediathekCollection(app.analysisSlot(), app.seams(), kARDLink, probe.probe(), analysis.token());
    // The link was recognised, so it counts as handled even though nothing was read; otherwise the
    // analysis would go on as if the link were unknown.
    EXPECT_TRUE(r.handled);
    ASSERT_TRUE(r.error);
    EXPECT_TRUE(r.error->has(ErrorKind::canceled));
    EXPECT_TRUE(server_->requests().empty());
    EXPECT_TRUE(probe.webpages.empty());
  }
  EXPECT_FALSE(app.analysisSlot().cancelRunningAnalysis());  // the slot was given back
}

TEST_F(MediathekCollectionTest, CancellingDuringTheFormatProbeDropsTheCollection) {
  server_->setRoutes({{apiTarget(0), {{"body", apiPage(1, 5, 5)}}}});
  App app(seams());
  AnalysisInFlight analysis(app.analysisSlot());
  ProbeRecorder probe;
  // The first probe's yt-dlp run holds the slot and is cancelled.
  probe.onCall = [&] {
    // This registration ends when the hook returns, so the cancellation reaches the remaining
    // probes only through the analysis token passed as `parent`.
    AnalysisSlotRegistration run(app.analysisSlot(), [] {});
    app.analysisSlot().cancelRunningAnalysis();
  };
  MediathekResolution r =
      tryResolveKnownMediathekCollection(app.analysisSlot(), app.seams(), kARDLink, probe.probe(), analysis.token());
  EXPECT_TRUE(r.handled);
  ASSERT_TRUE(r.error);
  EXPECT_TRUE(r.error->has(ErrorKind::canceled));
  // All five entries had been read by then, yet the cancellation takes precedence and they are not
  // handed out.
  EXPECT_TRUE(r.info.Entries.empty());
  EXPECT_EQ(probe.webpages.size(), 1u);  // the later probes end at once
}

TEST(MediathekCollectionResult, TitleSeriesAndThumbnailFallBackInOrder) {
  // Answers each address with the same body, so matching and parsing run without a network. The
  // body is captured by value because the fetcher outlives this call's parameter.
  auto fetcherFor = [](std::string body) -> MediathekFetcher {
    return [body](const CancelToken&, const std::string&) -> std::expected<std::string, Error> { return body; };
  };
  // No collection title: the slug names it; the first entry is an episode
  // without a series, so the collection's title becomes the series.
  Json untitled = {{"title", ""},
                   {"teasers",
                    {{{"type", "ondemand"}, {"longTitle", "Folge 3"}, {"links", {{"target", {{"id", "a1"}}}}}},
                     {{"type", "ondemand"},
                      {"longTitle", "Extra"},
                      {"images", {{"aspect16x9", {{"src", "https://img.test/b.jpg"}}}}},
                      {"links", {{"target", {{"id", "b2"}}}}}}}}};
  MediathekResolution r = resolveKnownMediathekCollection({}, kARDLink, fetcherFor(dumpJson(untitled)));
  ASSERT_FALSE(r.error) << r.error->message();
  EXPECT_EQ(r.info.Title, "Tatort Klassiker");
  EXPECT_EQ(r.info.Series, "Tatort Klassiker");
  // The second entry does have an image, but the search does not move on to it.
  EXPECT_EQ(r.info.Thumbnail, "");  // the first entry has none
  ASSERT_EQ(r.info.Entries.size(), 2u);
  EXPECT_EQ(r.info.Entries[0].Episode, "Folge 3");
  EXPECT_EQ(r.info.Entries[1].Episode, "");  // not an episode: no episode fields
  EXPECT_EQ(r.info.Entries[1].Series, "");
  EXPECT_FALSE(r.info.Formats);  // the format probe belongs to the app-level entry

  // No episodes at all: no series.
  Json plain = {{"title", "Dokus"},
                {"teasers", {{{"type", "ondemand"}, {"longTitle", "Meer"}, {"links", {{"target", {{"id", "c3"}}}}}}}}};
  r = resolveKnownMediathekCollection({}, kARDLink, fetcherFor(dumpJson(plain)));
  ASSERT_FALSE(r.error) << r.error->message();
  EXPECT_EQ(r.info.Title, "Dokus");
  // The title "Dokus" is not borrowed as a series here, unlike above, where "Folge 3" marked an
  // episode.
  EXPECT_EQ(r.info.Series, "");
}

TEST(MediathekCollectionFormats, ProbesAtMostThreeEntriesWithAWebpage) {
  std::vector<PlaylistEntry> entries(6);
  // Blank webpages are skipped without using up an attempt: the three attempts go to indexes 1, 3
  // and 4, and index 5 is never reached.
  const char* pages[] = {" ", "https://a.test/1", "", "https://a.test/2", "https://a.test/3", "https://a.test/4"};
  for (std::size_t i = 0; i < entries.size(); ++i) entries[i].Webpage = pages[i];

  ProbeRecorder none;
  EXPECT_FALSE(probeMediathekCollectionFormats(entries, 3, none.probe()));
  EXPECT_EQ(none.webpages, (std::vector<std::string>{"https://a.test/1", "https://a.test/2", "https://a.test/3"}));

  ProbeRecorder third;
  // The second answer is usable but its payload holds no media, so being usable alone must not end
  // the search; the third answer supplies the offer.
  third.answers = {MediathekProbeAnswer{}, MediathekProbeAnswer{mediaProbePayload{}, true},
                   MediathekProbeAnswer{episodePayload(), true}};
  auto formats = probeMediathekCollectionFormats(entries, 3, third.probe());
  ASSERT_TRUE(formats);
  EXPECT_TRUE(formats->HasRealMedia);

  ProbeRecorder never;
  // No attempts and no probe both give no offer. The second call matters because invoking an empty
  // std::function would throw.
  EXPECT_FALSE(probeMediathekCollectionFormats(entries, 0, never.probe()));
  EXPECT_FALSE(probeMediathekCollectionFormats(entries, 3, nullptr));
  EXPECT_TRUE(never.webpages.empty());
}

}  // namespace
}  // namespace kavrin
