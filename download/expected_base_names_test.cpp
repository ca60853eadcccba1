#include "download/expected_base_names.h"

#include <gtest/gtest.h>

namespace kavrin {
namespace {

using Strings = std::vector<std::string>;

TEST(ExpectedBaseNames, EachCandidateOnceInOrder) {
  DownloadRequest video;
  video.mode = "video";
  video.title = "Clip";
  mediaProbePayload none;
  // The rendered pattern and the title give the same name: listed once; the
  // title with the quality follows.
  EXPECT_EQ(expectedDownloadBaseNames(video, none, false, {}, "1080p"), (Strings{"Clip", "Clip - 1080p"}));
  EXPECT_EQ(expectedDownloadBaseNames(video, none, false, {}, "best"), Strings{"Clip"});

  // An audio job: the prefixed audio base name equals the rendered pattern.
  DownloadRequest audio;
  audio.mode = "audio";
  audio.title = "Band - Song";
  audio.playlistOrderNumbering = true;
  audio.playlistIndex = 3;
  audio.playlistCount = 12;
  mediaProbePayload payload;
  payload.title = "Band - Song";
  audioDownloadMetadata metadata{"Song", "Band", "Band - Song"};
  EXPECT_EQ(expectedDownloadBaseNames(audio, payload, true, metadata, "192"),
            (Strings{"003 - Band - Song", "003 - Band - Song - 192K"}));

  // A blank title: at most the first two candidates.
  DownloadRequest untitled = audio;
  untitled.title = "  ";
  EXPECT_LE(expectedDownloadBaseNames(untitled, payload, true, metadata, "192").size(), 2u);
}

TEST(ExpectedBaseNames, EveryNameCarriesTheChannelSuffix) {
  DownloadRequest r;
  r.mode = "video";
  r.title = "Clip";
  r.url = "https://www.youtube.com/watch?v=abcdefghijk";
  r.videoQuality = "720p";
  r.channelAppend = true;
  mediaProbePayload none;
  const auto names = expectedDownloadBaseNames(r, none, false, {}, "720p");
  ASSERT_GE(names.size(), 2u);
  for (const auto& name : names) EXPECT_TRUE(name.ends_with(" [abcdefghijk-720p]")) << name;
  EXPECT_EQ(names[0], "Clip [abcdefghijk-720p]");
}

}  // namespace
}  // namespace kavrin
