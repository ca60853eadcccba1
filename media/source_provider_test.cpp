/*
 * Pins down how links, hints and bare host names turn into provider ids. The first table passes a
 * link alone, the second adds hints to show when they are consulted and in what order, and the
 * last test calls hostMatchesDomain directly for its edge cases. The tables compare the returned
 * string with a literal by content and print the input on failure, so a failing row can be found.
 */
#include "media/source_provider.h"

#include <gtest/gtest.h>

namespace kavrin {
namespace {

TEST(SourceProvider, HostsAndLinks) {
  struct Case {
    const char* link;
    const char* provider;
  };
  const Case cases[] = {
      {"https://www.youtube.com/watch?v=abc", "youtube"},
      {"https://WWW.YOUTUBE.COM.:443/watch", "youtube"},
      {"http://youtu.be/abcdefghijk", "youtube"},
      {"https://www.youtube-nocookie.com/embed/x", "youtube"},
      {"https://www.ardmediathek.de/video/x", "ard"},
      {"https://www.tagesschau.de/x", "ard"},
      {"https://www.3sat.de/x", "zdf"},
      {"https://www.zdf.de/x", "zdf"},
      {"https://on.orf.at/video/123", "orf"},
      {"https://www.arte.tv/de/videos/x", "arte"},
      {"  https://www.arte.tv/de/  ", "arte"},
      // User information in front of a known host, other schemes, look-alikes.
      {"https://user@www.youtube.com/watch", "generic"},
      {"ftp://www.youtube.com/x", "generic"},
      {"https://notyoutube.com/watch", "generic"},
      {"https://youtube.com.evil.example/watch", "generic"},
      {"www.youtube.com/watch", "generic"},
      {"", "generic"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DetectSourceProvider(c.link), c.provider) << c.link;
  }
}

TEST(SourceProvider, HintsInOrder) {
  struct Case {
    const char* link;
    std::vector<std::string_view> hints;
    const char* provider;
  };
  // "Generic" does not end the search: in the first row it is passed over and "YouTube:Tab"
  // decides.
  const std::vector<Case> cases = {
      {"https://example.com/x", {"Generic", "YouTube:Tab"}, "youtube"},
      {"https://example.com/x", {"www.ardmediathek.de"}, "ard"},
      {"", {"https://www.zdf.de/x"}, "zdf"},
      {"", {"ARDMediathekCollection"}, "ard"},
      {"", {"KAVRIN:ARDCollection"}, "ard"},
      {"", {"KAVRIN:ORFONSeries"}, "orf"},
      {"", {"orf:on"}, "orf"},
      {"", {"ArteTV"}, "arte"},
      {"", {"zdf:heute"}, "zdf"},
      {"", {"YoutubePlaylist"}, "youtube"},
      // A hint with a blank or a slash is never taken as a host.
      {"", {"x youtube.com"}, "generic"},
      {"", {"path/youtube.com"}, "generic"},
      {"", {"user@youtube.com"}, "generic"},
      // The link wins over hints.
      {"https://www.arte.tv/x", {"youtube"}, "arte"},
      {"", {"", "   ", "Generic"}, "generic"},
  };
  for (const auto& c : cases) {
    // The guard matters for a row without hints, because back() on an empty vector is undefined.
    EXPECT_EQ(DetectSourceProvider(c.link, std::span<const std::string_view>(c.hints)), c.provider)
        << c.link << " / " << (c.hints.empty() ? "" : c.hints.back());
  }
}

TEST(SourceProvider, HostMatchesDomainNeedsDotBoundary) {
  EXPECT_TRUE(hostMatchesDomain("a.b.youtube.com", "youtube.com"));
  EXPECT_TRUE(hostMatchesDomain(" YouTube.com. ", "youtube.com"));
  // The text ends in "youtube.com", but the character before it is "y", not a dot.
  EXPECT_FALSE(hostMatchesDomain("myyoutube.com", "youtube.com"));
  EXPECT_FALSE(hostMatchesDomain("", "youtube.com"));
  // Both sides lose their only dot and become empty, and empty names do not match even when equal.
  EXPECT_FALSE(hostMatchesDomain(".", "."));
}

}  // namespace
}  // namespace kavrin
