/*
 * Exercises the payload and link checks with fixture documents and with small payloads built in
 * place. Tests that start from a fixture copy it and change only the fields that should flip the
 * answer, so the copy and the original show which field decides. Link rules are tables of a link
 * and its expected result, with the link printed when a row fails.
 */
#include "media/payload_checks.h"

#include <gtest/gtest.h>

#include "testing/payload_fixtures.h"

namespace kavrin {
namespace {

TEST(PayloadChecks, PlaylistAndORFMultiVideo) {
  auto orf = loadPayloadFixture("orf_multi_video.json");
  EXPECT_TRUE(payloadIsORFONMultiVideo(orf));
  EXPECT_FALSE(payloadLooksLikePlaylist(orf));  // three parts, still one video

  auto orfByExtractor = orf;
  // Both links are replaced, so only the extractor fields can still identify the video.
  orfByExtractor.webpage_url = orfByExtractor.original_url = "https://example.org/x";
  EXPECT_TRUE(payloadIsORFONMultiVideo(orfByExtractor));

  auto asPlaylist = orf;
  // With another type the ORF check no longer applies, although links and extractor are unchanged,
  // and the payload becomes an ordinary playlist.
  asPlaylist.type = "playlist";
  asPlaylist.playlist_count = 2;
  EXPECT_FALSE(payloadIsORFONMultiVideo(asPlaylist));
  EXPECT_TRUE(payloadLooksLikePlaylist(asPlaylist));

  EXPECT_TRUE(payloadLooksLikePlaylist(loadPayloadFixture("generic_three_video_page.json")));
  EXPECT_FALSE(payloadLooksLikePlaylist(loadPayloadFixture("youtube_video.json")));
  mediaProbePayload announced;
  // An announced count is enough; no entry has to be listed yet.
  announced.playlist_count = 2;
  EXPECT_TRUE(payloadLooksLikePlaylist(announced));
}

// Blanks around the link and the case of the host are forgiven. Scheme, port and user are not, and
// neither is a path with a non-numeric id or a second segment behind the title.
TEST(PayloadChecks, ORFVideoLinks) {
  const std::pair<const char*, bool> cases[] = {
      {"https://on.orf.at/video/14297384/zib-1-vom-01122025", true},
      {" https://ON.ORF.AT/video/14297384/ ", true},
      {"https://on.orf.at/video/14297384", true},
      {"http://on.orf.at/video/14297384", false},
      {"https://on.orf.at:443/video/14297384", false},
      {"https://user@on.orf.at/video/14297384", false},
      {"https://tvthek.orf.at/video/14297384", false},
      {"https://on.orf.at/video/abc", false},
      {"https://on.orf.at/video/1/-bad", false},
      {"https://on.orf.at/video/1/a/b", false},
  };
  for (auto [link, ok] : cases) EXPECT_EQ(isORFONVideoURL(link), ok) << link;
}

TEST(PayloadChecks, Live) {
  struct Case {
    bool isLive;
    const char* status;
    bool live;
  };
  // The status is trimmed and compared without regard to case. A finished stream, "was_live", has
  // to stay downloadable.
  const Case cases[] = {{true, "", true},           {false, " IS_UPCOMING ", true}, {false, "post_live", true},
                        {false, "was_live", false}, {false, "not_live", false},     {false, "", false}};
  for (const auto& c : cases) {
    mediaProbePayload p;
    p.is_live = c.isLive;
    p.live_status = c.status;
    EXPECT_EQ(payloadIndicatesUnsupportedLive(p), c.live) << c.status;
  }
  mediaProbePayload outer;
  // The live item sits two levels down, so a check that looked only at direct entries would miss
  // it. The outer payload itself is not live, which separates the two functions.
  outer.entries.resize(1);
  outer.entries[0].entries.resize(1);
  outer.entries[0].entries[0].live_status = "is_live";
  EXPECT_FALSE(payloadIndicatesUnsupportedLive(outer));
  EXPECT_TRUE(payloadContainsUnsupportedLive(outer));
}

TEST(PayloadChecks, VideoPlatformLinks) {
  const std::pair<const char*, bool> cases[] = {
      {"https://www.youtube.com/watch?v=x", true},
      {"https://music.youtube.com/x", true},
      {"https://YOUTUBE.COM./x", true},
      {"https://www.youtube-nocookie.com/embed/x", true},
      {"https://youtu.be/x", true},
      {"https://www.youtu.be/x", false},  // only the short-link domain itself
      {"https://notyoutube.com/x", false},
      {"ftp://youtube.com/x", true},      // the scheme is not looked at
      {"youtube.com/watch", false},       // no host without "//"
      {"", false},
  };
  for (auto [link, ok] : cases) EXPECT_EQ(isYouTubeLikeURL(link), ok) << link;
}

TEST(PayloadChecks, RawTitleUnavailableAndProtected) {
  const std::string link = "https://www.youtube.com/watch?v=dQw4w9WgXcQ";
  // A payload that holds nothing but the link as its title meets all four conditions at once,
  // since such a title counts as none.
  mediaProbePayload bare;
  bare.title = link;
  EXPECT_TRUE(payloadTitleLooksLikeRawURL(link, bare));
  EXPECT_TRUE(payloadLooksUnavailableForURL(link, bare));
  EXPECT_TRUE(payloadLooksLikeProtectedCatalogContent(link, bare));
  EXPECT_TRUE(payloadNeedsYouTubeDRMProbe(link, bare));

  mediaProbePayload titled;
  titled.title = "Ein Titel";
  EXPECT_FALSE(payloadTitleLooksLikeRawURL(link, titled));
  // The real title alone is enough to make the item count as available, although there are no
  // formats and no links.
  EXPECT_FALSE(payloadLooksUnavailableForURL(link, titled));
  // The title is a link, but not the analysed one, and upper case in the scheme does not hide it.
  titled.title = "HTTPS://elsewhere";
  EXPECT_TRUE(payloadTitleLooksLikeRawURL(link, titled));

  auto video = loadPayloadFixture("youtube_video.json");
  EXPECT_FALSE(payloadLooksLikeProtectedCatalogContent(link, video));
  EXPECT_FALSE(payloadNeedsYouTubeDRMProbe(link, video));
  auto storyboardsOnly = video;
  // Keeps just the first format of the fixture, which is not downloadable. Title and duration stay
  // as they were.
  storyboardsOnly.formats.resize(1);
  EXPECT_TRUE(payloadNeedsYouTubeDRMProbe(link, storyboardsOnly));
  // A titled item with a duration but nothing downloadable is no catalogue
  // shell, yet it still needs the format listing.
  EXPECT_FALSE(payloadLooksLikeProtectedCatalogContent(link, storyboardsOnly));
  // Off the platform, nothing asks for the listing.
  EXPECT_FALSE(payloadNeedsYouTubeDRMProbe("https://www.zdf.de/x", storyboardsOnly));

  // The link passed below is empty, so the extractor name alone ties this payload to the platform.
  // It has a real title, no duration and one storyboard format; the absence of both page links is
  // what makes the answer true. Had there been a page link, that one format would have turned it
  // to false.
  auto noLinks = titled;
  noLinks.title = "Geschützter Film";
  noLinks.extractor = "youtube";
  noLinks.formats.resize(1);
  noLinks.formats[0].format_note = "storyboard";
  EXPECT_TRUE(payloadLooksLikeProtectedCatalogContent("", noLinks));
  // A single entry is enough to make it a list, whatever else the payload looks like.
  noLinks.entries.resize(1);
  EXPECT_FALSE(payloadLooksLikeProtectedCatalogContent("", noLinks));
}

TEST(PayloadChecks, PlayablePageLinks) {
  // The two parents differ in whether their extractor names the platform. That hint decides if a
  // relative path or a bare id can become a link, as the first two rows show with the same path.
  mediaProbePayload tab;
  tab.extractor = "youtube:tab";
  mediaProbePayload plain;
  plain.extractor = "generic";

  // The texts are the entry's fields in the order in which they are tried: page link, original
  // link, raw url, then id. The ieKey gives the entry a platform hint of its own when the parent
  // has none.
  struct Case {
    const char* name;
    const mediaProbePayload* parent;
    std::string webpage, original, url, id, ieKey;
    const char* link;
  };
  const std::vector<Case> cases = {
      {"relative watch path under the tab", &tab, "", "", "/watch?v=relPath0001", "", "",
       "https://www.youtube.com/watch?v=relPath0001"},
      {"relative path without any hint", &plain, "", "", "/watch?v=relPath0001", "", "", ""},
      {"bare id with the hint", &plain, "", "", "", "bareIdOnly1", "Youtube",
       "https://www.youtube.com/watch?v=bareIdOnly1"},
      {"watch path without a slash", &tab, "", "", "", "watch?v=abc", "", "https://www.youtube.com/watch?v=abc"},
      {"absolute link first", &tab, " https://a.example/x ", "https://b.example/y", "", "", "", "https://a.example/x"},
      {"original link when the page link is relative", &plain, "/x", "HTTP://b.example/y", "", "", "",
       "HTTP://b.example/y"},
      {"nothing at all", nullptr, "", "", "", "", "", ""},
  };
  for (const auto& c : cases) {
    mediaProbePayload e;
    e.webpage_url = c.webpage;
    e.original_url = c.original;
    e.url = c.url;
    e.id = c.id;
    e.ie_key = c.ieKey;
    EXPECT_EQ(derivePlayableWebpage(c.parent, e), c.link) << c.name;
  }

  mediaProbePayload list;
  // The first entry is empty and the second has a blank title, so neither is playable and the
  // third is found.
  list.entries.resize(3);
  list.entries[1].title = "  ";
  list.entries[2].title = "Zweiter";
  // Compares addresses: the function returns the entry inside the list, not a copy.
  EXPECT_EQ(firstPlayableEntry(list), &list.entries[2]);
  // Leaves just the empty first entry, so the list is not empty and there is still nothing to
  // play.
  list.entries.resize(1);
  EXPECT_EQ(firstPlayableEntry(list), nullptr);
}

TEST(PayloadChecks, KnownBroadcasters) {
  mediaProbePayload ardParent;
  ardParent.webpage_url = "https://www.ardmediathek.de/serie/x";
  mediaProbePayload generic;
  generic.webpage_url = "https://example.org/x";
  // Has nothing but the raw url, so the provider has to be recognized from that field.
  mediaProbePayload youtube;
  youtube.url = "https://www.youtube.com/watch?v=x";
  mediaProbePayload orfTvthek;
  orfTvthek.extractor_key = " ORFTVthek:Series ";
  mediaProbePayload servus;
  servus.ie_key = "ServusTV";

  EXPECT_TRUE(isKnownMediathekPayload(nullptr, loadPayloadFixture("ard_episode.json")));
  EXPECT_TRUE(isKnownMediathekPayload(nullptr, loadPayloadFixture("zdf_video.json")));
  EXPECT_TRUE(isKnownMediathekPayload(nullptr, loadPayloadFixture("arte_video.json")));
  // An empty entry takes over the provider of its parent, while in the next line the entry's own
  // link to the platform prevails over the same parent.
  EXPECT_TRUE(isKnownMediathekPayload(&ardParent, mediaProbePayload{}));
  EXPECT_FALSE(isKnownMediathekPayload(&ardParent, youtube));
  EXPECT_FALSE(isKnownMediathekPayload(nullptr, generic));
  // Covers blanks, mixed case and a suffix behind the colon in an extractor name.
  EXPECT_TRUE(isKnownMediathekPayload(nullptr, orfTvthek));
  // Neither link nor host of the entry names a broadcaster here; the parent's ie_key does.
  EXPECT_TRUE(isKnownMediathekPayload(&servus, generic));
}

// The flag says whether the link is refused. Ids are checked for form only, 11 characters of the
// allowed set, so the ten-character one and the one with "!" fail. Pages without a video id, such
// as a channel or a playlist, pass, because they may still be analysed.
TEST(PayloadChecks, DirectLinkInput) {
  const std::string refusal(kInvalidLinkMessage);
  const std::pair<const char*, bool> cases[] = {
      {"", false},
      {"   ", false},
      {"https://youtu.be/abcdefghij", true},           // a 10-character id
      {"https://youtu.be/dQw4w9WgXcQ?t=1", false},
      {"https://youtu.be/", false},
      {"https://www.youtube.com/watch?v=dQw4w9WgXcQ", false},
      {"https://www.youtube.com/watch?v=dQw4w9WgXc!", true},
      {"https://m.youtube.com/watch?v= dQw4w9WgXcQ ", false},
      {"https://www.youtube.com/shorts/", false},
      {"https://www.youtube.com/shorts/short", true},
      {"https://music.youtube.com/embed/dQw4w9WgXcQ", false},
      {"https://www.youtube.com/@channel/videos", false},
      {"https://www.youtube.com/playlist?list=PL1", false},
      {"https://gaming.youtube.com/watch?v=bad", false},  // not one of the four hosts
      {"ftp://youtu.be/dQw4w9WgXcQ", true},
      {"https:///path", true},
      {"https://exa mple.com", true},
      {"https://www.zdf.de/anything", false},
  };
  for (auto [link, refused] : cases) {
    // Compares the full message, since callers treat an empty text as acceptance and a non-empty
    // one as the refusal.
    EXPECT_EQ(classifyDirectURLInput(link), refused ? refusal : "") << link;
  }
}

}  // namespace
}  // namespace kavrin
