/*
 * Drives the file-name preview the way the page does: JSON arguments go into the bridge table
 * under "PreviewDownloadFilename", and the JSON answer or the refusal is compared. One table
 * covers patterns, name options and missing data by comparing complete answers; a second varies
 * the requested height against the source's ladder and looks at the name and `exact`. The last
 * test sends arguments of the wrong type and expects the bridge to refuse them. Each test makes
 * its own App, which the rows of a table then share.
 */
#include "download/filename_preview.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/app.h"
#include "core/bridge.h"
#include "testing/bridge_table.h"

namespace kavrin {
namespace {

// Every case goes through the bridge, as the page calls it.
TEST(FilenamePreview, AnswersThroughTheBridge) {
  // A request and the complete answer it must give, so a row also pins down which keys are absent.
  struct Case {
    // Goes into the trace of a failure, the sole sign of the row there, since the rows share the
    // same check lines.
    const char* name;
    // Holds just the keys the case is about. What is left out counts too: with no `audioFormat`
    // the expected names end in ".mp3", with no `videoFormat` in ".mp4".
    Json request;
    // Keys stand in the field order of WireRecord<FilenamePreviewResult>, because the comparison
    // is made on the dumped text. Empty `filename` and `message` and a false `labelFromFile` are
    // omitted by that record, so a row lists them when they carry a value.
    Json want;
  };
  // A placeholder without a value vanishes together with its separator: "{title} - {quality}" with
  // no known height gives "Clip.mp4", not "Clip - .mp4", and `exact` turns false because the
  // download may still fill it in. Known values are reshaped: "20240131" becomes "2024-01-31",
  // season 1 and episode 2 become "S01E02", audio quality "320" becomes "320K", and the colon in
  // "Reportage: Vegan" becomes " -". A title that leaves nothing usable ends as "Unbenannt", which
  // still counts as exact.
  const Case cases[] = {
      {"folder in the pattern",
       {{"mode", "video"}, {"pattern", "{title}/x"}, {"title", "Clip"}, {"filenameCustomPattern", true}},
       {{"success", false},
        {"exact", false},
        {"representative", false},
        {"message", "Dateimuster darf keine Ordner oder Pfadtrenner enthalten."}}},
      {"best video known",
       {{"mode", "video"},
        {"videoQuality", "best"},
        {"bestVideo", "1080p"},
        {"pattern", "{title} - {quality}"},
        {"title", "Clip"},
        {"filenameCustomPattern", true}},
       {{"success", true}, {"filename", "Clip - 1080p.mp4"}, {"exact", true}, {"representative", false}}},
      {"best video unknown",
       {{"mode", "video"},
        {"videoQuality", "best"},
        {"pattern", "{title} - {quality}"},
        {"title", "Clip"},
        {"filenameCustomPattern", true}},
       {{"success", true}, {"filename", "Clip.mp4"}, {"exact", false}, {"representative", false}}},
      {"requested height above the source's best",
       {{"mode", "video"},
        {"videoQuality", "2160p"},
        {"bestVideo", "1080p"},
        {"pattern", "{title} - {quality}"},
        {"title", "Clip"},
        {"filenameCustomPattern", true}},
       {{"success", true}, {"filename", "Clip - 1080p.mp4"}, {"exact", true}, {"representative", false}}},
      {"a label without a height is named as the best there is",
       {{"mode", "video"},
        {"videoQuality", "4K"},
        {"bestVideo", "1080p"},
        {"pattern", "{title} - {quality}"},
        {"title", "C"},
        {"filenameCustomPattern", true}},
       {{"success", true}, {"filename", "C - 1080p.mp4"}, {"exact", true}, {"representative", false}}},
      {"a label without a height and no best known",
       {{"mode", "video"},
        {"videoQuality", "4K"},
        {"pattern", "{title} - {quality}"},
        {"title", "C"},
        {"filenameCustomPattern", true}},
       {{"success", true}, {"filename", "C.mp4"}, {"exact", false}, {"representative", false}}},
      {"frame rate left out of the preview",
       {{"mode", "video"},
        {"videoQuality", "1080p60"},
        {"bestVideo", "1080p"},
        {"pattern", "{title} - {quality}"},
        {"title", "Clip"},
        {"filenameCustomPattern", true}},
       {{"success", true}, {"filename", "Clip - 1080p.mp4"}, {"exact", true}, {"representative", false}}},
      {"audio heuristics split artist and title",
       {{"mode", "audio"},
        {"audioQuality", "192"},
        {"pattern", "{artist} - {title}"},
        {"title", "Kite Harbour - Paper Lanterns"},
        {"filenameCustomPattern", true}},
       {{"success", true},
        {"filename", "Kite Harbour - Paper Lanterns.mp3"},
        {"exact", true},
        {"representative", false}}},
      {"custom audio at best quality is only an example",
       {{"mode", "audio"},
        {"audioQuality", "best"},
        {"bestAudio", "160K"},
        {"pattern", "{title} - {quality}"},
        {"title", "Song"},
        {"filenameCustomPattern", true}},
       {{"success", true}, {"filename", "Song - 160K.mp3"}, {"exact", false}, {"representative", false}}},
      {"analysis's audio names win without the compatibility filter",
       {{"mode", "audio"},
        {"audioFormat", "m4a"},
        {"title", "Weekly upload"},
        {"audioFilenameTitle", "Night Drive"},
        {"audioFilenameArtist", "Kite Harbour"},
        {"filenameArtist", true}},
       {{"success", true}, {"filename", "Kite Harbour - Night Drive.m4a"}, {"exact", true}, {"representative", false}}},
      // A title and artist the analysis derived are kept as they are: the
      // programme name before the colon matches the feed's title, yet it is
      // not the artist.
      {"analysis's artist is not split off again",
       {{"mode", "audio"},
        {"title", "Plan B Reportage: Vegan ist der Plan (19.08.2013)"},
        {"audioFilenameTitle", "Plan B Reportage: Vegan ist der Plan (19.08.2013)"},
        {"audioFilenameArtist", "1LIVE"},
        {"playlistTitle", "Plan B Reportage"},
        {"filenameArtist", true}},
       {{"success", true},
        {"filename", "1LIVE - Plan B Reportage - Vegan ist der Plan (19.08.2013).mp3"},
        {"exact", true},
        {"representative", false}}},
      {"analysis's artist also with the compatibility filter",
       {{"mode", "audio"},
        {"title", "Plan B Reportage: Vegan ist der Plan (19.08.2013)"},
        {"audioFilenameTitle", "Plan B Reportage: Vegan ist der Plan (19.08.2013)"},
        {"audioFilenameArtist", "1LIVE"},
        {"playlistTitle", "Plan B Reportage"},
        {"filenameArtist", true},
        {"filenameCompatibilityFilter", true}},
       {{"success", true},
        {"filename", "1LIVE - Plan B Reportage - Vegan ist der Plan (19.08.2013).mp3"},
        {"exact", true},
        {"representative", false}}},
      {"date missing",
       {{"mode", "video"},
        {"videoQuality", "720p"},
        {"pattern", "{date} {title}"},
        {"title", "Clip"},
        {"filenameCustomPattern", true}},
       {{"success", true}, {"filename", "Clip.mp4"}, {"exact", false}, {"representative", false}}},
      {"date, source and index known",
       {{"mode", "video"},
        {"videoQuality", "720p"},
        {"pattern", "{index} {date} {title} {source}"},
        {"title", "Clip"},
        {"uploadDate", "20240131"},
        {"source", "example.org"},
        {"playlistIndex", 3},
        {"filenameCustomPattern", true}},
       {{"success", true},
        {"filename", "3 2024-01-31 Clip example.org.mp4"},
        {"exact", true},
        {"representative", false}}},
      {"index missing",
       {{"mode", "video"},
        {"videoQuality", "720p"},
        {"pattern", "{index} {title}"},
        {"title", "Clip"},
        {"filenameCustomPattern", true}},
       {{"success", true}, {"filename", "Clip.mp4"}, {"exact", false}, {"representative", false}}},
      {"representative item",
       {{"mode", "video"}, {"videoQuality", "720p"}, {"title", "Clip"}, {"representative", true}},
       {{"success", true}, {"filename", "Clip.mp4"}, {"exact", false}, {"representative", true}}},
      {"artist asked for but unknown",
       {{"mode", "video"}, {"videoQuality", "720p"}, {"title", "Clip"}, {"filenameArtist", true}},
       {{"success", true}, {"filename", "Clip.mp4"}, {"exact", false}, {"representative", false}}},
      {"empty audio format",
       {{"mode", "audio"}, {"audioQuality", "320"}, {"title", "Song"}, {"filenameQuality", true}},
       // A source's MP3 stream is kept with its own rate: the label is the
       // finished file's.
       {{"success", true},
        {"filename", "Song - 320K.mp3"},
        {"exact", false},
        {"representative", false},
        {"labelFromFile", true}}},
      {"lossless audio format",
       {{"mode", "audio"},
        {"audioQuality", "320"},
        {"audioFormat", "wav"},
        {"title", "Song"},
        {"filenameQuality", true}},
       // The file holds no rate that was asked for: no label.
       {{"success", true}, {"filename", "Song.wav"}, {"exact", true}, {"representative", false}}},
      {"empty video format, episode prefix",
       {{"mode", "video"},
        {"videoQuality", "720p"},
        {"title", "Pilot"},
        {"episodeNumbering", true},
        {"seasonNumber", 1},
        {"episodeNumber", 2}},
       {{"success", true}, {"filename", "S01E02 - Pilot.mp4"}, {"exact", true}, {"representative", false}}},
      {"nothing to name",
       {{"mode", "video"}, {"videoQuality", "720p"}},
       {{"success", true}, {"filename", "Unbenannt.mp4"}, {"exact", true}, {"representative", false}}},
      {"compatibility filter",
       {{"mode", "video"},
        {"videoQuality", "720p"},
        {"title", "\U0001F3B5\U0001F3B5"},
        {"filenameCompatibilityFilter", true}},
       {{"success", true}, {"filename", "Unbenannt.mp4"}, {"exact", true}, {"representative", false}}},
  };
  // Shared by the whole table, so a row's answer must not depend on the rows called before it.
  App app;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The bridge takes the arguments as an array; the request object is the single element.
    auto answer = bridgeTable().call(app, "PreviewDownloadFilename", Json::array({c.request}));
    // Stops the test at the first refused call, since the next line dereferences the answer and
    // that needs a value.
    ASSERT_TRUE(answer.has_value()) << answer.error();
    // Comparing the full dump also catches a key too many, such as a `labelFromFile` on a row that
    // does not expect it. A mismatch does not stop the remaining rows.
    EXPECT_EQ(answer->dump(), c.want.dump());
  }
}

// The height a preview names is the one the format choice takes from the
// source's ladder: the highest rendition within the requested label's cap.
// Where that is not known (only a higher best, no ladder, nothing within
// the cap) the preview names no height and is only an example.
TEST(FilenamePreview, NamesTheHeightTheFormatChoiceTakes) {
  // One requested label against one source, with the name and exactness that must follow. Within
  // this table `exact` is true just where the name carries a height.
  struct Case {
    const char* name;
    // The label asked for. It may carry a frame rate: "2160p60" has to match the rung "2160p".
    const char* quality;
    // Sent as `videoQualities`; an empty list means the key is not sent, which stands for a source
    // whose ladder is unknown.
    std::vector<std::string> ladder;
    // Sent as `bestVideo`; "" means the key is not sent.
    const char* best;
    // "Clip.mp4" without a height means that none could be named for the request.
    const char* filename;
    bool exact;
  };
  // No rung between 720 and 1440: a request for 1080p must fall to 720p and not climb to 1440p.
  // The "best" entry has no height and must not rescue a request for 480p, which lies below both
  // rungs.
  const std::vector<std::string> wideGap{"best", "1440p", "720p"};
  // The only rung lies above a 1080p cap, so that request gets no height, while 2160p60 gets
  // 2160p.
  const std::vector<std::string> only2160{"best", "2160p"};
  // For 720p the highest rung not above the cap is 360p, although the source also has 1080p.
  const std::vector<std::string> equalWidths{"best", "1080p", "360p", "240p"};
  // Two rungs of the same height that differ in frame rate: the name must say "720p" without the
  // 60. A cap of 480 passes over both and takes 360p.
  const std::vector<std::string> videoOnlyWithAudioGroups{"best", "720p60", "720p", "360p"};
  // The rows with an empty ladder rest on `best` alone. A best of 1440p under a 1080p request says
  // nothing about what lies below it, so no height is named; a best of 720p already fits the cap
  // and is itself what gets taken, so "Clip - 720p.mp4" is exact.
  const Case cases[] = {
      {"1440+720 asked 1080", "1080p", wideGap, "1440p", "Clip - 720p.mp4", true},
      {"1440+720 asked 1440", "1440p", wideGap, "1440p", "Clip - 1440p.mp4", true},
      {"1440+720 asked best", "best", wideGap, "1440p", "Clip - 1440p.mp4", true},
      {"1440+720 asked 480: refused", "480p", wideGap, "1440p", "Clip.mp4", false},
      {"2160 only asked 1080: refused", "1080p", only2160, "2160p", "Clip.mp4", false},
      {"2160 only asked 2160", "2160p60", only2160, "2160p", "Clip - 2160p.mp4", true},
      {"equal widths asked 720", "720p", equalWidths, "1080p", "Clip - 360p.mp4", true},
      {"video only with audio groups asked 720", "720p", videoOnlyWithAudioGroups, "720p60", "Clip - 720p.mp4", true},
      {"video only with audio groups asked 480", "480p", videoOnlyWithAudioGroups, "720p60", "Clip - 360p.mp4", true},
      {"only a higher best known", "1080p", {}, "1440p", "Clip.mp4", false},
      {"only a lower best known", "1080p", {}, "720p", "Clip - 720p.mp4", true},
      {"nothing known", "1080p", {}, "", "Clip.mp4", false},
  };
  App app;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The pattern contains {quality}, so the chosen height shows up in the file name, where the
    // test can read it.
    Json request = {{"mode", "video"},
                    {"videoQuality", c.quality},
                    {"pattern", "{title} - {quality}"},
                    {"title", "Clip"},
                    {"filenameCustomPattern", true}};
    // Leaves the key out instead of sending an empty array, so these rows exercise a request that
    // does not mention the ladder at all.
    if (!c.ladder.empty()) request["videoQualities"] = c.ladder;
    // Tests for the empty C string by its first character; the key is then left out in the same
    // way.
    if (*c.best != '\0') request["bestVideo"] = c.best;
    auto answer = bridgeTable().call(app, "PreviewDownloadFilename", Json::array({request}));
    ASSERT_TRUE(answer) << answer.error();
    // The default "" makes an absent `filename` a plain mismatch that prints the whole answer.
    EXPECT_EQ(answer->value("filename", ""), c.filename) << dumpJson(*answer);
    // The default is the opposite of the expected value: with true expected, an absent key reads
    // as false and the check fails instead of passing by accident.
    EXPECT_EQ(answer->value("exact", !c.exact), c.exact) << dumpJson(*answer);
  }
}

// Covers both levels at which an argument can be wrong: a field of the wrong type inside an
// object, and something other than an object in the request's place.
TEST(FilenamePreview, WrongShapesAreBadCalls) {
  App app;
  // Starts as none, so the badArguments read at the end must have been set by a call.
  BridgeFailure failure = BridgeFailure::none;
  // A number where `title` needs a text.
  auto answer = bridgeTable().call(app, "PreviewDownloadFilename", Json::array({Json{{"title", 5}}}), &failure);
  // error() may only be read when there is no value, so the test must end here if the call
  // succeeded.
  ASSERT_FALSE(answer.has_value());
  // The text is the prefix from the request record's `errors`, then the key in quotes and the
  // expected type, so a renamed key or a changed prefix shows here.
  EXPECT_EQ(answer.error(), "Ungültige Dateinamen-Vorschau: \"title\" muss ein Text sein");
  // A bare string has no key to name, so the kind of failure is checked here instead of the
  // wording.
  answer = bridgeTable().call(app, "PreviewDownloadFilename", Json::array({"text"}), &failure);
  EXPECT_FALSE(answer.has_value());
  EXPECT_EQ(failure, BridgeFailure::badArguments);
}

}  // namespace
}  // namespace kavrin
