/*
 * Tests reading ARD collections at two levels: the decoding of one page body, and the walk over
 * several pages. The decoding tests feed parseARDCollectionPage a recorded page and small bodies
 * with wrong types. The walk tests build bodies with apiPage, file them in a FakeService by page
 * number and let resolveARDCollection fetch through it, so the list of requested pages shows where
 * the walk stopped. The match from ardMatch and the URLs the service recognises come from the same
 * kID; if they differed, each fetch would count as unexpected.
 */
#include "analysis/ard_collection.h"

#include <gtest/gtest.h>

#include <map>

#include "analysis/mediathek_links.h"
#include "base/json.h"
#include "testing/test_env.h"

namespace kavrin {
namespace {

constexpr const char* kID = "8a1b2c3d-1234-4abc-9def-0123456789ab";

std::string fixture() {
  return testing::readFile(testing::sourceDir() / "testing/fixtures/mediathek/ard_collection_page.json");
}

TEST(ARDCollectionPage, ReadsTheRecordedShape) {
  auto page = parseARDCollectionPage(fixture());
  ASSERT_TRUE(page) << page.error().message();
  EXPECT_EQ(page->title, "Tatort Klassiker");
  // The total is the service's own figure, not a count of what was kept: 7 here, against five
  // expected entries.
  EXPECT_EQ(page->totalElements, 7);

  struct Want {
    std::string id, title, thumbnail, series;
    std::int64_t duration, season, episode;
    // Separate from the episode number: "Nur das Ziel" is an episode without any number, while
    // "Trailer 10/3" is none and its 10/3 must not be read as season or episode.
    bool isEpisode;
  };
  // Skipped: a live teaser whose target is plain JSON, and a teaser whose
  // urlId holds a dash (its id is not tried).
  const Want want[] = {
      {"Y3JpZDovL2Rhc2Vyc3RlLmRlL3RhdG9ydC8x", "Abschied (Folge 7)",
       "https://api.ardmediathek.de/image-service/images/urn:ard:image:1a2b?w=640&ch=9f8e", "Tatort", 5340, 0, 7, true},
      {"liveWDR", "WDR live", "https://api.ardmediathek.de/image-service/images/urn:ard:image:live?w=640", "", 0, 0, 0,
       false},
      {"Y3JpZDovL3N0YWZmZWwy", "Der Fall S02E05", "", "", 2700, 2, 5, true},
      {"ZmFsbGJhY2s", "Nur das Ziel", "", "", 1200, 0, 0, true},
      {"Y2xpcA", "Trailer 10/3", "", "", 95, 0, 0, false},
  };
  // Fatal on a mismatch, because the loop below indexes both lists with the same i.
  ASSERT_EQ(page->entries.size(), std::size(want));
  for (std::size_t i = 0; i < std::size(want); ++i) {
    const auto& e = page->entries[i];
    const auto& w = want[i];
    SCOPED_TRACE(w.id);
    EXPECT_EQ(e.Webpage, "https://www.ardmediathek.de/video/" + w.id);
    EXPECT_EQ(e.Title, w.title);
    EXPECT_EQ(e.Thumbnail, w.thumbnail);
    EXPECT_EQ(e.Series, w.series);
    EXPECT_EQ(e.Duration, w.duration);
    EXPECT_EQ(e.SeasonNumber, w.season);
    EXPECT_EQ(e.EpisodeNumber, w.episode);
    // In the table 0 stands for "not given", so the flags follow from the numbers: "Abschied
    // (Folge 7)" has season 0 and episode 7, hence hasSeason false and hasEpisode true.
    EXPECT_EQ(e.hasSeason, w.season > 0);
    EXPECT_EQ(e.hasEpisode, w.episode > 0);
    EXPECT_EQ(e.isEpisode, w.isEpisode);
  }
}

TEST(ARDCollectionPage, WrongTypesMakeThePageUndecodable) {
  // Each refusal names the key's path and what it takes.
  const struct {
    // Some bodies sit on an edge: 1.0 is refused though it is whole, 18446744073709551615 is an
    // integer but too large for int64, and in [null,"x"] the null passes yet still counts, so the
    // error names teasers[1].
    const char* body;
    const char* why;
  } bad[] = {
      {R"({"teasers":[{"duration":12.5}]})", "teasers[0].duration: expected an integer"},
      {R"({"pagination":{"totalElements":"7"}})", "pagination.totalElements: expected an integer"},
      {R"({"pagination":{"pageSize":1.0}})", "pagination.pageSize: expected an integer"},
      {R"({"title":7})", "title: expected a string"},
      {R"({"teasers":{}})", "teasers: expected an array"},
      {R"({"teasers":[null,"x"]})", "teasers[1]: expected an object"},
      {R"({"teasers":[{"links":{"target":[]}}]})", "teasers[0].links.target: expected an object"},
      {R"({"teasers":[{},{"images":{"aspect16x9":{"src":1}}}]})",
       "teasers[1].images.aspect16x9.src: expected a string"},
      {R"({"teasers":[{"duration":18446744073709551615}]})", "teasers[0].duration: expected an integer"},
      {R"([])", "the page is not an object"},
      {R"({"title":)", "invalid JSON"},
  };
  for (const auto& c : bad) {
    auto page = parseARDCollectionPage(c.body);
    // Must be fatal, since error() may only be called on a result that holds no value.
    ASSERT_FALSE(page) << c.body;
    EXPECT_EQ(page.error().message(), std::string("decode ARD collection metadata: ") + c.why) << c.body;
  }
  // Nulls and unknown keys are no error.
  auto ok = parseARDCollectionPage(R"({"title":null,"pagination":null,"teasers":[null],"extra":{"x":[1.5]}})");
  ASSERT_TRUE(ok) << ok.error().message();
  // The null teaser is dropped and leaves no blank entry behind.
  EXPECT_TRUE(ok->entries.empty());
}

// Builds an API page of on-demand teasers with ids from `first` to `last`.
std::string apiPage(int first, int last, std::optional<std::int64_t> total, const std::string& title = "Sammlung") {
  Json page = {{"title", title}, {"teasers", Json::array()}};
  // Without a total the whole pagination object is left out, not just the one key. The pageNumber
  // stays 0 on later pages too, so the walk cannot be relying on it.
  if (total) page["pagination"] = {{"pageNumber", 0}, {"pageSize", 100}, {"totalElements", *total}};
  // With last below first the loop adds nothing: apiPage(1, 0, 400) is a page with an empty teaser
  // list that still announces 400.
  for (int i = first; i <= last; ++i) {
    const std::string id = "video" + std::to_string(i);
    page["teasers"].push_back({{"type", "ondemand"},
                               {"duration", 60},
                               {"longTitle", "Folge " + std::to_string(i)},
                               {"links", {{"target", {{"id", id}, {"urlId", id}}}}}});
  }
  return dumpJson(page);
}

// Stands in for the network: holds a body or an error for each page number and notes the pages
// asked for, in order. The fetcher captures this, so the service has to outlive it.
struct FakeService {
  std::map<int, std::expected<std::string, Error>> pages;
  std::vector<int> requested;

