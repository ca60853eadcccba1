/*
 * Tests the recovery with made-up ARD collections, without network access. Small builders give
 * matching flat and detailed entries for episode i, Singles plays the analysis of one episode and
 * logs its calls, and recover() puts them together. The tests compare the merged entries, the
 * calls made and the error details. The last test runs the listing step against a fake yt-dlp and
 * checks its command line.
 */
#include "analysis/collection_recovery.h"

#include <gtest/gtest.h>

#include <set>

#include "analysis/analysis_slot.h"
#include "core/app.h"
#include "testing/fake_ytdlp.h"
#include "testing/payload_fixtures.h"
#include "testing/test_env.h"

namespace kavrin {
namespace {

constexpr const char* kLink = "https://www.ardmediathek.de/serie/tatort/staffel-1/Y3JpZDovL2NvbGxlY3Rpb24";

// The number at the end matters: Singles reads it back from the page to choose its answer.
std::string pageOf(int i) {
  return "https://www.ardmediathek.de/video/tatort/folge-" + std::to_string(i) + "/ep" + std::to_string(i);
}

// One flat-listing entry, as --flat-playlist gives it.
mediaProbePayload listed(int i) {
  // The address stands in url and there is no episode number, so the recovery has to derive the
  // page and read the number from "Folge N".
  mediaProbePayload e;
  e.type = "url";
  e.id = "ep" + std::to_string(i);
  e.title = "Folge " + std::to_string(i);
  e.url = pageOf(i);
  e.thumbnail = "https://img.test/" + std::to_string(i) + ".jpg";
  return e;
}

// One entry of the detailed analysis.
mediaProbePayload detailedEntry(int i, const std::string& series = "Tatort") {
  // The title differs from the listing's "Folge N", so a test can see which source won. Thumbnail
  // and episode number are left out and must come from the listing.
  mediaProbePayload e;
  e.type = "video";
  e.id = "ep" + std::to_string(i);
  e.title = "Der Fall " + std::to_string(i);
  e.webpage_url = pageOf(i);
  e.series = series;
  e.duration = 5400;  // marks a detailed entry
  e.extractor = "ARDMediathek";
  return e;
}

// `count` is independent of the number of entries, so a test can declare more or fewer than it
// gives.
mediaProbePayload collection(std::int64_t count, std::vector<mediaProbePayload> entries) {
  mediaProbePayload p;
  p.type = "playlist";
  p.title = "Staffel 1";
  p.webpage_url = kLink;
  p.extractor = "ARDMediathekCollection";
  p.extractor_key = "ARDMediathekCollection";
  p.playlist_count = count;
  p.entries = std::move(entries);
  return p;
}

// With the default count of 0 the listing declares nothing, and its own count check is skipped.
mediaProbePayload listing(int n, std::int64_t count = 0) {
  std::vector<mediaProbePayload> entries;
  for (int i = 1; i <= n; ++i) entries.push_back(listed(i));
  return collection(count, std::move(entries));
}

LinkAnalysisResult usable(mediaProbePayload p) { return LinkAnalysisResult{std::move(p), true, std::nullopt}; }

// Single analyses: usable detailed entries unless a rule says otherwise.
struct Singles {
  // Answers by page; a page not found here gets a usable detailed entry.
  std::map<std::string, LinkAnalysisResult> answers;
  std::vector<std::string> calls;
  // Runs after the call is logged and before it is answered, so a test can cancel in the middle of
  // an analysis.
  std::function<void()> afterCall;

