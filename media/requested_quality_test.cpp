/*
 * Checks the quality helpers with tables of inputs and expected results, calling the overloads
 * that take the mode as text. The odd spacing and case in the modes is deliberate, since those
 * overloads must trim and ignore case.
 */
#include "media/requested_quality.h"

#include <gtest/gtest.h>

namespace kavrin {
namespace {

TEST(RequestedQuality, MaxHeightTakesTheFirstRunOfThreeOrFourDigits) {
  struct Case {
    const char* quality;
    int height;
  };
  // A match takes at most four digits and asks for no word end, so "12345p" gives 1234. "4K" and
  // "p60" have too few digits for a height.
  const Case cases[] = {
      {"1080p60", 1080}, {" 720p ", 720}, {"4K", 0},        {"", 0},
      {"BEST", 0},       {"p60", 0},      {"12345p", 1234}, {"hd 480", 480},
  };
  for (const auto& c : cases) EXPECT_EQ(parseRequestedMaxHeight(c.quality), c.height) << c.quality;
}

TEST(RequestedQuality, NormalisedLabelPerMode) {
  struct Case {
    const char* mode;
    const char* quality;
    const char* label;
  };
  // "1088p30" ends as "1080p" because a rate of 30 is not shown in the label, while 50 and 60 are.
  const Case cases[] = {
      // video: snapped height, frame rate only from a trailing p and digits
      {"video", "1080p60", "1080p60"},
      {"video", "719p", "720p"},
      {"video", "1088p30", "1080p"},
      {"", " 2160p50 ", "2160p50"},
      {"video", "4K", "4K"},
      {"video", " best ", ""},
      {"video", "", ""},
      // audio: the first run of two to four digits snapped, else upper case
      {"audio", "192k", "192K"},
      {" Audio ", "190 kbps", "192K"},
      {"AUDIO", "320", "320K"},
      {"audio", "1000", "1000K"},
      {"audio", "lossless", "LOSSLESS"},
      {"audio", "über", "ÜBER"},
      {"audio", "Best", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalizeRequestedOutputQuality(c.mode, c.quality), c.label) << c.mode << " / " << c.quality;
  }
}

TEST(RequestedQuality, TemplateTokenIsFilledByTheToolUnlessAudioRateIsFixed) {
  struct Case {
    const char* mode;
    const char* quality;
    bool dynamic;
    const char* token;
  };
  // "lossless" names no rate but still yields a label, so it counts as fixed.
  const Case cases[] = {
      {"video", "1080p", true, "%(kavrin_label_height&{}p|)s"},
      {"video", "best", true, "%(kavrin_label_height&{}p|)s"},
      {"audio", "best", true, "%(abr&{}K|)s"},
      {"audio", "", true, "%(abr&{}K|)s"},
      {"audio", "192", false, "192K"},
      {"audio", "lossless", false, "LOSSLESS"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isDynamicOutputQualityToken(c.mode, c.quality), c.dynamic) << c.quality;
    EXPECT_EQ(buildOutputQualityToken(c.mode, c.quality), c.token) << c.quality;
  }
}

TEST(RequestedQuality, SelectedQualityFollowsTheMode) {
  EXPECT_EQ(selectedOutputQuality(" audio", "1080p", "192K"), "192K");
  EXPECT_EQ(selectedOutputQuality("video", "1080p", "192K"), "1080p");
  // The spaces come back untouched: choosing a quality does not trim it.
  EXPECT_EQ(selectedOutputQuality("", " 720p ", "192K"), " 720p ");
}

}  // namespace
}  // namespace kavrin
