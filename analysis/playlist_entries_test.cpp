/*
 * These tests check how a probe payload becomes listed playlist entries. Payloads come from
 * fixture files, from JSON text decoded on the spot, or from structs filled by hand, and mostly go
 * through buildPlaylistEntries. The smaller helpers for episode fields, own media links and source
 * texts are also called directly, where an edge case is easier to state. Many cases change one
 * copy of a payload at a time, so a failure points at one rule. Positions and counts are checked
 * against the source list, not against the shortened result.
 */
#include "analysis/playlist_entries.h"

#include <gtest/gtest.h>

#include "media/analysis_payload.h"

#include "media/audio_metadata.h"
#include "testing/payload_fixtures.h"

namespace kavrin {
namespace {

// Walks a flat playlist from fixture to entries and pins the numbering around a dropped repeat,
// where list position and vector index drift apart.
TEST(PlaylistEntries, FlatVideoPlatformPlaylist) {
  auto payload = loadPayloadFixture("youtube_flat_playlist.json");
  auto entries = buildPlaylistEntries(payload);
  // Eight listed, the repeated video shown once.
  ASSERT_EQ(entries.size(), 7u);
  EXPECT_EQ(entries[0].Webpage, "https://www.youtube.com/watch?v=vid00000001");
  EXPECT_EQ(entries[0].Title, "Brass Meridian - Slow Comet 1");
  EXPECT_EQ(entries[0].Source, "youtube.com");
  EXPECT_EQ(entries[0].Duration, 181);
  EXPECT_EQ(entries[0].BestVideo, "best");
  EXPECT_FALSE(entries[0].EpisodeNumbering);
  // The expected audio names are computed from the same raw entry instead of being written out, so
  // the list and the download naming must agree even when the naming rules change.
  const auto audio = buildAudioDownloadMetadata(false, false, "", payload.entries[0]);
  EXPECT_EQ(entries[0].AudioFilenameTitle, audio.title);
  EXPECT_EQ(entries[0].AudioFilenameArtist, audio.artist);

  // After the dropped repeat (position 6) the next entry keeps position 7.
  EXPECT_EQ(entries[5].Webpage, "https://www.youtube.com/watch?v=relPath0001");
  // The vector index is 5 but the position is 7: five entries stand before the repeat at position
  // 6, and dropping it must not renumber what follows.
  EXPECT_EQ(entries[5].PlaylistIndex, 7);
  EXPECT_EQ(entries[6].Webpage, "https://www.youtube.com/watch?v=bareIdOnly1");
  // The count stays at the 8 listed entries although 7 are returned, because a repeat still
  // belongs to the playlist's own count.
  for (const auto& e : entries) EXPECT_EQ(e.PlaylistCount, 8);
}

// Covers the order in which an entry's link is chosen when several videos name one page: its own
// link, then the link its formats share, then the page itself.
TEST(PlaylistEntries, VideosSharingOnePageEachKeepTheirOwnMediaLink) {
  // Three HTML5 videos on one page: every entry's page link is the page.
  auto payload = loadPayloadFixture("generic_three_video_page.json");
  auto entries = buildPlaylistEntries(payload);
  ASSERT_EQ(entries.size(), 3u);
  // The expected links are in list order, and both the unchanged payload and the one reduced to
  // formats are held against them.
  const char* media[] = {"http://127.0.0.1:18731/clip.mp4", "http://127.0.0.1:18731/clip2.mp4",
                         "http://127.0.0.1:18731/clip3.mp4"};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].Title, "Drei Videos (" + std::to_string(i + 1) + ")");
    EXPECT_EQ(entries[i].Webpage, media[i]) << "each job must download its own video";
    EXPECT_EQ(entries[i].Source, "127.0.0.1");
    EXPECT_EQ(entries[i].PlaylistIndex, static_cast<std::int64_t>(i + 1));
  }

  // Without a link of its own, the format's link serves.
  auto formatsOnly = payload;
  // Clearing the link on a copy leaves the formats as the remaining source of a media link; the
  // result must be the same three links.
  for (auto& entry : formatsOnly.entries) entry.url.clear();
  entries = buildPlaylistEntries(formatsOnly);
  ASSERT_EQ(entries.size(), 3u);
  for (std::size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i].Webpage, media[i]);

  // The same video listed twice under the page is still one entry, whether
  // it is known by its id or, without one, by its own link.
  auto twice = payload;
  // The list grows from three to six: the first video again with its id, and the second twice
  // without one. The copies without an id still carry the second video's link, so they fold into
  // it and three entries remain.
  twice.entries.push_back(twice.entries[0]);
  auto idless = payload.entries[1];
  idless.id.clear();
  twice.entries.push_back(idless);
  twice.entries.push_back(idless);
  EXPECT_EQ(buildPlaylistEntries(twice).size(), 3u);

  // When no entry has a link of its own, the page is kept once.
  auto pageOnly = payload;
  // With both link and formats gone, all three entries fall back to the same page link. The first
  // one claims it and the other two count as repeats, which is why the surviving title is the one
  // numbered 1.
  for (auto& entry : pageOnly.entries) {
    entry.url.clear();
    entry.formats.clear();
  }
  entries = buildPlaylistEntries(pageOnly);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Webpage, "http://127.0.0.1:18731/three.html");
  EXPECT_EQ(entries[0].Title, "Drei Videos (1)");
}

