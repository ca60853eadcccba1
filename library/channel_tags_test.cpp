/*
 * Runs readChannelTags over a table of tag sets and compares the id, quality and track it leaves
 * in a fresh probe info. The cases cover the order in which the id tags are tried, the quality
 * fallbacks for audio and video, and the limits on a track number. No media file is opened, as the
 * paths serve only to tell the file kind.
 */
#include "library/channel_tags.h"

#include <gtest/gtest.h>

namespace kavrin {
namespace {

TEST(ChannelTags, VideoIDTrackAndQuality) {
  // Height, fps and bitRate are inputs, while id, quality and track are the expected results. A
  // quality tag beats the measured values: 720 lines tagged "1080P" give "1080p". Without the tag,
  // 192000 gives "192k" but 191999 gives nothing, and 1080 lines need a frame rate above 0 to get
  // a label.
  struct Case {
    const char* what;
    FFprobeTagSet tags;
    const char* path;
    std::int64_t height;
    double fps;
    std::int64_t bitRate;
    const char* id;
    const char* quality;
    std::int64_t track;
  } cases[] = {
      {"own tags",
       {{"kavrin_youtube_id", "Kx3mQ9vT2bE"}, {"kavrin_target_quality", "1080P"}, {"track", "12/40"}},
       "/m/a.mp4",
       720,
       30,
       0,
       "Kx3mQ9vT2bE",
       "1080p",
       12},
      {"best is kept",
       {{"kavrin_youtube_id", "Kx3mQ9vT2bE"}, {"kavrin_target_quality", "Best"}},
       "/m/a.mp3",
       0,
       0,
       128000,
       "Kx3mQ9vT2bE",
       "best",
       0},
      {"bad own id, purl wins over comment",
       {{"kavrin_youtube_id", "Kx3mQ9vT2b"},
        {"purl", "https://www.youtube.com/watch?v=pL7wZ0rN4sA"},
        {"comment", "https://youtu.be/Yh2dF8kU1cG"}},
       "/m/a.mkv",
       1080,
       50,
       0,
       "pL7wZ0rN4sA",
       "1080p50",
       0},
      {"webpage_url before comment",
       {{"purl", "https://example.org/x"},
        {"webpage_url", "https://m.youtube.com/shorts/pL7wZ0rN4sA"},
        {"comment", "https://youtu.be/Yh2dF8kU1cG"}},
       "/m/a.webm",
       1080,
       0,
       0,
       "pL7wZ0rN4sA",
       "",
       0},
      {"comment as last resort",
       {{"comment", "https://youtu.be/Yh2dF8kU1cG"}},
       "/m/a.m4a",
       0,
       0,
       192000,
       "Yh2dF8kU1cG",
       "192k",
       0},
      {"bit rate not whole kilobits",
       {{"comment", "https://youtu.be/Yh2dF8kU1cG"}},
       "/m/a.m4a",
       0,
       0,
       191999,
       "Yh2dF8kU1cG",
       "",
       0},
      {"audio kind ignores the picture",
       {{"comment", "https://youtu.be/Yh2dF8kU1cG"}},
       "/m/a.flac",
       480,
       25,
       0,
       "Yh2dF8kU1cG",
       "",
       0},
      {"no id: track only", {{"track", "7"}, {"kavrin_target_quality", "720p"}}, "/m/a.mp4", 720, 25, 0, "", "", 7},
      {"track too long", {{"track", "1234567890/2"}}, "/m/a.mp3", 0, 0, 0, "", "", 0},
      {"nine digits", {{"track", "123456789"}}, "/m/a.mp3", 0, 0, 0, "", "", 123456789},
      {"track not a number", {{"track", "A1/3"}}, "/m/a.mp3", 0, 0, 0, "", "", 0},
      {"negative track", {{"track", "-4"}}, "/m/a.mp3", 0, 0, 0, "", "", 0},
  };
  for (const auto& c : cases) {
    localMediaProbeInfo info;
    // Height and frame rate must be set before the call, which reads them for the video label.
    info.Height = c.height;
    info.FrameRate = c.fps;
    readChannelTags(&info, c.tags, c.path, c.bitRate);
    EXPECT_EQ(info.YouTubeID, c.id) << c.what;
    EXPECT_EQ(info.DownloadQuality, c.quality) << c.what;
    EXPECT_EQ(info.TrackNumber, c.track) << c.what;
  }
}

}  // namespace
}  // namespace kavrin