  MediathekFetcher fetcher() {
    return [this](const CancelToken&, const std::string& url) -> std::expected<std::string, Error> {
      // Finds the page number by building the URL of pages 0 to 9 and comparing; a URL outside
      // that range fails the test.
      for (int p = 0; p < 10; ++p) {
        if (url == ardCollectionPageURL(kID, p)) {
          // Noted before the look-up, so a request for a page the case does not hold shows up in
          // the list as well.
          requested.push_back(p);
          auto it = pages.find(p);
          if (it == pages.end()) return std::unexpected(mediathekFailure("Mediathek HTTP status 404"));
          return it->second;
        }
      }
      // ADD_FAILURE marks the test as failed but does not leave the function, so an error still
      // has to be returned.
      ADD_FAILURE() << "unexpected URL " << url;
      return std::unexpected(mediathekFailure("unexpected"));
    };
  }
};

knownMediathekCollection ardMatch() {
  auto m = matchKnownMediathekCollection(std::string("https://www.ardmediathek.de/sammlung/x/") + kID);
  EXPECT_TRUE(m);
  return *m;
}

TEST(ARDCollection, PagesUntilTheTotalTheCapOrNothingNew) {
  EXPECT_EQ(ardCollectionPageURL(kID, 0), std::string("https://api.ardmediathek.de/page-gateway/compilations/ard/") +
                                              kID + "?pageNumber=0&pageSize=100");
  struct Case {
    const char* name;
    std::map<int, std::string> pages;
    // Compared as an exact list. With a total of 230 the pages bring 100, 100 and 30 videos, so
    // the walk ends after page 2 and page 3, though on offer, must not be requested.
    std::vector<int> wantPages;
    // The total only decides when to stop and does not trim: with 150 announced, page 1 brings the
    // count to 200 and all 200 are kept.
    std::size_t wantEntries;
    std::int64_t wantDeclared;  // the size the service announced
  };
  const Case cases[] = {
      {"total reached",
       {{0, apiPage(1, 100, 230)},
        {1, apiPage(101, 200, 230)},
        {2, apiPage(201, 230, 230)},
        {3, apiPage(231, 330, 230)}},
       {0, 1, 2},
       230,
       230},
      {"total 0", {{0, apiPage(1, 100, 0)}, {1, apiPage(101, 200, 0)}}, {0}, 100, 0},
      // A first page without a total tells nothing of the size: the next
      // page's total counts, and the whole collection is read.
      {"total missing on the first page",
       {{0, apiPage(1, 100, std::nullopt)}, {1, apiPage(101, 200, 230)}, {2, apiPage(201, 230, 230)}},
       {0, 1, 2},
       230,
       230},
      {"total missing, then 0", {{0, apiPage(1, 100, std::nullopt)}, {1, apiPage(101, 200, 0)}}, {0, 1}, 200, 0},
      {"negative total replaced by the next page's",
       {{0, apiPage(1, 100, -1)}, {1, apiPage(101, 200, 150)}, {2, apiPage(201, 300, 150)}},
       {0, 1},
       200,
       150},
      {"730 videos stop at 500",
       {{0, apiPage(1, 100, 730)},
        {1, apiPage(101, 200, 730)},
        {2, apiPage(201, 300, 730)},
        {3, apiPage(301, 400, 730)},
        {4, apiPage(401, 500, 730)}},
       {0, 1, 2, 3, 4},
       500,
       730},
      {"a page of duplicates adds nothing", {{0, apiPage(1, 100, 400)}, {1, apiPage(50, 100, 400)}}, {0, 1}, 100, 400},
      {"an empty page", {{0, apiPage(1, 100, 400)}, {1, apiPage(1, 0, 400)}}, {0, 1}, 100, 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeService service;
    for (const auto& [p, body] : c.pages) service.pages.emplace(p, body);
    auto result = resolveARDCollection({}, ardMatch(), service.fetcher());
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(service.requested, c.wantPages);
    EXPECT_EQ(result->Entries.size(), c.wantEntries);
    EXPECT_EQ(result->DeclaredCount, c.wantDeclared);
  }
}

// Page 0 succeeds and its total of 300 forces a request for page 1, which fails. The 100 entries
// already read are given up rather than returned as a partial collection, and the fetcher's
// message arrives unchanged.
TEST(ARDCollection, AnyPageErrorEndsTheWholeResolution) {
  FakeService service;
  service.pages.emplace(0, apiPage(1, 100, 300));
  service.pages.emplace(1, std::unexpected(mediathekFailure("Mediathek HTTP status 503")));
  auto failed = resolveARDCollection({}, ardMatch(), service.fetcher());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "Mediathek HTTP status 503");

  // The same walk with a page 1 that arrives but cannot be decoded; its message has the decoder's
  // prefix instead of the fetcher's text.
  FakeService broken;
  broken.pages.emplace(0, apiPage(1, 100, 300));
  broken.pages.emplace(1, std::string(R"({"teasers":[{"duration":1.5}]})"));
  auto undecodable = resolveARDCollection({}, ardMatch(), broken.fetcher());
  ASSERT_FALSE(undecodable);
  EXPECT_TRUE(undecodable.error().message().starts_with("decode ARD collection metadata: "));
}

}  // namespace
}  // namespace kavrin