  // The function keeps a pointer to this object, which must outlive it.
  CollectionSingleOperation op() {
    return [this](const std::string& webpage) {
      calls.push_back(webpage);
      if (afterCall) afterCall();
      if (auto it = answers.find(webpage); it != answers.end()) return it->second;
      // For ".../folge-12/ep12" the last "/ep" is found, three characters are skipped and "12" is
      // left.
      int i = std::stoi(webpage.substr(webpage.rfind("/ep") + 3));
      return usable(detailedEntry(i));
    };
  }
};

// The listing gives `flat` whatever link it is asked for; unless a test passes its own check,
// nothing is cancelled.
LinkAnalysisResult recover(
    const mediaProbePayload& detailed, const LinkAnalysisResult& flat, Singles& singles,
    CollectionCanceledTest canceled = [] { return false; }) {
  return recoverMediathekCollection(kLink, [&](const std::string&) { return flat; }, singles.op(), canceled, detailed);
}

TEST(CollectionRecovery, CompletesTheCollectionInListingOrder) {
  // Ten of 25 episodes analysed (in another order): they are reused, the
  // other fifteen are analysed one by one.
  std::vector<mediaProbePayload> have;
  // Episode 10 comes first, so matching by position instead of by id and page would mix up the
  // entries.
  for (int i : {10, 1, 2, 3, 4, 5, 6, 7, 8, 9}) have.push_back(detailedEntry(i));
  mediaProbePayload detailed = collection(25, have);
  mediaProbePayload flat = listing(25);
  flat.entries[11].title = "Folge 12";  // no episode_number: taken from the title
  Singles singles;

  LinkAnalysisResult r = recover(detailed, usable(flat), singles);
  ASSERT_TRUE(r.usable);
  EXPECT_FALSE(r.sourceError);
  ASSERT_EQ(r.payload.entries.size(), 25u);
  EXPECT_EQ(r.payload.playlist_count, 25);
  EXPECT_EQ(r.payload.title, "Staffel 1");
  // Exactly the pages 11 to 25, in listing order: an episode that is already detailed must not be
  // analysed again.
  std::vector<std::string> expectedCalls;
  for (int i = 11; i <= 25; ++i) expectedCalls.push_back(pageOf(i));
  EXPECT_EQ(singles.calls, expectedCalls);
  for (int i = 0; i < 25; ++i) {
    const auto& e = r.payload.entries[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(e.id, "ep" + std::to_string(i + 1));
    EXPECT_EQ(e.webpage_url, pageOf(i + 1));
    EXPECT_EQ(e.playlist_index, i + 1);
    EXPECT_EQ(e.playlist_count, 25);
    EXPECT_EQ(e.title, "Der Fall " + std::to_string(i + 1));
    EXPECT_EQ(e.thumbnail, "https://img.test/" + std::to_string(i + 1) + ".jpg");  // filled from the listing
    EXPECT_EQ(e.episode_number, i + 1);                                             // "Folge N" of the listing
    EXPECT_FALSE(e.EntryError);
  }
}

// Episodes 1 and 3 are detailed, 2 and 4 fail on their own: one with a classified error, which
// must be kept, and one without, which gets the general text for a failed episode.
TEST(CollectionRecovery, AFailedEpisodeKeepsTheListingsDataAndItsError) {
  mediaProbePayload detailed = collection(4, {detailedEntry(1, "Tatort"), detailedEntry(3, "TATORT")});
  Singles singles;
  SourceErrorInfo geo = sourceErrorForCode(pageOf(2), kErrGeoBlocked, "geo restricted");
  singles.answers[pageOf(2)] = LinkAnalysisResult{{}, false, geo};
  singles.answers[pageOf(4)] = LinkAnalysisResult{};  // failed without a classified error

  LinkAnalysisResult r = recover(detailed, usable(listing(4)), singles);
  ASSERT_TRUE(r.usable);
  ASSERT_EQ(r.payload.entries.size(), 4u);
  const auto& blocked = r.payload.entries[1];
  EXPECT_EQ(blocked.title, "Folge 2");
  // The failed entry is a copy of the listing's, which has no webpage_url; the derived page is
  // filled in.
  EXPECT_EQ(blocked.webpage_url, pageOf(2));
  EXPECT_EQ(blocked.episode_number, 2);
  ASSERT_TRUE(blocked.EntryError);
  EXPECT_EQ(blocked.EntryError->Code, kErrGeoBlocked);
  const auto& failed = r.payload.entries[3];
  ASSERT_TRUE(failed.EntryError);
  EXPECT_EQ(*failed.EntryError, ClassifySourceError(pageOf(4), kRecoveryEpisodeFailed));
  // "Tatort" and "TATORT" agree: the better-cased one goes to the failed
  // episodes that have no series.
  EXPECT_EQ(blocked.series, "TATORT");
  EXPECT_EQ(failed.series, "TATORT");
  // The series is only given to failed entries without one, so a successful episode keeps its own
  // spelling.
  EXPECT_EQ(r.payload.entries[0].series, "Tatort");

  // One successful episode without a series leaves every series alone.
  Singles noSeries;
  noSeries.answers[pageOf(2)] = LinkAnalysisResult{{}, false, geo};
  // This episode succeeds, so its empty series counts as disagreement and the failed episode 2
  // gets none.
  noSeries.answers[pageOf(4)] = usable(detailedEntry(4, ""));
  r = recover(detailed, usable(listing(4)), noSeries);
  ASSERT_TRUE(r.usable);
  EXPECT_EQ(r.payload.entries[1].series, "");
}

TEST(CollectionRecovery, InconsistenciesGiveCollectionIncomplete) {
  // Takes the payload by value, so a change stays within the one case.
  auto withEntries = [](mediaProbePayload p, std::function<void(std::vector<mediaProbePayload>&)> change) {
    change(p.entries);
    return p;
  };
  mediaProbePayload notPlaylist = listing(1);
  notPlaylist.type.clear();
  // The page is that of episode 2, but the id differs from the listed "ep2".
  mediaProbePayload badSingle = detailedEntry(2);
  badSingle.id = "other";

  struct Case {
    const char* name;
    mediaProbePayload detailed;
    LinkAnalysisResult flat;
    std::map<std::string, LinkAnalysisResult> singles;
    std::string_view detail;
  };
  // The cases follow the order of the checks: listing, counts, listed entries, matching, single
  // analyses. Each must pass the earlier checks to reach its own. "listing count disagrees with
  // its entries" declares 4 for 3 entries and leaves the detailed count at 0, so only the
  // listing's count can fail. In "more detailed than listed" both counts are 0 and 3 entries meet
  // 2. In "id and page point apart" the id leads to position 2 and the page to position 4.
  const Case cases[] = {
      {"listing failed", collection(3, {}), LinkAnalysisResult{}, {}, kRecoveryListingFailed},
      {"listing is no playlist", collection(3, {}), usable(notPlaylist), {}, kRecoveryListingFailed},
      {"listing empty", collection(3, {}), usable(collection(0, {})), {}, kRecoveryListingFailed},
      {"count shrank", collection(25, {detailedEntry(1)}), usable(listing(24)), {}, kRecoveryCountChanged},
      {"listing count disagrees with its entries", collection(0, {}), usable(listing(3, 4)), {}, kRecoveryCountChanged},
      {"more detailed than listed",
       collection(0, {detailedEntry(1), detailedEntry(2), detailedEntry(3)}),
       usable(listing(2)),
       {},
       kRecoveryCountChanged},
      {"entry without address",
       collection(3, {}),
       usable(withEntries(listing(3), [](auto& e) { e[1].url.clear(); })),
       {},
       kRecoveryEntryWithoutAddress},
      {"same id twice",
       collection(3, {}),
       usable(withEntries(listing(3), [](auto& e) { e[2].id = "ep1"; })),
       {},
       kRecoveryDuplicateEntries},
      {"same page, other ids",
       collection(3, {}),
       usable(withEntries(listing(3), [](auto& e) { e[2].url = pageOf(1); })),
       {},
       kRecoveryDuplicateEntries},
      {"id and page point apart",
       collection(
           5,
           {withEntries(collection(0, {detailedEntry(3)}), [](auto& e) { e[0].webpage_url = pageOf(5); }).entries[0]}),
       usable(listing(5)),
       {},
       kRecoveryContradictingIdentity},
      {"analysed episode not listed", collection(3, {detailedEntry(9)}), usable(listing(3)), {}, kRecoveryEntryMissing},
      {"matched twice",
       collection(3, {detailedEntry(1), detailedEntry(1)}),
       usable(listing(3)),
       {},
       kRecoveryMatchedTwice},
      {"single analysis gave another item",
       collection(3, {}),
       usable(listing(3)),
       {{pageOf(2), usable(badSingle)}},
       kRecoveryWrongItem},
      {"single analysis gave a playlist",
       collection(3, {}),
       usable(listing(3)),
       {{pageOf(1), usable(listing(2))}},
       kRecoveryWrongItem},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Singles singles;
    singles.answers = c.singles;
    LinkAnalysisResult r = recover(c.detailed, c.flat, singles);
    EXPECT_FALSE(r.usable);
    ASSERT_TRUE(r.sourceError);
    // The error belongs to the link of the collection, even when one episode caused it.
    EXPECT_EQ(*r.sourceError, sourceErrorForCode(kLink, kErrCollectionIncomplete, c.detail));
    EXPECT_EQ(r.sourceError->Code, kErrCollectionIncomplete);
  }
}

// Episode 1 is detailed, so the single analyses start with episode 2. The flag is set during the
// second call, for episode 3; that answer and the entries built so far are dropped, and episodes 4
// to 6 are not asked for.
TEST(CollectionRecovery, CancellationGivesNoPayloadAndNoError) {
  mediaProbePayload detailed = collection(6, {detailedEntry(1)});
  bool canceled = false;
  Singles singles;
  singles.afterCall = [&] {
    if (singles.calls.size() == 2) canceled = true;
  };
  LinkAnalysisResult r = recover(detailed, usable(listing(6)), singles, [&] { return canceled; });
  EXPECT_FALSE(r.usable);
  EXPECT_FALSE(r.sourceError);
  EXPECT_EQ(singles.calls.size(), 2u);  // nothing after the cancellation

  // Cancelled before the start: not even the listing runs.
  int listings = 0;
  Singles none;
  // Called without the helper, because the listing has to count its own calls.
  r = recoverMediathekCollection(
      kLink,
      [&](const std::string&) {
        ++listings;
        return usable(listing(6));
      },
      none.op(), [] { return true; }, detailed);
  EXPECT_FALSE(r.usable);
  EXPECT_FALSE(r.sourceError);
  EXPECT_EQ(listings, 0);
  EXPECT_TRUE(none.calls.empty());
}

TEST(CollectionRecovery, NeedsRecoveryOnlyForIncompleteBroadcasterCollections) {
  mediaProbePayload ard = loadPayloadFixture("ard_collection.json");  // 5 of 10 entries
  EXPECT_TRUE(mediathekCollectionNeedsRecovery(ard));
  mediaProbePayload complete = ard;
  // The same entries with a matching count need nothing, so the shortfall alone made the first
  // check true.
  complete.playlist_count = static_cast<std::int64_t>(ard.entries.size());
  EXPECT_FALSE(mediathekCollectionNeedsRecovery(complete));
  mediaProbePayload withoutAddress = complete;
  // All three address fields are cleared, since the page may be derived from another one. The
  // count still fits, so the missing address alone decides.
  withoutAddress.entries[2].webpage_url.clear();
  withoutAddress.entries[2].original_url.clear();
  withoutAddress.entries[2].url.clear();
  EXPECT_TRUE(mediathekCollectionNeedsRecovery(withoutAddress));

  mediaProbePayload youtube = loadPayloadFixture("youtube_flat_playlist.json");
  // Ten entries are missing here and in the ORF case, so the count would ask for recovery; the
  // kind of source has to prevent it.
  youtube.playlist_count = static_cast<std::int64_t>(youtube.entries.size()) + 10;
  EXPECT_FALSE(mediathekCollectionNeedsRecovery(youtube));
  mediaProbePayload orf = loadPayloadFixture("orf_multi_video.json");
  orf.playlist_count = static_cast<std::int64_t>(orf.entries.size()) + 10;
  EXPECT_FALSE(mediathekCollectionNeedsRecovery(orf));
  // A single episode is no playlist and ends at the first check.
  EXPECT_FALSE(mediathekCollectionNeedsRecovery(loadPayloadFixture("ard_episode.json")));
}

TEST(CollectionRecovery, EntryKeysNameIdAndPlayablePage) {
  mediaProbePayload parent = collection(0, {});
  mediaProbePayload e = listed(3);
  e.id = "  ep3 ";
  EXPECT_EQ(collectionEntryKeys(parent, e), (std::vector<std::string>{"id:ep3", "url:" + pageOf(3)}));
  e.id.clear();
  EXPECT_EQ(collectionEntryKeys(parent, e), (std::vector<std::string>{"url:" + pageOf(3)}));
  // The parent still has its own page, but that must not stand in for the entry's: a key shared by
  // several entries could not tell them apart.
  e.url.clear();
  EXPECT_TRUE(collectionEntryKeys(parent, e).empty());
}

TEST(CollectionRecovery, TheCompleteListingRunsYtDlpFlat) {
  testing::ScopedTestEnv env;
  testing::FakeYtDlp fake(env.root() / "tools");
  const std::string flat = dumpJson(Json{{"_type", "playlist"},
                                         {"extractor", "ARDMediathekCollection"},
                                         {"playlist_count", 2},
                                         {"entries",
                                          {{{"_type", "url"}, {"id", "ep1"}, {"url", pageOf(1)}},
                                           {{"_type", "url"}, {"id", "ep2"}, {"url", pageOf(2)}}}}});
  // The first rule puts a warning before the JSON, which the parser has to get past. The second
  // prints valid JSON but exits with 1.
  fake.setRules(Json::array(
      {testing::fakeRule({"--flat-playlist"}, "staffel-1", {testing::fakeStdout("WARNING: x\n" + flat + "\n")}, 0),
       testing::fakeRule({"--flat-playlist"}, "kaputt", {testing::fakeStdout(flat + "\n")}, 1)}));
  AppTestSeams seams;
  // The search directory holds the fake, so the listing step finds it under the name yt-dlp.
  seams.toolSearchDirs = std::vector<std::filesystem::path>{fake.dir()};
  App app(seams);
  const AnalysisToolRuns runs{app, app.seams(), app.analysisSlot()};

  LinkAnalysisResult r = probeCompleteMediathekListing(runs, kLink);
  ASSERT_TRUE(r.usable);
  EXPECT_EQ(r.payload.entries.size(), 2u);
  ASSERT_EQ(fake.calls().size(), 1u);
  EXPECT_EQ(fake.calls()[0], completeMediathekListingArgs(kLink, {}));
  // Spelled out as well, because the comparison above would follow along if the argument function
  // changed.
  EXPECT_EQ(fake.calls()[0], (std::vector<std::string>{"--ignore-config", "--no-plugin-dirs", "--skip-download",
                                                       "--flat-playlist", "--dump-single-json", kLink}));

  // A failed run is unusable even with JSON in its output.
  EXPECT_FALSE(probeCompleteMediathekListing(runs, "https://www.ardmediathek.de/serie/kaputt").usable);

  // Once its analysis is cancelled nothing runs; a refused link starts no
  // child either.
  AnalysisInFlight analysis(app.analysisSlot());
  app.analysisSlot().cancelRunningAnalysis();
  EXPECT_FALSE(probeCompleteMediathekListing(runs, kLink, analysis.token()).usable);
  EXPECT_FALSE(probeCompleteMediathekListing(runs, "--config-locations=/tmp/evil.conf").usable);
  // The two runs are the good listing and the failed one; the cancelled and the refused call added
  // none.
  EXPECT_EQ(fake.calls().size(), 2u);
}

}  // namespace
}  // namespace kavrin
