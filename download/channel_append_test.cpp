/*
 * Runs the suffix and the output template over one table of requests. Each request is the base
 * video request or a copy with a single field changed, so a failing row points at that field. Rows
 * with an empty suffix also expect the template back unchanged.
 */
#include "download/channel_append.h"

#include <gtest/gtest.h>

namespace kavrin {
namespace {

TEST(ChannelAppend, SuffixAndOutputPattern) {
  DownloadRequest video;
  video.url = "https://www.youtube.com/watch?v=Kx3mQ9vT2bE";
  video.mode = DownloadMode::video;
  video.videoQuality = "1080p";
  // Both qualities are set, so the audio row shows that the mode picks between them: "192K"
  // instead of "1080p".
  video.audioQuality = "192K";
  video.channelAppend = true;
  DownloadRequest audio = video;
  audio.mode = DownloadMode::audio;
  DownloadRequest numbered = video;
  numbered.playlistOrderNumbering = true;
  DownloadRequest notAppending = video;
  notAppending.channelAppend = false;
  DownloadRequest noID = video;
  // A channel link, which carries no video id.
  noID.url = "https://www.youtube.com/@werkstatt";
  DownloadRequest noQuality = video;
  noQuality.videoQuality.clear();
  DownloadRequest percent = video;
  percent.videoQuality = "50%";

  struct Case {
    const char* what;
    // Held by reference, so the requests above must outlive the table.
    const DownloadRequest& request;
    const char* suffix;
    const char* pattern;
  } cases[] = {
      {"video", video, " [Kx3mQ9vT2bE-1080p]", "%(title)s [Kx3mQ9vT2bE-1080p].%(ext)s"},
      {"audio", audio, " [Kx3mQ9vT2bE-192K]", "%(title)s [Kx3mQ9vT2bE-192K].%(ext)s"},
      {"numbered", numbered, "", "%(title)s.%(ext)s"},
      {"not appending", notAppending, "", "%(title)s.%(ext)s"},
      {"no video id", noID, "", "%(title)s.%(ext)s"},
      {"no quality", noQuality, "", "%(title)s.%(ext)s"},
      {"percent doubled", percent, " [Kx3mQ9vT2bE-50%]", "%(title)s [Kx3mQ9vT2bE-50%%].%(ext)s"},
  };
  for (const auto& c : cases) {
    // A mismatch is reported with the row's name and the loop goes on.
    EXPECT_EQ(channelAppendSuffix(c.request), c.suffix) << c.what;
    EXPECT_EQ(channelAppendOutputPattern("%(title)s.%(ext)s", c.request), c.pattern) << c.what;
  }
  // A template without the extension part gets one.
  EXPECT_EQ(channelAppendOutputPattern("Kanal/%(title)s", video), "Kanal/%(title)s [Kx3mQ9vT2bE-1080p].%(ext)s");
}

}  // namespace
}  // namespace kavrin
