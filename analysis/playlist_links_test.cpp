/*
 * Table tests for the link helpers, which are pure functions, so each case is just a link and the
 * text expected back. They cover the accepted hosts, escaping, broken ids and links of other
 * sites, where the answer is an empty string.
 */
#include "analysis/playlist_links.h"

#include <gtest/gtest.h>

namespace kavrin {
namespace {

TEST(PlaylistLinks, CanonicalLinkKeepsOnlyVideoAndList) {
  // Extra parameters such as index and time are dropped, and "v" precedes "list" whatever the
  // input order. The rows with an empty result are a blank list id, a missing one, a foreign host,
  // and a host that only ends like the platform's.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"https://www.youtube.com/watch?v=abcdefghijk&list=PL123&index=4&t=10s",
       "https://www.youtube.com/watch?v=abcdefghijk&list=PL123"},
      {"  https://youtube.com/playlist?list=PL123&si=x  ", "https://www.youtube.com/playlist?list=PL123"},
      {"https://m.youtube.com/watch?list=PL9&feature=share", "https://www.youtube.com/playlist?list=PL9"},
      {"https://youtu.be/abcdefghijk/?list=PL2", "https://www.youtube.com/watch?v=abcdefghijk&list=PL2"},
      {"https://www.youtube-nocookie.com/embed?v=xyzxyzxyzxy&list=PL3",
       "https://www.youtube.com/watch?v=xyzxyzxyzxy&list=PL3"},
      // A broken video id leaves the playlist on its own.
      {"https://youtu.be/abc/?list=PL2", "https://www.youtube.com/playlist?list=PL2"},
      {"https://www.youtube.com/watch?v=short&list=PL4", "https://www.youtube.com/playlist?list=PL4"},
      // Values are query-escaped: a blank becomes "+", reserved characters percent escapes.
      {"https://www.youtube.com/playlist?list=PL%20a%26b", "https://www.youtube.com/playlist?list=PL+a%26b"},
      {"https://www.youtube.com/watch?v=abcdefghijk&list=%20%20", ""},
      {"https://www.youtube.com/watch?v=abcdefghijk", ""},
      {"https://example.com/watch?v=abcdefghijk&list=PL123", ""},
      {"https://notyoutube.com/playlist?list=PL123", ""},
      {"", ""},
  };
  for (const auto& [link, canonical] : cases) {
    EXPECT_EQ(canonicalPlaylistURL(link), canonical) << link;
    if (!canonical.empty()) {
      // Canonicalising twice must change nothing; otherwise one playlist could be listed under two
      // links.
      EXPECT_EQ(canonicalPlaylistURL(canonical), canonical) << "not a fixed point: " << link;
    }
  }
}

TEST(PlaylistLinks, IdsOfALink) {
  // The extractor returns even this short id. Rejecting it is left to canonicalPlaylistURL, as the
  // table above shows for the same link.
  EXPECT_EQ(extractYouTubeVideoID("https://youtu.be/abc/?list=PL2"), "abc");
  // The port must not keep the host from being recognised.
  EXPECT_EQ(extractYouTubeVideoID("https://youtu.be:443/abc"), "abc");
  EXPECT_EQ(extractYouTubeVideoID("https://music.youtube.com/watch?v=%20id%20"), "id");
  EXPECT_EQ(extractYouTubeVideoID("https://example.com/watch?v=id"), "");
  EXPECT_EQ(extractYouTubeVideoID("::"), "");
  EXPECT_EQ(extractPlaylistID("https://www.youtube.com/watch?v=a&list=%20PL7%20"), "PL7");
  EXPECT_EQ(extractPlaylistID("https://example.com/?list=PL7"), "");
}

TEST(PlaylistLinks, CandidatesAreTheLinkThenItsCanonicalFormWithoutRepeats) {
  EXPECT_EQ(playlistCandidateURLs(" https://youtube.com/playlist?list=PL1&x=1 "),
            (std::vector<std::string>{"https://youtube.com/playlist?list=PL1&x=1",
                                      "https://www.youtube.com/playlist?list=PL1"}));
  // The link already is its own canonical form, so the second candidate is a repeat and is left
  // out.
  EXPECT_EQ(playlistCandidateURLs("https://www.youtube.com/playlist?list=PL1"),
            (std::vector<std::string>{"https://www.youtube.com/playlist?list=PL1"}));
  EXPECT_TRUE(playlistCandidateURLs("  ").empty());
}

TEST(PlaylistLinks, EntrySource) {
  EXPECT_EQ(playlistEntrySourceFromURL("https://www.youtube.com/watch?v=abcdefghijk"), "youtube.com");
  EXPECT_EQ(playlistEntrySourceFromURL("https://www.example.org/a/b"), "example.org");
}

}  // namespace
}  // namespace kavrin
