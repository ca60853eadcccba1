/*
 * Pins down how a probe payload becomes the MediaInfo record, using recorded JSON fixtures and
 * payloads assembled in place. A fixture runs through parseJsonText and decodeMediaProbePayload
 * into a payload, then through buildMediaInfoFromPayload into a record, which is compared either
 * as its complete JSON text or field by field. The link-only fallback and the playlist title
 * functions are called directly. No state passes from one test to another, but several tests
 * change one payload step by step, so the statements inside them depend on their order.
 */
#include "analysis/media_info_from_payload.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "testing/payload_fixtures.h"
#include "testing/test_env.h"

namespace kavrin {
namespace {

mediaProbePayload fixture(const std::string& name) {
  const std::string text = testing::readFile(testing::sourceDir() / "testing/fixtures/media_info" / name);
  auto payload = decodeMediaProbePayload(parseJsonText(text));
  // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot stand in a
  // function that returns one.
  EXPECT_TRUE(payload.has_value()) << name;
  // After a failed decode the caller goes on with an empty payload instead of dereferencing an
  // empty optional; the test has already failed by then, and its record comparison fails as well.
  return payload.value_or(mediaProbePayload{});
}

// One recorded probe with the links it was asked for and the record it must give. The links are
// passed to the builder exactly as written here.
struct FixtureCase {
  const char* file;
  const char* link;
  // Empty does not rule out a playlist: the ARD row leaves it empty and still expects isPlaylist,
  // which then comes from the payload alone.
  const char* playlistLink;
  // Compared as text, so key order counts and a key missing here must be missing from the dump
  // too. A field newly written by toJson for these records needs its place in each affected row.
  const char* json;
};

// Besides the cases noted below, the rows hold the split of a title for audio file names: "Kite
// Harbour - Paper Lanterns (Official Video)" stays whole as title, while the part before " - "
// becomes the artist and the rest the audio title. A title without such a separator, like
// "Tödliche Ernte", gives no artist key.
TEST(MediaInfoFromPayload, RecordedPayloadsGiveTheExactRecord) {
  const FixtureCase cases[] = {
      {"youtube_music_video.json", "https://youtu.be/Xk3pQ9aB7cD", "",
       R"j({"title":"Kite Harbour - Paper Lanterns (Official Video)",)j"
       R"j("audioFilenameTitle":"Paper Lanterns (Official Video)","audioFilenameArtist":"Kite Harbour",)j"
       R"j("uploadDate":"20240517","source":"youtube.com",)j"
       R"j("webpage":"https://www.youtube.com/watch?v=Xk3pQ9aB7cD","extractor":"youtube",)j"
       R"j("thumbnail":"https://i.ytimg.com/vi/Xk3pQ9aB7cD/maxresdefault.jpg","duration":215,)j"
       R"j("formats":{"videoQualities":["best","1080p60","720p"],"audioQualities":["best","128K"],)j"
       R"j("bestVideo":"1080p60","bestAudio":"128K","hasRealMedia":true,"formatIdBytes":3}})j"},
      // A flat playlist: the duplicate third entry is shown once, the
      // announced count wins over the listed one (without the repeat, which
      // it counted too), and the relative watch link gets the platform's
      // origin. Each entry keeps the announced count for its numbering.
      {"youtube_playlist_flat.json", "https://www.youtube.com/playlist?list=PLq9Zt5mXy2Wv8Kc4Rb1Nd7Hs3Jf6Lg0Pa",
       "https://www.youtube.com/playlist?list=PLq9Zt5mXy2Wv8Kc4Rb1Nd7Hs3Jf6Lg0Pa",
       R"j({"title":"Sommer Hits 2024","audioFilenameTitle":"Sommer Hits 2024","audioFilenameArtist":"DJ Kanal",)j"
       R"j("source":"youtube.com","webpage":"https://www.youtube.com/playlist?list=PLq9Zt5mXy2Wv8Kc4Rb1Nd7Hs3Jf6Lg0Pa",)j"
       R"j("extractor":"youtube:tab","duration":201,"isPlaylist":true,"playlistTitle":"Sommer Hits 2024",)j"
       R"j("playlistCount":39,"entries":[)j"
       R"j({"title":"Brass Meridian - Slow Comet","audioFilenameTitle":"Slow Comet","audioFilenameArtist":"Brass Meridian",)j"
       R"j("bestVideo":"best","bestAudio":"best","source":"youtube.com",)j"
       R"j("webpage":"https://www.youtube.com/watch?v=aB3dE5fG7hJ","duration":201,"playlistIndex":1,)j"
       R"j("playlistCount":40,"episodeNumbering":false},)j"
       R"j({"title":"Kite Harbour - Paper Lanterns","audioFilenameTitle":"Paper Lanterns","audioFilenameArtist":"Kite Harbour",)j"
       R"j("bestVideo":"best","bestAudio":"best","source":"youtube.com",)j"
       R"j("webpage":"https://www.youtube.com/watch?v=kL9mN1pQ3rS","duration":187,"playlistIndex":2,)j"
       R"j("playlistCount":40,"episodeNumbering":false}]})j"},
      // An ARD season collection called only "Staffel 1" is named by the
      // series all its entries share, in its best casing.
      {"ard_collection_season.json",
       "https://www.ardmediathek.de/sammlung/der-fall/staffel-1/Y3JpZDovL2Rhc2Vyc3RlLmRlL2Rlci1mYWxsL3N0YWZmZWwtMQ", "",
       R"j({"title":"Der Fall","audioFilenameTitle":"Staffel 1","source":"ardmediathek.de",)j"
       R"j("webpage":"https://www.ardmediathek.de/sammlung/der-fall/staffel-1/Y3JpZDovL2Rhc2Vyc3RlLmRlL2Rlci1mYWxsL3N0YWZmZWwtMQ",)j"
       R"j("extractor":"ARDMediathekCollection",)j"
       R"j("thumbnail":"https://api.ardmediathek.de/image-service/images/urn:ard:image:aa11?w=960","duration":2700,)j"
       R"j("isPlaylist":true,"playlistTitle":"Der Fall","playlistCount":2,"entries":[)j"
       R"j({"title":"Folge 1: Anfang","audioFilenameTitle":"Folge 1: Anfang","uploadDate":"20240301",)j"
       R"j("bestVideo":"best","bestAudio":"best","source":"ardmediathek.de",)j"
       R"j("webpage":"https://www.ardmediathek.de/video/der-fall/folge-1-anfang/das-erste/Y3JpZDovL2Rhc2Vyc3RlLmRlL2Rlci1mYWxsLzE",)j"
       R"j("thumbnail":"https://api.ardmediathek.de/image-service/images/urn:ard:image:aa11?w=960","duration":2700,)j"
       R"j("series":"der fall","season":"1","episode":"Folge 1: Anfang","seasonNumber":1,"episodeNumber":1,)j"
       R"j("playlistIndex":1,"playlistCount":2,"episodeNumbering":true},)j"
       R"j({"title":"Folge 2: Ende","audioFilenameTitle":"Folge 2: Ende","uploadDate":"20240308",)j"
       R"j("bestVideo":"best","bestAudio":"best","source":"ardmediathek.de",)j"
       R"j("webpage":"https://www.ardmediathek.de/video/der-fall/folge-2-ende/das-erste/Y3JpZDovL2Rhc2Vyc3RlLmRlL2Rlci1mYWxsLzI",)j"
       R"j("duration":2710,"series":"Der Fall","season":"1","episode":"Folge 2: Ende","seasonNumber":1,)j"
       R"j("episodeNumber":2,"playlistIndex":2,"playlistCount":2,"episodeNumbering":true}]})j"},
      // An ORF multi-part video is one item: no entries, no count, but the
      // parts' formats, thumbnail and duration.
      {"orf_multi_video.json", "https://on.orf.at/video/14212345/zib-2", "",
       R"j({"title":"ZIB 2 vom 12.03.2024","audioFilenameTitle":"ZIB 2 vom 12.03.2024","uploadDate":"20240312",)j"
       R"j("source":"on.orf.at","webpage":"https://on.orf.at/video/14212345/zib-2","extractor":"orf:on",)j"
       R"j("thumbnail":"https://api-tvthek.orf.at/assets/segments/0171/54/thumb_17053001_segments_highlight_teaser.jpeg",)j"
       R"j("duration":612,"formats":{"videoQualities":["best","1080p","540p"],"audioQualities":["best"],)j"
       R"j("bestVideo":"1080p","bestAudio":"best","hasRealMedia":true,"formatIdBytes":8}})j"},
      {"zdf_episode.json", "https://www.zdf.de/serien/soko-potsdam/folge-3-100.html", "",
       R"j({"title":"Tödliche Ernte","audioFilenameTitle":"Tödliche Ernte","uploadDate":"20240115",)j"
       R"j("series":"SOKO Potsdam","season":"Staffel 2","episode":"Folge 3","seasonNumber":2,"episodeNumber":3,)j"
       R"j("episodeNumbering":true,"source":"zdf.de","webpage":"https://www.zdf.de/serien/soko-potsdam/folge-3-100.html",)j"
       R"j("extractor":"zdf","thumbnail":"https://www.zdf.de/assets/soko-potsdam-folge-3-100~1920x1080",)j"
       R"j("duration":2614,"formats":{"videoQualities":["best","1080p50","720p50"],"audioQualities":["best","192K"],)j"
       R"j("bestVideo":"1080p50","bestAudio":"192K","hasRealMedia":true,"formatIdBytes":12}})j"},
      // Only the original link names the broadcaster, so downloads use it;
      // the DRM format offers nothing.
      {"arte_via_player.json", "https://www.arte.tv/de/videos/114581-000-A/die-alpen-von-oben/", "",
       R"j({"title":"Die Alpen von oben","audioFilenameTitle":"Die Alpen von oben","uploadDate":"20231120",)j"
       R"j("source":"arte.tv","webpage":"https://www.arte.tv/de/videos/114581-000-A/die-alpen-von-oben/",)j"
       R"j("extractor":"generic","thumbnail":"https://api-cdn.arte.tv/img/v2/image/QxWv7N3bKj/1920x1080",)j"
       R"j("duration":3132,"formats":{"videoQualities":["best","720p"],"audioQualities":["best"],)j"
       R"j("bestVideo":"720p","bestAudio":"best","hasRealMedia":true,"formatIdBytes":14}})j"},
  };
  for (const auto& c : cases) {
    // Stays in force for the rest of the turn, so a failure inside fixture() is also reported with
    // the file it belongs to.
    SCOPED_TRACE(c.file);
    MediaInfo info = buildMediaInfoFromPayload(fixture(c.file), c.link, c.playlistLink);
    EXPECT_EQ(dumpJson(toJson(info)), c.json);
  }
}

// An episode that a collection lists twice is one entry, and the count
// that the source announced (which counted it twice) counts it once too, so
// the collection is not taken for incomplete; missing entries still show.
TEST(MediaInfoFromPayload, AnEntryListedTwiceCountsOnce) {
  mediaProbePayload listed = loadPayloadFixture("youtube_flat_playlist.json");  // eight listed, one repeated
  // Copied before the loop below overwrites listed.entries; entry() picks from this copy and so
  // keeps seeing the recorded order.
  const std::vector<mediaProbePayload> eight = listed.entries;
  // at() throws if the fixture ever gets shorter than the cases assume, where plain indexing would
  // read past the end.
  auto entry = [&](std::size_t i) { return eight.at(i); };
  struct Case {
    const char* what;
    std::vector<mediaProbePayload> entries;
    // Zero stands for a source that announced no count; the expected count is then the number of
    // distinct entries.
    std::int64_t announced;
    std::size_t wantEntries;
    // The announced count less the repeats that were dropped: 30 announced with 1, 2, 1 listed
    // gives 30 - 1 = 29, while two entries remain. With four announced and three different ones
    // listed nothing is subtracted, so 4 against 3 still shows the gap.
    std::int64_t wantCount;
  };
  const Case cases[] = {
      {"the recorded list", eight, 8, 7, 7},
      {"entries 1, 2, 1 announced as three", {entry(0), entry(1), entry(0)}, 3, 2, 2},
      {"entries 1, 2, 1 without an announced count", {entry(0), entry(1), entry(0)}, 0, 2, 2},
      {"entries 1, 2, 1 of thirty announced", {entry(0), entry(1), entry(0)}, 30, 2, 29},
      {"three different entries of four announced", {entry(0), entry(1), entry(2)}, 4, 3, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Both fields are set on every turn, so no case inherits a list or a count from the one
    // before; the rest of the recorded payload is common to all.
    listed.entries = c.entries;
    listed.playlist_count = c.announced;
    // The playlist link is left empty on purpose: IsPlaylist must follow from the payload, even
    // when only two entries remain.
    const MediaInfo info = buildMediaInfoFromPayload(listed, "https://www.youtube.com/playlist?list=PLx", "");
    EXPECT_TRUE(info.IsPlaylist);
    EXPECT_EQ(info.Entries.size(), c.wantEntries);
    EXPECT_EQ(info.PlaylistCount, c.wantCount);
  }
}

TEST(MediaInfoFromPayload, GenericDirectFileUsesItsHost) {
  MediaInfo info =
      buildMediaInfoFromPayload(fixture("generic_direct_file.json"), "https://media.example.org/files/clip.mp4", "");
  EXPECT_EQ(info.Title, "clip");
  EXPECT_EQ(info.Source, "media.example.org");
  EXPECT_EQ(info.Webpage, "https://media.example.org/files/clip.mp4");
  EXPECT_FALSE(info.IsPlaylist);
  EXPECT_EQ(info.PlaylistCount, 0);
  // Zero is how the record says that the duration is unknown.
  EXPECT_EQ(info.Duration, 0);
}

TEST(MediaInfoFromPayload, TitleAndPageLinkFallBackInOrder) {
  // With nothing in the payload, title and source can come only from the two links: the playlist
  // link first, then the plain link, then the fixed word "Direktdownload" when both are blank.
  mediaProbePayload empty;
  struct Case {
    const char* link;
    const char* playlistLink;
    const char* title;
    const char* source;
    bool playlist;
    // A plain link does not become the page link here, unlike in buildFallbackMediaInfo. A
    // playlist link does, and keeps its surrounding blanks, although the title made from it is
    // trimmed.
    const char* webpage;
  };
  const Case cases[] = {
      {" https://www.example.com/watch/abc ", "", "https://www.example.com/watch/abc", "example.com", false, ""},
      {"https://www.example.com/a", " https://www.example.com/list ", "https://www.example.com/list", "example.com",
       true, " https://www.example.com/list "},
      {"  ", "", "Direktdownload", "Direktdownload", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    MediaInfo info = buildMediaInfoFromPayload(empty, c.link, c.playlistLink);
    EXPECT_EQ(info.Title, c.title);
    EXPECT_EQ(info.Source, c.source);
    EXPECT_EQ(info.IsPlaylist, c.playlist);
    EXPECT_EQ(info.Webpage, c.webpage);
    EXPECT_EQ(info.PlaylistTitle, c.playlist ? c.title : "");
    // Unset, not an empty offer: a payload without formats must not look like one whose formats
    // were examined.
    EXPECT_FALSE(info.Formats.has_value());
  }

  // Without a title of its own the payload takes its first entry's title,
  // then that entry's page link.
  mediaProbePayload parent;
  // The parent has a page link of its own, yet its title must come from the entry and not from
  // this address.
  parent.webpage_url = "https://www.youtube.com/@chan/videos";
  parent.extractor = "youtube:tab";
  mediaProbePayload untitled;
  // Only an id, so the page link expected as title has to be built from it: "kL9mN1pQ3rS" becomes
  // the watch link ending in v=kL9mN1pQ3rS.
  untitled.id = "kL9mN1pQ3rS";
  parent.entries.push_back(untitled);
  EXPECT_EQ(buildMediaInfoFromPayload(parent, "x", "").Title, "https://www.youtube.com/watch?v=kL9mN1pQ3rS");
  // Changed through the parent, since push_back stored a copy and editing the local entry would
  // have no effect. The untitled check has to come before this line.
  parent.entries[0].title = "  Erstes Video ";
  EXPECT_EQ(buildMediaInfoFromPayload(parent, "x", "").Title, "Erstes Video");

  // webpage_url wins unless it names no provider and original_url does.
  mediaProbePayload links;
  links.webpage_url = "https://cdn.example.net/v/1";
  links.original_url = "https://example.org/v/1";
  EXPECT_EQ(buildMediaInfoFromPayload(links, "x", "").Webpage, "https://cdn.example.net/v/1");
  // A blank webpage_url counts as absent, so original_url takes over.
  links.webpage_url = " ";
  EXPECT_EQ(buildMediaInfoFromPayload(links, "x", "").Webpage, "https://example.org/v/1");
}

TEST(MediaInfoFromPayload, AbsurdDurationsCountAsUnknown) {
  // Beyond 2^53-1 seconds no JavaScript number holds it; no video is that
  // long anyway.
  auto big = decodeMediaProbePayload(parseJsonText(R"j({"title":"t","duration":1e300})j"));
  // Fatal, because the lines below dereference the optional.
  ASSERT_TRUE(big.has_value());
  EXPECT_EQ(buildMediaInfoFromPayload(*big, "x", "").Duration, 0);
  // As a double this literal rounds up to exactly 2^63, one more than int64 can hold. Converting
  // such a value to an integer is undefined in C++, so the range has to be checked on the double,
  // before the cast.
  big->duration = 9.223372036854775807e18;
  EXPECT_EQ(buildMediaInfoFromPayload(*big, "x", "").Duration, 0);
  big->duration = -1e300;
  EXPECT_EQ(buildMediaInfoFromPayload(*big, "x", "").Duration, 0);
  // Exactly 2^53-1, which a double holds without rounding: the limit itself is still accepted.
  big->duration = 9007199254740991.0;
  EXPECT_EQ(buildMediaInfoFromPayload(*big, "x", "").Duration, 9007199254740991);
  // The page's JSON never carries an integer beyond 2^53-1.
  MediaInfo unsafe;
  // Set on the record directly, past the builder's own range check, so that this tests the limit
  // in toJson alone.
  unsafe.Duration = std::numeric_limits<std::int64_t>::max();
  // 2^53, the first value beyond the limit.
  unsafe.SeasonNumber = 9007199254740992;
  unsafe.EpisodeNumber = 4;
  const Json json = toJson(unsafe);
  // An integer out of range is left out, not clamped, so the page sees it as unknown. The episode
  // number 4 shows that its neighbours are still written.
  EXPECT_FALSE(json.contains("duration"));
  EXPECT_FALSE(json.contains("seasonNumber"));
  EXPECT_EQ(json["episodeNumber"], 4);

  // NaN counts as unknown, so the first entry's duration is taken.
  mediaProbePayload nan;
  // Comparisons with NaN are false, so a check that only asks for too small or too large would let
  // it through.
  nan.duration = std::nan("");
  mediaProbePayload entry;
  entry.title = "e";
  // Fractions are cut off, not rounded: 59.9 gives 59.
  entry.duration = 59.9;
  nan.entries.push_back(entry);
  EXPECT_EQ(buildMediaInfoFromPayload(nan, "x", "").Duration, 59);
}

TEST(MediaInfoFromPayload, FallbackRecord) {
  EXPECT_EQ(dumpJson(toJson(buildFallbackMediaInfo(" https://www.zdf.de/x ", ""))),
            R"j({"title":"https://www.zdf.de/x","source":"zdf.de","webpage":"https://www.zdf.de/x"})j");
  // The playlist link supplies title, source and page link together and sets isPlaylist; nothing
  // of the plain link remains. Here the page link is trimmed as well.
  EXPECT_EQ(dumpJson(toJson(buildFallbackMediaInfo("https://a.example/v", " https://www.arte.tv/de/list/ "))),
            R"j({"title":"https://www.arte.tv/de/list/","source":"arte.tv",)j"
            R"j("webpage":"https://www.arte.tv/de/list/","isPlaylist":true})j");
  // A playlist link of blanks counts as none, so isPlaylist is absent, and without any link there
  // is no webpage key either.
  EXPECT_EQ(dumpJson(toJson(buildFallbackMediaInfo("", "  "))),
            R"j({"title":"Direktdownload","source":"Direktdownload"})j");
}

// Builds a payload with one entry per given series name. The extractor goes into extractor_key
// alone, so the title rule has to recognise the collection from that field.
mediaProbePayload collection(std::string title, std::string extractor, std::initializer_list<const char*> series) {
  mediaProbePayload p;
  p.title = std::move(title);
  p.extractor_key = std::move(extractor);
  for (const char* s : series) {
    mediaProbePayload e;
    e.series = s;
    p.entries.push_back(e);
  }
  return p;
}

// The series replaces the title only if the extractor matches, the whole title is a season with a
// number above zero, and every entry names the same series. Each row from the third on breaks one
// of these conditions and must keep its title; a single blank series or an empty entry list is
// enough.
TEST(MediaInfoFromPayload, SeasonOnlyCollectionTitleBecomesTheSharedSeries) {
  struct Case {
    mediaProbePayload payload;
    const char* title;
  };
  // Names are compared without regard to case or repeated blanks, so "der fall", "Der  Fall" and
  // "DER FALL" are one series, shown in the casing with more capitals and not simply as the first
  // entry has it. The extractor match ignores case and surrounding blanks too. A backslash in a
  // name comes out as a slash.
  const Case cases[] = {
      {collection("Staffel 1", " ardmediathekcollection ", {"der fall", "Der  Fall", "DER FALL"}), "DER FALL"},
      {collection("Season 02", "ARDMediathekCollection", {"Nord\\Süd", "nord\\süd"}), "Nord/Süd"},
      {collection("Staffel 1", "ARDMediathekCollection", {"Der Fall", "Anderer Fall"}), "Staffel 1"},
      {collection("Staffel 1", "ARDMediathekCollection", {"Der Fall", " "}), "Staffel 1"},
      {collection("Staffel 0", "ARDMediathekCollection", {"Der Fall"}), "Staffel 0"},
      {collection("Staffel 1 und 2", "ARDMediathekCollection", {"Der Fall"}), "Staffel 1 und 2"},
      {collection("Staffel 1", "ZDF", {"Der Fall"}), "Staffel 1"},
      {collection("Staffel 1", "ARDMediathekCollection", {}), "Staffel 1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mediaInfoPlaylistTitleFromPayload(c.payload), c.title) << c.payload.title;
  }

  // Outside the season rule the ordinary playlist title applies: both fields hold the same name,
  // and the better-cased one wins although playlist_title is the more specific field.
  mediaProbePayload named;
  named.playlist_title = "mein mix";
  named.title = "Mein Mix";
  EXPECT_EQ(mediaInfoPlaylistTitleFromPayload(named), "Mein Mix");
}

TEST(MediaInfoFromPayload, PlaylistTitleSkipsLinksAndPrefersDisplayCase) {
  mediaProbePayload p;
  // This link and the blank name below are passed over, which leaves "mein mix" as the payload's
  // own name.
  p.playlist_title = "https://www.youtube.com/playlist?list=PL1";
  p.playlist = "  ";
  p.title = "mein mix";
  mediaProbePayload e1;
  // The scheme in capitals must still be recognised as a link.
  e1.playlist_title = "HTTP://example.org/list";
  e1.playlist = "Mein Mix";
  mediaProbePayload e2;
  // Capitals alone do not win: this is a different name, not a better casing of "mein mix", so it
  // must not replace it.
  e2.playlist = "Ganz anders";
  p.entries = {e1, e2};
  EXPECT_EQ(playlistTitleFromPayload(p), "Mein Mix");
  // Without any name the answer is empty, not the "Direktdownload" of the record's title.
  EXPECT_EQ(playlistTitleFromPayload(mediaProbePayload{}), "");
}

}  // namespace
}  // namespace kavrin
