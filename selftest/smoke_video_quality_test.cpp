/*
 * Covers the quality rules from the label parser up to the re-analysis, without network or media
 * files. Two helpers make the formats and the probes by hand; the lookup is a lambda that returns
 * prepared formats or an error. The parser and the builder run over tables of cases, in which the
 * text after << names the failing row. The later tests build expectations with the real builder
 * and feed them to the checks, so a change in the builder shows up there as well.
 */
#include "selftest/smoke_video_quality.h"

#include <gtest/gtest.h>

namespace kavrin {
namespace {

// With best left out, BestVideo stays empty, which sends the builder to the list.
AvailableFormats formatsOf(std::vector<std::string> qualities, std::string best = "") {
  AvailableFormats f;
  f.VideoQualities = std::move(qualities);
  f.BestVideo = std::move(best);
  f.HasRealMedia = true;
  return f;
}

SmokeMediaProbe videoProbe(std::int64_t height, double fps) {
  SmokeMediaProbe p;
  p.HasVideo = true;
  p.HasAudio = true;
  // Integer arithmetic for a 16:9 picture: 1080 gives 1920.
  p.Width = height * 16 / 9;
  p.Height = height;
  p.FrameRate = fps;
  return p;
}

TEST(SmokeVideoQuality, ParsesLabels) {
  // The refused labels fail for different reasons. "80p", "10800p" and "720p6" have the wrong
  // number of digits, "720 p" has a blank inside, while "000p" and "720p00" fit the pattern and
  // are refused for their zero. "1080p30" keeps its rate in FPS but loses it in the label.
  struct Case {
    const char* label;
    bool ok;
    const char* wantLabel;
    std::int64_t height;
    double fps;
  } cases[] = {
      {"1080p", true, "1080p", 1080, 0},
      {" 720P60 ", true, "720p60", 720, 60},
      {"1080p30", true, "1080p", 1080, 30},
      {"1088p", true, "1080p", 1080, 0},
      {"2160p50", true, "2160p50", 2160, 50},
      {"best", false, "", 0, 0},
      {"hd", false, "", 0, 0},
      {"80p", false, "", 0, 0},
      {"10800p", false, "", 0, 0},
      {"000p", false, "", 0, 0},
      {"720p00", false, "", 0, 0},
      {"720p6", false, "", 0, 0},
      {"720 p", false, "", 0, 0},
  };
  for (const auto& c : cases) {
    auto got = parseSmokeVideoQuality(c.label);
    // ASSERT rather than EXPECT, since the lines below read through the optional.
    ASSERT_EQ(got.has_value(), c.ok) << c.label;
    if (!c.ok) continue;
    EXPECT_EQ(got->Label, c.wantLabel) << c.label;
    EXPECT_EQ(got->Height, c.height) << c.label;
    EXPECT_DOUBLE_EQ(got->FPS, c.fps) << c.label;
  }
}

TEST(SmokeVideoQuality, ExpectationFromTheAnalysedFormats) {
  // Expected and SourceBest are checked apart because they can differ: a request for 720p against
  // 1080p, 720p60, 720p and 480p gives 720p60 as Expected and 1080p as SourceBest. An empty
  // wantError means that the row must succeed.
  struct Case {
    const char* what;
    std::string requested;
    AvailableFormats formats;
    std::string wantExpected;  // empty: the error below
    std::string wantSourceBest;
    std::string wantError;
  } cases[] = {
      {"empty asks for the best", "", formatsOf({"best", "1080p", "720p"}), "1080p", "1080p", ""},
      {"Best in any case", " Best ", formatsOf({"best", "480p"}), "480p", "480p", ""},
      {"720p takes the faster 720p", "720p", formatsOf({"best", "1080p", "720p60", "720p", "480p"}), "720p60", "1080p",
       ""},
      {"the frame rate of the request does not limit", "1080p60", formatsOf({"best", "720p"}), "720p", "720p", ""},
      {"nothing low enough", "360p", formatsOf({"best", "720p", "480p"}), "", "",
       "Quelle bietet kein analysiertes Videoformat bis höchstens 360p"},
      {"an invalid request", "hd", formatsOf({"best", "720p"}), "", "",
       "Angeforderte Videoqualität \"hd\" ist ungültig"},
      {"bestVideo wins over the list", "best", formatsOf({"best", "1440p"}, "2160p"), "2160p", "2160p", ""},
      {"without bestVideo the list's highest", "best", formatsOf({"1080p", "1080p60"}), "1080p60", "1080p60", ""},
      {"an unreadable bestVideo falls back to the list", "best", formatsOf({"720p"}, "Best"), "720p", "720p", ""},
      {"no quality at all", "720p", formatsOf({"best"}), "", "",
       "Maximalqualität der Quelle konnte nicht bestimmt werden"},
      {"bestVideo is not a list entry for a height request", "720p", formatsOf({"480p"}, "720p"), "480p", "720p", ""},
  };
  for (const auto& c : cases) {
    auto got = buildSmokeVideoQualityExpectation(c.requested, c.formats);
    // The rows with an error compare the whole German message and skip the value checks, as there
    // is no expectation to read.
    if (!c.wantError.empty()) {
      ASSERT_FALSE(got.has_value()) << c.what;
      EXPECT_EQ(got.error().message(), c.wantError) << c.what;
      continue;
    }
    ASSERT_TRUE(got.has_value()) << c.what << ": " << got.error().message();
    EXPECT_EQ(got->Expected, c.wantExpected) << c.what;
    EXPECT_EQ(got->SourceBest.Label, c.wantSourceBest) << c.what;
    // The builder does not know the page, so the address must still be empty here; the caller
    // fills it in.
    EXPECT_EQ(got->SourceURL, "") << c.what;
  }
}

TEST(SmokeVideoQuality, MeasuredQualityAndCheck) {
  // 1088 is snapped to 1080, and 29.97 is too slow to appear in the label; 50 in the next line
  // does appear.
  EXPECT_EQ(actualSmokeVideoQuality(videoProbe(1088, 29.97)), "1080p");
  EXPECT_EQ(actualSmokeVideoQuality(videoProbe(1088, 50)), "1080p50");
  // HasVideo is left unset, which makes the measured label empty.
  SmokeMediaProbe coverOnly;
  coverOnly.HasAudio = true;
  EXPECT_EQ(actualSmokeVideoQuality(coverOnly), "");

  auto expectation = buildSmokeVideoQualityExpectation("1080p", formatsOf({"best", "1080p", "720p"}));
  ASSERT_TRUE(expectation.has_value());
  // Names the check after a chosen height, and pins the whole message, so that any change of its
  // wording or separators fails here.
  SmokeCheck ok = smokeVideoQualityCheck("a.mp4", *expectation, videoProbe(1088, 29.97));
  EXPECT_EQ(ok.name, "Gewählte Videoqualität");
  EXPECT_EQ(ok.status, SmokeStatus::pass);
  EXPECT_EQ(ok.message, "a.mp4: Quelle 1080p · angefordert 1080p · erwartet 1080p · Datei 1080p");

  // Same height but a faster file: "1080p50" is not the expected "1080p", so the check fails
  // although the file is better than asked for.
  SmokeCheck tooFast = smokeVideoQualityCheck("a.mp4", *expectation, videoProbe(1080, 50));
  EXPECT_EQ(tooFast.status, SmokeStatus::fail);
  EXPECT_EQ(tooFast.message, "a.mp4: Quelle 1080p · angefordert 1080p · erwartet 1080p · Datei 1080p50");

  // An empty request turns into "best", which also selects the other check name.
  auto best = buildSmokeVideoQualityExpectation("", formatsOf({"best", "720p"}));
  ASSERT_TRUE(best.has_value());
  SmokeCheck none = smokeVideoQualityCheck("b.mp4", *best, coverOnly);
  EXPECT_EQ(none.name, "Maximale Videoqualität");
  EXPECT_EQ(none.status, SmokeStatus::fail);
  // Only the ending is compared: for an empty label the message names the absent main video stream
  // in place of a quality.
  EXPECT_TRUE(none.message.ends_with("Datei kein Hauptvideostream")) << none.message;
}

TEST(SmokeVideoQuality, OneReanalysisAfterAFailure) {
  // 720 lines at 25 frames give the label "720p", which fails against the original expectation of
  // 1080p.
  const SmokeMediaProbe file720 = videoProbe(720, 25);
  // Builds a new expectation for each block, because a blocked result overwrites the one passed
  // in. The address is set by hand, as the builder leaves it empty.
  auto original = [] {
    auto e = buildSmokeVideoQualityExpectation("best", formatsOf({"best", "1080p", "720p"}));
    e->SourceURL = "https://www.zdf.de/video/a";
    return *e;
  };

  {  // The source now offers only 720p: the file is explained.
    SmokeVideoQualityExpectation e = original();
    std::vector<std::string> asked;
    SmokeCheck got = checkSmokeVideoQualityWithReanalysis("a.mp4", e, file720, [&](const std::string& url) {
      asked.push_back(url);
      return std::expected<AvailableFormats, Error>(formatsOf({"best", "720p"}));
    });
    // One entry proves two things: the lookup ran once, and it was given the expectation's
    // SourceURL.
    EXPECT_EQ(asked, std::vector<std::string>{"https://www.zdf.de/video/a"});
    EXPECT_EQ(got.status, SmokeStatus::blocked);
    EXPECT_EQ(got.message,
              "a.mp4: Quelle 720p · angefordert best · erwartet 720p · Datei 720p · Quelle änderte sich seit der "
              "Erstanalyse");
    // The caller's expectation now describes the fresh analysis, while the address has survived
    // the replacement.
    EXPECT_EQ(e.Expected, "720p");
    EXPECT_EQ(e.SourceBest.Label, "720p");
    EXPECT_EQ(e.SourceURL, "https://www.zdf.de/video/a");
  }
  {  // The fresh analysis still expects 1080p.
    // "720p" is missing from the fresh list, so 1080p is expected again and the file still fails.
    SmokeVideoQualityExpectation e = original();
    SmokeCheck got = checkSmokeVideoQualityWithReanalysis("a.mp4", e, file720, [](const std::string&) {
      return std::expected<AvailableFormats, Error>(formatsOf({"best", "1080p"}));
    });
    EXPECT_EQ(got.status, SmokeStatus::fail);
    EXPECT_TRUE(got.message.ends_with("Datei 720p · Nachanalyse erwartet 1080p")) << got.message;
    // The expectation must not change when the failure stands.
    EXPECT_EQ(e.Expected, "1080p");
  }
  {  // The call fails.
    // The lookup's error text is added to the failed check, which keeps its status.
    SmokeVideoQualityExpectation e = original();
    SmokeCheck got = checkSmokeVideoQualityWithReanalysis("a.mp4", e, file720, [](const std::string&) {
      return std::expected<AvailableFormats, Error>(std::unexpected(Error("Analyse-Timeout nach 1m30s")));
    });
    EXPECT_EQ(got.status, SmokeStatus::fail);
    EXPECT_TRUE(got.message.ends_with(" · Nachanalyse fehlgeschlagen: Analyse-Timeout nach 1m30s")) << got.message;
  }
  {  // Fresh formats without real media, with an error or a source error leave the check as it was.
    AvailableFormats noMedia = formatsOf({"best", "720p"});
    noMedia.HasRealMedia = false;
    AvailableFormats withError = formatsOf({"best", "720p"});
    withError.ErrorMessage = "kaputt";
    AvailableFormats withSourceError = formatsOf({"best", "720p"});
    withSourceError.SourceError = SourceErrorInfo{};
    // The fourth entry has clean flags but no label that parses, so the builder itself refuses it;
    // the first three are turned away before the builder is reached.
    for (const AvailableFormats& fresh : {noMedia, withError, withSourceError, formatsOf({"best"})}) {
      SmokeVideoQualityExpectation e = original();
      // Reference result without re-analysis; equal messages show that nothing was appended.
      const SmokeCheck before = smokeVideoQualityCheck("a.mp4", e, file720);
      SmokeCheck got = checkSmokeVideoQualityWithReanalysis(
          "a.mp4", e, file720, [&](const std::string&) { return std::expected<AvailableFormats, Error>(fresh); });
      EXPECT_EQ(got.status, SmokeStatus::fail);
      EXPECT_EQ(got.message, before.message);
    }
  }
  {  // A passing check asks nobody.
    // A file of 1080 lines meets the expectation, so the check must return before it calls the
    // lookup.
    SmokeVideoQualityExpectation e = original();
    bool asked = false;
    SmokeCheck got = checkSmokeVideoQualityWithReanalysis("a.mp4", e, videoProbe(1080, 25), [&](const std::string&) {
      asked = true;
      return std::expected<AvailableFormats, Error>(formatsOf({}));
    });
    EXPECT_EQ(got.status, SmokeStatus::pass);
    EXPECT_FALSE(asked);
  }
}

}  // namespace
}  // namespace kavrin
