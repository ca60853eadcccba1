/*
 * Checks which entries are chosen, which check lines come with them, and what the resulting
 * requests contain, all on analyses built in memory. Small builders make a test case and a
 * collection, and two others reduce a selection to positions and text lines so that a table can
 * compare them whole. The first test runs that table over collections and mismatched media types;
 * the other two follow a single title and a collection through selection into their requests.
 */
#include "selftest/smoke_download_selection.h"

#include <gtest/gtest.h>

namespace kavrin {
namespace {

// Kind and mode pass through the parsing functions rather than being set as enum values, so a test
// can also hand in odd spellings such as \" Audio \".
SmokeTestCase testOf(std::string kind, std::string mode = "video") {
  SmokeTestCase t;
  t.id = "t";
  t.source = "ard";
  t.kind = smokeTestKindOf(kind);
  t.mode = smokeTestModeOf(mode);
  t.url = "https://www.ardmediathek.de/sammlung/x";
  t.videoQuality = "360p";
  t.videoFormat = "mp4";
  t.audioQuality = "best";
  t.audioFormat = "mp3";
  return t;
}

PlaylistEntry entry(std::string title, std::string webpage) {
  PlaylistEntry e;
  e.Title = std::move(title);
  e.Webpage = std::move(webpage);
  e.Source = "ardmediathek.de";
  return e;
}

// Addresses end in 1 to n and are therefore distinct. The default announced size of 0 can never
// exceed the received entries, so the completeness check stays silent unless a test passes a
// number.
MediaInfo collectionOf(int n, std::int64_t announced = 0) {
  MediaInfo info;
  info.IsPlaylist = true;
  info.PlaylistTitle = "Sammlung";
  info.PlaylistCount = announced;
  for (int i = 1; i <= n; ++i) {
    info.Entries.push_back(
        entry("Folge " + std::to_string(i), "https://www.ardmediathek.de/video/" + std::to_string(i)));
  }
  return info;
}

// Positions are 1-based places in the analysed list, so {1, 5} means the first and fifth entry,
// not indexes into the candidates.
std::vector<std::int64_t> chosen(const SmokeDownloadSelection& s) {
  std::vector<std::int64_t> out;
  for (const auto& sel : s.selections) out.push_back(sel.OriginalIndex);
  return out;
}

// Joins name, status word and message with bars. The comparison is exact, so a changed wording or
// a changed order of checks fails the table.
std::vector<std::string> checkLines(const SmokeDownloadSelection& s) {
  std::vector<std::string> out;
  for (const auto& c : s.checks) out.push_back(c.name + "|" + smokeStatusWord(c.status) + "|" + c.message);
  return out;
}

TEST(SmokeDownloadSelection, Collections) {
  MediaInfo duplicates = collectionOf(3);
  // The same address as the first entry apart from the outer spaces, so it is recognised as a
  // repeat only after trimming. Four entries then count as three.
  duplicates.Entries.push_back(entry("Wiederholung", " https://www.ardmediathek.de/video/1 "));
  MediaInfo noAddress = collectionOf(3);
  // Only spaces, which trimming reduces to nothing; the failing check must name position 2.
  noAddress.Entries[1].Webpage = "  ";
  MediaInfo withError = collectionOf(2);
  // The error object has to exist before its code and message can be set through it.
  withError.Entries[1].SourceError = SourceErrorInfo{};
  withError.Entries[1].SourceError->Code = kErrGeoBlocked;
  withError.Entries[1].SourceError->Message = "Nicht in deinem Land.";
  SmokeTestCase atLeastTen = testOf("collection");
  atLeastTen.expected.minCollectionEntries = 10;
  SmokeTestCase atMostTwo = testOf("collection");
  atMostTwo.expected.maxCollectionEntries = 2;
  SmokeTestCase atLeastThree = testOf("collection");
  atLeastThree.expected.minCollectionEntries = 3;
  // The source lists one episode twice and counts it twice.
  MediaInfo oneTwoOne = collectionOf(2, 3);
  // Three entries less one repeat are 2, and three announced less the same repeat are 2 as well,
  // so completeness passes.
  oneTwoOne.Entries.push_back(entry("Folge 1", "https://www.ardmediathek.de/video/1"));
  MediaInfo shortWithRepeat = collectionOf(24, 30);
  // Makes 25 entries with one repeat against 30 announced: 24 received and 29 announced, which is
  // what the failing message must say.
  shortWithRepeat.Entries.push_back(entry("Folge 3", "https://www.ardmediathek.de/video/3 "));
  // Neither the playlist flag nor entries are set, which is what marks it as a single title.
  MediaInfo single;
  single.Title = "Einzel";

  struct Case {
    const char* what;
    std::int64_t limit;
    SmokeTestCase test;
    MediaInfo info;
    std::vector<std::int64_t> want;
    std::vector<std::string> checks;
  } cases[] = {
      {"five entries, limit 2: first and last",
       2,
       testOf("collection"),
       collectionOf(5),
       {1, 5},
       {"Sammlungsgröße|PASS|5 Einträge erkannt",
        "Downloadauswahl|PASS|2 von 5 Einträgen ausgewählt (hartes Maximum: 2)"}},
      {"limit 1: the first",
       1,
       testOf("collection"),
       collectionOf(5),
       {1},
       {"Sammlungsgröße|PASS|5 Einträge erkannt",
        "Downloadauswahl|PASS|1 von 5 Einträgen ausgewählt (hartes Maximum: 2)"}},
      {"two entries, limit 2: both",
       2,
       testOf("collection"),
       collectionOf(2),
       {1, 2},
       {"Sammlungsgröße|PASS|2 Einträge erkannt",
        "Downloadauswahl|PASS|2 von 2 Einträgen ausgewählt (hartes Maximum: 2)"}},
      {"limit 0 behaves as 2",
       0,
       testOf("collection"),
       collectionOf(4),
       {1, 4},
       {"Sammlungsgröße|PASS|4 Einträge erkannt",
        "Downloadauswahl|PASS|2 von 4 Einträgen ausgewählt (hartes Maximum: 2)"}},
      {"limit 7 behaves as 2",
       7,
       testOf("collection"),
       collectionOf(4),
       {1, 4},
       {"Sammlungsgröße|PASS|4 Einträge erkannt",
        "Downloadauswahl|PASS|2 von 4 Einträgen ausgewählt (hartes Maximum: 2)"}},
      {"a repeated address never becomes the last and counts once",
       2,
       testOf("collection"),
       duplicates,
       {1, 3},
       {"Sammlungsgröße|PASS|3 Einträge erkannt",
        "Downloadauswahl|PASS|2 von 3 Einträgen ausgewählt (hartes Maximum: 2)"}},
      {"entries 1, 2, 1 announced as three are two",
       2,
       testOf("collection"),
       oneTwoOne,
       {1, 2},
       {"Sammlungsgröße|PASS|2 Einträge erkannt",
        "Downloadauswahl|PASS|2 von 2 Einträgen ausgewählt (hartes Maximum: 2)"}},
      {"entries 1, 2, 1 are below a minimum of three",
       2,
       atLeastThree,
       oneTwoOne,
       {},
       {"Sammlungsgröße|FAIL|mindestens 3 erwartet, 2 erkannt"}},
      {"entries 1, 2, 1 are within a maximum of two",
       2,
       atMostTwo,
       oneTwoOne,
       {1, 2},
       {"Sammlungsgröße|PASS|2 Einträge erkannt",
        "Downloadauswahl|PASS|2 von 2 Einträgen ausgewählt (hartes Maximum: 2)"}},
      {"a repeat among too few entries",
       2,
       testOf("collection"),
       shortWithRepeat,
       {},
       {"Sammlungsgröße|PASS|29 Einträge erkannt",
        "Vollständigkeit|FAIL|29 Folgen angekündigt, aber nur 24 Einträge erhalten."}},
      {"an entry without an address",
       2,
       testOf("collection"),
       noAddress,
       {},
       {"Sammlungsgröße|PASS|3 Einträge erkannt", "Vollständigkeit|FAIL|Eintrag 2 hat keine auflösbare Adresse."}},
      {"an announced count above the received entries",
       2,
       testOf("collection"),
       collectionOf(25, 30),
       {},
       {"Sammlungsgröße|PASS|30 Einträge erkannt",
        "Vollständigkeit|FAIL|30 Folgen angekündigt, aber nur 25 Einträge erhalten."}},
      {"below the minimum",
       2,
       atLeastTen,
       collectionOf(3),
       {},
       {"Sammlungsgröße|FAIL|mindestens 10 erwartet, 3 erkannt"}},
      {"above the maximum", 2, atMostTwo, collectionOf(3), {}, {"Sammlungsgröße|FAIL|höchstens 2 erwartet, 3 erkannt"}},
      {"an entry with a source error",
       2,
       testOf("collection"),
       withError,
       {},
       {"Sammlungsgröße|PASS|2 Einträge erkannt", "Eintrag 2 · Folge 2|BLOCKED|GEO_BLOCKED: Nicht in deinem Land."}},
      {"a playlist without entries",
       2,
       testOf("collection"),
       collectionOf(0),
       {},
       {"Sammlungsgröße|PASS|0 Einträge erkannt", "Downloadauswahl|FAIL|Sammlung enthält keine auflösbaren Einträge."}},
      {"a single video for a collection test",
       2,
       testOf("collection"),
       single,
       {},
       {"Medientyp|FAIL|Sammlung erwartet, Einzeltitel erkannt."}},
      {"a collection for a single test",
       2,
       testOf("single"),
       collectionOf(2),
       {},
       {"Medientyp|FAIL|Einzeltitel erwartet, Sammlung erkannt."}},
  };
  for (const auto& c : cases) {
    auto got = selectSmokeDownloads(c.limit, c.test, c.info);
    // Expectations rather than assertions, so one failing row does not hide the rest; the
    // description tells which row it was.
    EXPECT_EQ(chosen(got), c.want) << c.what;
    EXPECT_EQ(checkLines(got), c.checks) << c.what;
  }

  // The chosen entry is the analysed one, untrimmed.
  auto got = selectSmokeDownloads(2, testOf("collection"), duplicates);
  // Must stop the test on a wrong size, since the next line reads the second selection.
  ASSERT_EQ(got.selections.size(), 2u);
  // The repeat titled \"Wiederholung\" stands last in the list, yet the last distinct entry is
  // chosen.
  EXPECT_EQ(got.selections[1].Entry.Title, "Folge 3");
}

TEST(SmokeDownloadSelection, SingleTitleAndItsRequest) {
  MediaInfo info;
  info.Title = " Tagesschau ";
  info.Artist = "ARD";
  info.Source = "ardmediathek.de";
  info.Thumbnail = " http://127.0.0.1/t.jpg ";
  info.Duration = 90;
  info.Series = " Serie ";
  info.SeasonNumber = 2;
  info.EpisodeNumber = 5;
  // Set only to show that it is not carried over: both the entry and the request are expected to
  // have an empty date.
  info.UploadDate = "20240101";
  // Blank on purpose, so the address has to come from the test case, whose outer spaces must be
  // gone as well.
  info.Webpage = "  ";
  SmokeTestCase test = testOf("single", "video");
  test.url = " https://www.ardmediathek.de/video/abc ";
  test.filenameQuality = true;

  auto picked = selectSmokeDownloads(2, test, info);
  ASSERT_EQ(picked.selections.size(), 1u);
  EXPECT_EQ(checkLines(picked), std::vector<std::string>{"Medientyp|PASS|Einzeltitel"});
  const SmokeEntrySelection& sel = picked.selections[0];
  EXPECT_EQ(sel.OriginalIndex, 1);
  // Trimmed already during selection, unlike the title, which is trimmed only when the request is
  // built.
  EXPECT_EQ(sel.Entry.Webpage, "https://www.ardmediathek.de/video/abc");
  EXPECT_EQ(sel.Entry.UploadDate, "");

  DownloadRequest r = smokeDownloadRequest("", "/run/tests/t/media", 77, test, info, sel);
  EXPECT_EQ(r.jobId, 77);
  EXPECT_EQ(r.runToken, "");
  EXPECT_EQ(r.url, "https://www.ardmediathek.de/video/abc");
  EXPECT_EQ(r.title, "Tagesschau");
  EXPECT_EQ(r.thumbnail, "http://127.0.0.1/t.jpg");
  EXPECT_EQ(r.uploadDate, "");
  EXPECT_TRUE(r.analysisValidated);
  EXPECT_EQ(r.targetDir, "/run/tests/t/media");
  EXPECT_EQ(r.pattern, "{title} - {quality}");
  EXPECT_EQ(r.conflictRule, ConflictRule::number);
  // The entry carries no index of its own, so the selection's position 1 is used.
  EXPECT_EQ(r.playlistIndex, 1);
  // No entries and no announced size make the fallback count 0, although one title is downloaded.
  EXPECT_EQ(r.playlistCount, 0);
  EXPECT_FALSE(r.playlistOrderNumbering);
  EXPECT_TRUE(r.episodeNumbering);  // from the season and episode numbers
  EXPECT_EQ(r.series, "Serie");
  EXPECT_EQ(r.videoQuality, "360p");
  EXPECT_EQ(r.mode, DownloadMode::video);
  // An unset option must arrive unset; the collection test below shows that an explicit false
  // stays distinct from it.
  EXPECT_FALSE(r.mp4OlderMacCompatibility.has_value());
  EXPECT_TRUE(r.filenameQuality);
  // This and the next field are not filled when the request is built, so their defaults must show.
  EXPECT_FALSE(r.filenameCustomPattern);
  EXPECT_FALSE(r.smokeAudioCommand);
}

TEST(SmokeDownloadSelection, CollectionRequests) {
  MediaInfo info = collectionOf(5);
  // Only the fifth entry gets an index and a count of its own, so the first request shows the
  // fallback and the last one the entry's values.
  info.Entries[4].PlaylistIndex = 12;
  info.Entries[4].PlaylistCount = 40;
  SmokeTestCase test = testOf("collection", " Audio ");
  test.playlistOrderNumbering = true;
  test.mp4OlderMacCompatibility = false;
  auto picked = selectSmokeDownloads(2, test, info);
  // With a limit of 2 these are entries 1 and 5, so the second selection is the one with index 12.
  ASSERT_EQ(picked.selections.size(), 2u);

  DownloadRequest first = smokeDownloadRequest("Sammlung", "/m", 1, test, info, picked.selections[0]);
  // Proves that the padded, capitalised mode was read as audio, since other modes would add the
  // quality.
  EXPECT_EQ(first.pattern, "{title}");
  EXPECT_EQ(first.playlistTitle, "Sammlung");
  EXPECT_TRUE(first.playlistOrderNumbering);
  EXPECT_EQ(first.playlistIndex, 1);
  // Falls back to the collection size: five received, none announced.
  EXPECT_EQ(first.playlistCount, 5);
  EXPECT_FALSE(first.episodeNumbering);
  EXPECT_EQ(first.mp4OlderMacCompatibility, std::optional<bool>(false));

  DownloadRequest last = smokeDownloadRequest("Sammlung", "/m", 2, test, info, picked.selections[1]);
  // The entry's own 12 and 40 take precedence over position 5 and size 5.
  EXPECT_EQ(last.playlistIndex, 12);
  EXPECT_EQ(last.playlistCount, 40);

  // Order numbering is asked for but must stay off, because it also needs a collection test. The
  // selection is borrowed from above; only the kind of the test decides here.
  SmokeTestCase unnumbered = testOf("single");
  unnumbered.playlistOrderNumbering = true;
  EXPECT_FALSE(smokeDownloadRequest("", "/m", 3, unnumbered, info, picked.selections[0]).playlistOrderNumbering);
}

}  // namespace
}  // namespace kavrin