// yt-dlp's shape of an XSPF list: every track carries the list's address as
// its page and the list's id as its own; only the media link tells them apart.
TEST(PlaylistEntries, TracksOfAListThatShareItsAddressAreEachTheirOwnEntry) {
  // The document is assembled as text so that the decoder takes part in the test as well as the
  // list building.
  std::string json = R"({"_type":"playlist","id":"list","webpage_url":"http://127.0.0.1:8080/list.xspf",)"
                     R"("original_url":"http://127.0.0.1:8080/list.xspf","extractor":"generic","playlist_count":3,)"
                     R"("title":null,"entries":[)";
  const char* titles[] = {"Erster", "Zweiter", "Dritter"};
  for (int i = 1; i <= 3; ++i) {
    const std::string media = "http://127.0.0.1:8080/a.mp3?n=" + std::to_string(i);
    // The separator goes in front of the second and third track, which keeps the array free of a
    // trailing comma. Every track gets the id "list", so comparing ids alone would fold the three
    // into one.
    json += std::string(i > 1 ? "," : "") + R"({"id":"list","title":")" + titles[i - 1] +
            R"(","playlist":"list","playlist_title":null,"webpage_url":"http://127.0.0.1:8080/list.xspf",)"
            R"("extractor":"generic","playlist_index":)" +
            std::to_string(i) + R"(,"url":")" + media +
            R"(","ext":"mp3","protocol":"http","acodec":"mp3",)"
            R"("formats":[{"format_id":"0","url":")" +
            media + R"(","ext":"mp3","protocol":"http","acodec":"mp3"}]})";
  }
  json += "]}";
  auto payload = decodeMediaProbePayloadText(json);
  // Must be an ASSERT: the next statement dereferences the payload, so the test has to stop here
  // when decoding fails.
  ASSERT_TRUE(payload);
  const auto entries = buildPlaylistEntries(*payload);
  ASSERT_EQ(entries.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(entries[i].Title, titles[i]);
    EXPECT_EQ(entries[i].Webpage, "http://127.0.0.1:8080/a.mp3?n=" + std::to_string(i + 1));
    EXPECT_EQ(entries[i].PlaylistIndex, static_cast<std::int64_t>(i + 1));
  }
}

