/*
 * Tables of links with the exact text expected for each, where an empty expectation means the link
 * must be refused. The first covers the rewriting of channel links, the second the reading of
 * video ids. Many refused rows differ from an accepted one in a single detail, such as a port, a
 * user name or an extra path segment, so each rule fails on its own.
 */
#include "media/channel_links.h"

#include <gtest/gtest.h>

namespace kavrin {
namespace {

TEST(ChannelLinks, ChannelVideosURL) {
  // "/@/videos" loses its "videos" segment first and then fails as a bare "@". Raw UTF-8 bytes and
  // their escaped spelling must give the same escaped link.
  struct Case {
    const char* link;
    const char* want;
  } cases[] = {
      {"https://www.youtube.com/@werkstatt/videos/", "https://www.youtube.com/@werkstatt/videos"},
      {"  HTTPS://WWW.YouTube.com/@werkstatt?si=x#top ", "https://www.youtube.com/@werkstatt/videos"},
      {"https://youtube.com/channel/UCabc123/videos", "https://www.youtube.com/channel/UCabc123/videos"},
      {"http://m.youtube.com/user/Nordlicht", "https://www.youtube.com/user/Nordlicht/videos"},
      {"https://www.youtube.com/c/Nordlicht", "https://www.youtube.com/c/Nordlicht/videos"},
      // The escaped form is kept.
      {"https://www.youtube.com/@M%C3%BChle", "https://www.youtube.com/@M%C3%BChle/videos"},
      {"https://www.youtube.com/@M\xC3\xBChle", "https://www.youtube.com/@M%C3%BChle/videos"},
      // Not channel links.
      {"https://music.youtube.com/@werkstatt", ""},
      {"https://www.youtube.com/c/Nordlicht/featured", ""},
      {"https://www.youtube.com:443/@werkstatt", ""},
      {"https://user@www.youtube.com/@werkstatt", ""},
      {"https://www.youtube.com/@", ""},
      {"https://www.youtube.com/@/videos", ""},
      {"https://www.youtube.com/videos", ""},
      {"https://www.youtube.com/channel/..", ""},
      {"https://www.youtube.com/channel/a%2Fb", ""},
      {"https://www.youtube.com/channel/a%5Cb", ""},
      {"https://www.youtube.com/channel/a%20b", ""},
      {"https://www.youtube.com/channel/", ""},
      {"https://www.youtube.com/playlist/UCabc", ""},
      {"https://www.youtube.com/watch?v=Kx3mQ9vT2bE", ""},
      {"https://www.youtube.com/@a/@b", ""},
      {"ftp://www.youtube.com/@werkstatt", ""},
      {"https://www.youtube.com.evil.example/@werkstatt", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    // Streams the link into the message, since rows carry no name of their own.
    EXPECT_EQ(youtubeChannelVideosURL(c.link), c.want) << c.link;
  }
}

TEST(ChannelLinks, VideoIDOfLink) {
  // "Kx3mQ9vT2b%21" decodes to ten valid characters and "!", so it has the right length and is
  // refused for the character. "/watch/" fails because the path must equal "/watch". The row with
  // a leading space holds the rule that this reader does not trim, unlike the channel one.
  struct Case {
    const char* link;
    const char* want;
  } cases[] = {
      {"https://www.youtube.com/watch?v=Kx3mQ9vT2bE&list=PL1", "Kx3mQ9vT2bE"},
      {"http://youtube.com/watch?feature=x&v=Kx3mQ9vT2bE", "Kx3mQ9vT2bE"},
      {"https://m.youtube.com/shorts/pL7wZ0rN4sA", "pL7wZ0rN4sA"},
      {"https://music.youtube.com/watch?v=Yh2dF8kU1cG", "Yh2dF8kU1cG"},
      {"https://youtu.be/Yh2dF8kU1cG?t=5", "Yh2dF8kU1cG"},
      {"https://YOUTU.BE/Yh2dF8kU1cG", "Yh2dF8kU1cG"},
      // Only exact ids on exact hosts and paths count.
      {"https://youtu.be/Yh2dF8kU1cG/", ""},
      {"https://www.youtube.com/watch/?v=Kx3mQ9vT2bE", ""},
      {"https://www.youtube.com/watch?v=Kx3mQ9vT2b", ""},
      {"https://www.youtube.com/watch?v=Kx3mQ9vT2bE1", ""},
      {"https://www.youtube.com/watch?v=Kx3mQ9vT2b%21", ""},
      {"https://www.youtube.com/shorts/pL7wZ0rN4sA/x", ""},
      {"https://www.youtube.com/embed/pL7wZ0rN4sA", ""},
      {"https://www.youtube.com:8443/watch?v=Kx3mQ9vT2bE", ""},
      {"https://u:p@www.youtube.com/watch?v=Kx3mQ9vT2bE", ""},
      {"https://gaming.youtube.com/watch?v=Kx3mQ9vT2bE", ""},
      {"https://vimeo.com/watch?v=Kx3mQ9vT2bE", ""},
      {" https://youtu.be/Yh2dF8kU1cG", ""},
      {"KAVRIN_LIBRARY_V1:eyJ9", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(channelVideoID(c.link), c.want) << c.link;
  }
}

}  // namespace
}  // namespace kavrin
