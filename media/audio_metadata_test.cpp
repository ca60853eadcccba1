/*
 * Checks how a title, an artist and a base name come out of probe payloads, and how the
 * compatibility filter and a job's request change them. Payloads are filled in memory by
 * payloadOf, so no tool has to run. The table test drives buildAudioDownloadMetadata as a whole;
 * the tests after it vary the name options, apply the filter and hand in a request that already
 * holds analysis results. The last two pin the helper rules one by one and the order in which
 * payload and request supply the plain name values.
 */
#include "media/audio_metadata.h"

#include <gtest/gtest.h>

#include <string>

namespace kavrin {
namespace {

// Members left out of a designated initializer stay empty, so a case spells out just the fields it
// depends on. Designators must follow the declaration order here, so a new member's position
// matters to the initializers below.
struct Fields {
  std::string title, fulltitle, track, altTitle, artist, creator, uploader, channel, album, playlist, playlistTitle;
};

mediaProbePayload payloadOf(const Fields& f) {
  mediaProbePayload p;
  p.title = f.title;
  p.fulltitle = f.fulltitle;
  p.track = f.track;
  p.alt_title = f.altTitle;
  p.artist = f.artist;
  p.creator = f.creator;
  p.uploader = f.uploader;
  p.channel = f.channel;
  p.album = f.album;
  p.playlist = f.playlist;
  p.playlist_title = f.playlistTitle;
  return p;
}

// The rows also fix precedence: an artist split from the title ("Kite Harbour") wins over the
// uploader ("KiteHarbourTV"), while the uploader steps in when no split is accepted, as with "Mix
// - Brass Meridian". Title and base name are cleaned differently: "AC/DC: Live?" keeps its
// characters as a title, but its base name turns the slash into a hyphen and the colon into " -",
// and drops the question mark.
TEST(AudioDownloadMetadata, DerivesTitleArtistAndBaseName) {
  struct Case {
    const char* name;
    Fields in;
    std::string title;
    std::string artist;
    std::string baseName;
  };
  // 81 characters are already too many for a prefix to count as an artist. The text before " - "
  // then stays part of the title, the artist stays empty, and the base name has no leading
  // separator.
  const std::string longArtist(81, 'a');
  const Case cases[] = {
      {"generic split of a video title",
       {.title = "Kite Harbour - Paper Lanterns (Official Video)", .uploader = "KiteHarbourTV"},
       "Paper Lanterns (Official Video)",
       "Kite Harbour",
       "Kite Harbour - Paper Lanterns (Official Video)"},
      {"clean tags",
       {.title = "Paper Lanterns", .track = "Paper Lanterns", .artist = "Kite Harbour"},
       "Paper Lanterns",
       "Kite Harbour",
       "Kite Harbour - Paper Lanterns"},
      {"decorated entry title, trailing descriptor skipped",
       {.title = "Song Name - | Some Artist | Official Audio"},
       "Song Name",
       "Some Artist",
       "Some Artist - Song Name"},
      {"full-width bar",
       {.title = "Song Name — ｜ Some Artist"},
       "Song Name",
       "Some Artist",
       "Some Artist - Song Name"},
      {"bar without a dash before it is no decoration",
       {.title = "Song Name | Some Artist"},
       "Song Name | Some Artist",
       "",
       "Song Name - Some Artist"},
      {"mix is not an artist",
       {.title = "Mix - Brass Meridian", .uploader = "x"},
       "Mix - Brass Meridian",
       "x",
       "x - Mix - Brass Meridian"},
      {"quality suffix removed",
       {.title = "Slow Comet - 320k", .artist = "Brass Meridian"},
       "Slow Comet",
       "Brass Meridian",
       "Brass Meridian - Slow Comet"},
      {"stacked quality suffixes",
       {.title = "Slow Comet - 320k - best", .artist = "Brass Meridian"},
       "Slow Comet",
       "Brass Meridian",
       "Brass Meridian - Slow Comet"},
      {"playlist hint splits at a colon",
       {.title = "Brass Meridian: Slow Comet", .playlistTitle = "Mix - Brass Meridian"},
       "Slow Comet",
       "Brass Meridian",
       "Brass Meridian - Slow Comet"},
      {"descriptor phrase is no artist",
       {.title = "Official Video - Slow Comet", .uploader = "Chan"},
       "Official Video - Slow Comet",
       "Chan",
       "Chan - Official Video - Slow Comet"},
      {"nothing but an uploader", {.uploader = "Chan"}, "Unbenannt", "Chan", "Chan - Unbenannt"},
      {"channel when no uploader", {.title = "Solo", .channel = "Chan"}, "Solo", "Chan", "Chan - Solo"},
      {"over-long prefix is never an artist",
       {.title = longArtist + " - Song"},
       longArtist + " - Song",
       "",
       longArtist + " - Song"},
      {"track is a generic tail of the title",
       {.title = "Kite Harbour - Paper Lanterns", .track = "Paper Lanterns", .artist = "Kite Harbour"},
       "Paper Lanterns",
       "Kite Harbour",
       "Kite Harbour - Paper Lanterns"},
      {"track preferred when it is not part of the title",
       {.title = "Weekly upload #12", .track = "Night Drive", .artist = "Kite Harbour"},
       "Night Drive",
       "Kite Harbour",
       "Kite Harbour - Night Drive"},
      {"known artist whole word inside a longer prefix",
       {.title = "Kite Harbour feat. Ola - Paper Lanterns", .artist = "Kite Harbour"},
       "Paper Lanterns",
       "Kite Harbour feat. Ola",
       "Kite Harbour feat. Ola - Paper Lanterns"},
      {"fulltitle and creator as fallbacks",
       {.fulltitle = "  Paper\tLanterns ", .creator = "Kite Harbour"},
       "Paper Lanterns",
       "Kite Harbour",
       "Kite Harbour - Paper Lanterns"},
      {"file-name characters only cleaned in the base name",
       {.title = "AC/DC: Live?", .uploader = "Chan"},
       "AC/DC: Live?",
       "Chan",
       "Chan - AC-DC - Live"},
  };
  for (const auto& c : cases) {
    // Names the row in a failure message; because EXPECT does not stop the test, one run reports
    // the mismatches of all rows.
    SCOPED_TRACE(c.name);
    // The artist is switched on and the quality off, so the base name is artist, " - " and title,
    // or the cleaned title alone when the artist is empty.
    auto m = buildAudioDownloadMetadata(true, false, "", payloadOf(c.in));
    EXPECT_EQ(m.title, c.title);
    EXPECT_EQ(m.artist, c.artist);
    EXPECT_EQ(m.baseName, c.baseName);
  }
}

TEST(AudioDownloadMetadata, NameOptionsShapeTheBaseName) {
  auto comet = payloadOf({.title = "Slow Comet - 320k", .artist = "Brass Meridian"});
  // The "320k" in the title is stripped before the requested quality is appended, so the name ends
  // in "192K" alone and not in both.
  EXPECT_EQ(buildAudioDownloadMetadata(true, true, "192", comet).baseName, "Brass Meridian - Slow Comet - 192K");
  // "best" names no concrete quality and adds no suffix, unlike "flac" below, which is appended in
  // upper case.
  EXPECT_EQ(buildAudioDownloadMetadata(false, true, "best", comet).baseName, "Slow Comet");
  EXPECT_EQ(buildAudioDownloadMetadata(false, true, "flac", comet).baseName, "Slow Comet - FLAC");

  auto onlyUploader = payloadOf({.uploader = "Chan"});
  // With the artist switched off, the placeholder title stands alone in the base name, although
  // "Chan" is known.
  EXPECT_EQ(buildAudioDownloadMetadata(false, false, "", onlyUploader).baseName, "Unbenannt");
  // The analysis (no name options) still reports the artist.
  EXPECT_EQ(buildAudioDownloadMetadata(false, false, "", onlyUploader).artist, "Chan");
}

TEST(AudioDownloadMetadata, CompatibilityFilter) {
  auto emoji = buildAudioDownloadMetadata(true, false, "", payloadOf({.title = "🎵🎶"}));
  EXPECT_EQ(emoji.title, "🎵🎶");
  // Removing the emoji leaves nothing of the title, so the placeholder takes over. The artist has
  // no placeholder and stays empty, which also keeps a separator out of the base name.
  auto filtered = applyAudioCompatibilityFilter(emoji);
  EXPECT_EQ(filtered.title, "Unbenannt");
  EXPECT_EQ(filtered.artist, "");
  EXPECT_EQ(filtered.baseName, "Unbenannt");

  // Typographic quotes become apostrophes and the space before a removed emoji goes too, while the
  // umlaut in "Ünal" survives. The base name has to match the filtered title and artist.
  auto quoted = applyAudioCompatibilityFilter(
      buildAudioDownloadMetadata(true, false, "", payloadOf({.title = "„Zitat“ Teil 🎵", .artist = "Ünal 🎤"})));
  EXPECT_EQ(quoted.title, "'Zitat' Teil");
  EXPECT_EQ(quoted.artist, "Ünal");
  EXPECT_EQ(quoted.baseName, "Ünal - 'Zitat' Teil");
}

// The job's audio names: what the analysis derived, when it had an artist,
// is used as it is; without one the payload is derived as before.
TEST(AudioDownloadMetadata, AJobKeepsTheAnalysisTitleAndArtist) {
  // The playlist title equals the text before the colon, so deriving from this payload would split
  // there. That makes it visible whether the resolved pair was really used as it is.
  const std::string shown = "Plan B Reportage: Vegan ist der Plan (19.08.2013)";
  mediaProbePayload payload = payloadOf({.title = shown, .playlistTitle = "Plan B Reportage"});
  DownloadRequest request;
  request.resolvedAudioTitle = shown;
  request.resolvedAudioArtist = "1LIVE";
  for (bool compatibility : {false, true}) {
    SCOPED_TRACE(compatibility);
    const auto m = jobAudioDownloadMetadata(true, false, "", compatibility, request, payload);
    EXPECT_EQ(m.artist, "1LIVE");
    // Compares the 16 characters before the colon, and below 24 with "1LIVE - " in front, because
    // the filter and the file name cleaning may rewrite the colon itself.
    EXPECT_EQ(m.title.substr(0, 16), "Plan B Reportage");
    EXPECT_EQ(m.baseName.substr(0, 24), "1LIVE - Plan B Reportage");
  }
  // Without an artist from the analysis the title is split as always.
  request.resolvedAudioArtist.clear();
  // The resolved title alone is not enough: with the artist cleared, the payload is derived again
  // and the playlist title serves as the hint for the split at the colon.
  const auto split = jobAudioDownloadMetadata(true, false, "", false, request, payload);
  EXPECT_EQ(split.artist, "Plan B Reportage");
  EXPECT_EQ(split.title, "Vegan ist der Plan (19.08.2013)");
}

TEST(AudioDownloadMetadata, HelperRules) {
  // Dashes and punctuation act as word gaps, runs of gaps shrink to one space and the ends are
  // trimmed, so differently decorated spellings compare equal.
  EXPECT_EQ(normalizeAudioCompare("  Kite—Harbour!!  (Live) "), "kite harbour live");
  EXPECT_EQ(normalizeAudioCompare("ÄRZTE"), "ärzte");
  EXPECT_EQ(cleanAudioTitleValue("– Song – Über Quelle "), "Song");
  EXPECT_EQ(cleanAudioTitleValue("Song - 1080p60"), "Song");
  EXPECT_EQ(cleanAudioTitleValue("Song - 192 kbps"), "Song");
  EXPECT_EQ(cleanAudioTitleValue("Song 320k"), "Song 320k");  // no dash, no suffix

  EXPECT_TRUE(audioArtistPrefixMatchesKnown("The Band feat. X", "the band"));
  // The match works both ways: the known artist may also be the longer text. It needs whole words,
  // so "Bandit" does not match "Band".
  EXPECT_TRUE(audioArtistPrefixMatchesKnown("Band", "Band & Friends"));
  EXPECT_FALSE(audioArtistPrefixMatchesKnown("Bandit", "Band"));
  // Both sides normalise to the empty text, and two empty texts must not count as a match.
  EXPECT_FALSE(audioArtistPrefixMatchesKnown("!!!", "!!!"));

  EXPECT_TRUE(audioTrackLooksLikeGenericTail("Paper Lanterns", "Kite Harbour - Paper Lanterns"));
  // A track equal to the whole title, letter case aside, is not a tail, since nothing stands
  // before it.
  EXPECT_FALSE(audioTrackLooksLikeGenericTail("Paper Lanterns", "paper lanterns"));

  for (const char* bad : {"Mix", "My Mix", "mix tape", "Best Playlist 2024", "Lyrics", "  "}) {
    EXPECT_FALSE(audioGenericArtistPrefixLooksPlausible(bad)) << bad;
  }
  // "mix" is refused as a word of its own; inside "Remix" it does no harm.
  EXPECT_TRUE(audioGenericArtistPrefixLooksPlausible("Remix Kings"));

  EXPECT_EQ(stripGenericPlaylistPrefix("Mix - Some Band"), "Some Band");
  EXPECT_EQ(stripGenericPlaylistPrefix("Playlist — Some Band - 320k"), "Some Band");
  EXPECT_EQ(stripGenericPlaylistPrefix("Best of - Some Band"), "Best of - Some Band");
  // A blank playlist title counts as missing, so the search moves on through playlist to album.
  EXPECT_EQ(audioArtistHintFromPlaylist(" ", "", "Album"), "Album");
  EXPECT_EQ(audioArtistHintFromPlaylist("", "", ""), "");

  auto s = splitLeadingAudioArtistTitle("-Band - Song", "Band");
  EXPECT_TRUE(s.split);
  EXPECT_EQ(s.artist, "Band");
  EXPECT_EQ(s.title, "Song");
  // Without any text after the dash there is no title to return, so no split is reported.
  EXPECT_FALSE(splitLeadingAudioArtistTitle("Band - ", "Band").split);
  EXPECT_EQ(stripLeadingAudioArtist(" Other - Song ", "Band"), "Other - Song");

  // Bars separate the parts; empty parts and descriptor phrases such as "Lyrics" are passed over
  // until a part that can be an artist remains.
  EXPECT_EQ(audioArtistFromDescriptorSuffix("|| Lyrics | Some Artist ||| Official Video |"), "Some Artist");
  EXPECT_EQ(audioArtistFromDescriptorSuffix("Lyric Video"), "");
}

TEST(DownloadFilenameValues, PayloadFirstThenRequest) {
  DownloadRequest request;
  request.title = " Request Title ";
  request.artist = "Request Artist";
  request.playlistTitle = "  ";
  // Fills just the second-choice fields (fulltitle, creator, playlist), so the checks below prove
  // the fallbacks inside the payload as well as its precedence over the request.
  mediaProbePayload p = payloadOf({.fulltitle = "Full\nTitle", .creator = "Creator", .playlist = "Liste: Teil 1"});

  auto withPayload = resolveDownloadFilenameValues(true, request, p);
  EXPECT_EQ(withPayload.title, "Full Title");
  EXPECT_EQ(withPayload.artist, "Creator");
  EXPECT_EQ(withPayload.playlistTitle, "Liste: Teil 1");

  // Without a payload p is ignored, even though it is passed: the blank playlist title of the
  // request gives an empty value, not "Liste: Teil 1".
  auto withoutPayload = resolveDownloadFilenameValues(false, request, p);
  EXPECT_EQ(withoutPayload.title, "Request Title");
  EXPECT_EQ(withoutPayload.artist, "Request Artist");
  EXPECT_EQ(withoutPayload.playlistTitle, "");

  auto untitled = resolveDownloadFilenameValues(false, DownloadRequest{}, p);
  EXPECT_EQ(untitled.title, "Unbenannt");

  auto video = buildVideoDownloadMetadata(true, request, p);
  EXPECT_EQ(video.title, "Full Title");
  EXPECT_EQ(video.playlistTitle, "Liste - Teil 1");

  EXPECT_EQ(downloadPlaylistMetadataTitle(true, false, request, p), "Liste: Teil 1");
  EXPECT_EQ(downloadPlaylistMetadataTitle(true, true, request, p), "Liste - Teil 1");
  // A blank playlist title stays empty with the filter on; the "Playlist" placeholder below
  // appears when there was text and the filter removed all of it.
  EXPECT_EQ(downloadPlaylistMetadataTitle(false, true, request, p), "");
  request.playlistTitle = " 🎵 ";
  EXPECT_EQ(downloadPlaylistMetadataTitle(false, false, request, p), "🎵");
  EXPECT_EQ(downloadPlaylistMetadataTitle(false, true, request, p), "Playlist");
}

}  // namespace
}  // namespace kavrin