// Table test for entryOwnMediaLink, which has to tell a real media link from the page link, from a
// bare id and from links that are not web links.
TEST(PlaylistEntries, OwnMediaLinks) {
  auto entry = [](std::string url, std::vector<std::string> formatURLs) {
    mediaProbePayload e;
    e.url = std::move(url);
    // Just the format's link is set; the other members keep their defaults, so the result cannot
    // depend on codecs or extensions.
    for (auto& f : formatURLs) e.formats.push_back(formatEntry{.url = std::move(f)});
    return e;
  };
  const std::string page = "https://example.org/page.html";
  struct Case {
    mediaProbePayload entry;
    std::string want;
  };
  // Blanks around a link are trimmed, and an upper-case scheme is accepted and kept as written. A
  // link equal to the page is passed over in favour of the formats. Two formats with the same link
  // give that link, while two different ones give nothing, since neither stands for the whole
  // video.
  const Case cases[] = {
      {entry(" https://cdn.example.org/a.mp4 ", {}), "https://cdn.example.org/a.mp4"},
      {entry("HTTP://cdn.example.org/a.mp4", {}), "HTTP://cdn.example.org/a.mp4"},
      {entry(page, {"https://cdn.example.org/b.mp4"}), "https://cdn.example.org/b.mp4"},
      {entry("", {"https://cdn.example.org/b.mp4", "https://cdn.example.org/b.mp4"}), "https://cdn.example.org/b.mp4"},
      {entry("", {"https://cdn.example.org/720.m3u8", "https://cdn.example.org/360.m3u8"}), ""},  // no one format
      {entry("three-1", {}), ""},                                                                 // not a link
      {entry("ftp://cdn.example.org/a.mp4", {"-a/x"}), ""},
      {entry(page, {}), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(entryOwnMediaLink(c.entry, page), c.want) << c.entry.url;
}

// Checks that season and episode numbers are read from the texts of a known broadcaster while the
// texts themselves are handed on for display.
TEST(PlaylistEntries, BroadcasterEpisodeNumbers) {
  auto payload = loadPayloadFixture("ard_collection.json");
  auto entries = buildPlaylistEntries(payload);
  ASSERT_EQ(entries.size(), 5u);
  // A number of 0 means that none was found; the two texts are what the entry shows, whether or
  // not a number was read from them.
  struct Want {
    std::int64_t season;
    std::int64_t episode;
    const char* seasonText;
    const char* episodeText;
  };
  // Season 2 holds in every row, even where the season text is an identifier. In the last row the
  // identifier names episode 9, yet the episode number stays 0: an identifier in the season text
  // supplies the season and not the episode.
  const Want want[] = {
      {2, 1, "2", "Folge 1: Sturmflut"},          // "Folge 1" in the title
      {2, 3, "2", "Der Leuchtturm (3/10)"},       // 3 of 10
      {2, 0, "2", "Das Wrack (10/3)"},            // 10 of 3 is no episode
      {2, 5, "2", "S02E05"},                      // identifier in the episode
      {2, 0, "S02E09", "Finale"},                 // identifier in the season
  };
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(entries[i].EpisodeNumbering);
    EXPECT_EQ(entries[i].SeasonNumber, want[i].season);
    EXPECT_EQ(entries[i].EpisodeNumber, want[i].episode);
    EXPECT_EQ(entries[i].Season, want[i].seasonText);
    EXPECT_EQ(entries[i].Episode, want[i].episodeText);
    EXPECT_EQ(entries[i].Series, "Die Küstenwache");
    // Five entries are built but the count is 10, so it is not derived from the size of the
    // result.
    EXPECT_EQ(entries[i].PlaylistCount, 10);
    EXPECT_EQ(entries[i].Source, "ardmediathek.de");
    EXPECT_EQ(entries[i].BestVideo, "720p");
    EXPECT_EQ(entries[i].Duration, 2640);
  }
}

// Calls the episode helper directly to show which values come from the parent, which from the
// entry's own title and which from the position passed in.
TEST(PlaylistEntries, EpisodeFieldsFromTheParent) {
  mediaProbePayload parent;
  parent.webpage_url = "https://www.zdf.de/serien/x";
  parent.series = "  Der  Alte ";
  parent.season_number = 4;
  parent.playlist_count = 12;
  parent.playlist_title = "Der Alte - Staffel 4";
  mediaProbePayload entry;
  entry.title = "Folge 07 - Tod am See";
  // The entry has no index, so the position 3 is used, and the count of 0 gives way to the
  // parent's 12. The season number 4 also supplies the season text, and "Folge 07" yields 7
  // without its leading zero.
  auto fields = playlistEntryEpisodeMetadata(&parent, 3, 0, entry);
  EXPECT_EQ(fields.Series, "Der Alte");
  EXPECT_EQ(fields.SeasonNumber, 4);
  EXPECT_EQ(fields.Season, "4");
  EXPECT_EQ(fields.EpisodeNumber, 7);
  EXPECT_EQ(fields.Episode, "Folge 07 - Tod am See");
  EXPECT_EQ(fields.PlaylistIndex, 3);
  EXPECT_EQ(fields.PlaylistCount, 12);

  // A video-platform entry keeps its numbers exactly as the tool gave them.
  mediaProbePayload yt;
  yt.url = "https://www.youtube.com/watch?v=x";
  yt.title = "Staffel 2 Folge 7";
  // The payload's own index 9 wins over the position 1 passed below.
  yt.playlist_index = 9;
  auto plain = playlistEntryEpisodeMetadata(nullptr, 1, 1, yt);
  EXPECT_FALSE(plain.EpisodeNumbering);
  EXPECT_EQ(plain.SeasonNumber, 0);
  EXPECT_EQ(plain.EpisodeNumber, 0);
  EXPECT_EQ(plain.Episode, "");
  EXPECT_EQ(plain.PlaylistIndex, 9);

  // Numbers too long to convert count as none.
  mediaProbePayload huge;
  huge.webpage_url = "https://www.ardmediathek.de/x";
  // The digits exceed what a 64-bit integer holds. The result has to be 0, not a wrapped or
  // clamped number.
  huge.title = "Folge 99999999999999999999999";
  EXPECT_EQ(playlistEntryEpisodeMetadata(nullptr, 1, 1, huge).EpisodeNumber, 0);
}

TEST(PlaylistEntries, FieldsOfOneEntry) {
  mediaProbePayload payload;
  // The resize has to come before the reference is taken, because growing the vector later would
  // leave it dangling.
  payload.entries.resize(3);
  auto& first = payload.entries[0];
  first.webpage_url = "https://www.arte.tv/de/videos/1/";
  // A title of blanks counts as missing, so the page link is shown in its place.
  first.title = "   ";
  first.creator = " Arte  Redaktion ";
  first.thumbnail = " https://img.example/t.jpg ";
  first.upload_date = " 20251124 ";
  // A finite number far beyond any video length; it must come out as 0, the value for an unknown
  // duration.
  first.duration = 1e300;
  first.EntryError = sourceErrorForCode(first.webpage_url, kErrGeoBlocked, "");
  payload.entries[1].title = "kein Link";  // dropped: no page link
  first.timestamp = 1700000000;  // the upload date named beside it wins
  payload.entries[2].webpage_url = "https://cdn.example.net/video.mp4";
  payload.entries[2].timestamp = 1700000000.5;  // a feed's pubDate, 2023-11-14 22:13 UTC

  auto entries = buildPlaylistEntries(payload);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].Title, "https://www.arte.tv/de/videos/1/");
  EXPECT_EQ(entries[0].Artist, "Arte Redaktion");
  EXPECT_EQ(entries[0].Thumbnail, "https://img.example/t.jpg");
  EXPECT_EQ(entries[0].UploadDate, "20251124");
  EXPECT_EQ(entries[0].Duration, 0);  // a duration no video has is unknown
  ASSERT_TRUE(entries[0].SourceError.has_value());
  EXPECT_EQ(entries[0].SourceError->Code, kErrGeoBlocked);
  EXPECT_EQ(entries[0].Source, "arte.tv");
  EXPECT_EQ(entries[1].Source, "cdn.example.net");
  // The middle entry was dropped, so the second result still carries its original position 3.
  EXPECT_EQ(entries[1].PlaylistIndex, 3);
  EXPECT_EQ(entries[1].UploadDate, "20231114");
  EXPECT_TRUE(buildPlaylistEntries(mediaProbePayload{}).empty());
}

// Checks both ways to a source text: from a bare link, and from a payload whose fields are tried
// in turn.
TEST(PlaylistEntries, SourceTexts) {
  const std::pair<const char*, const char*> fallbacks[] = {
      {" https://www.example.org/path/x ", "example.org"},
      {"http://example.org", "example.org"},
      {"HTTPS://WWW.Example.org/x", "Example.org"},
      {"", "Direktdownload"},
      {"https://", "Direktdownload"},
  };
  for (auto [link, source] : fallbacks) EXPECT_EQ(fallbackSourceFromURL(link), source) << link;

  mediaProbePayload byDomain;
  byDomain.webpage_url_domain = "  vimeo.com ";
  EXPECT_EQ(probeSource(byDomain), "vimeo.com");
  mediaProbePayload byExtractor;
  byExtractor.extractor_key = "Generic";
  EXPECT_EQ(probeSource(byExtractor), "Generic");
  EXPECT_EQ(probeSource(mediaProbePayload{}), "");
  EXPECT_EQ(probeSource(loadPayloadFixture("orf_multi_video.json")), "on.orf.at");
}

}  // namespace
}  // namespace kavrin
