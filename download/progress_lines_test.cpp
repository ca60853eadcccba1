/*
 * Feeds sample output lines and hand-built records to the progress parsers and text builders, then
 * compares the results with exact values and German display texts. The tests share no fixture, so
 * they can run in any order; within the percentage test, though, one record is changed step by
 * step and each check relies on the assignments before it. Structured lines go through the
 * 17-field parser, and the percentage and detail functions are checked separately on records
 * filled by hand. The post-processing cases work on lower-cased lines and set the tool's own
 * wording against titles, ids and paths that contain the same words.
 */
#include "download/progress_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/unicode_text.h"

namespace kavrin {
namespace {

// Starts from an empty string because appendProgressSpeed adds to its argument, so the comparison
// sees just the appended text.
std::string formatProgressSpeed(double bytesPerSecond) {
  std::string out;
  appendProgressSpeed(out, bytesPerSecond);
  return out;
}

std::string formatProgressETA(double seconds) {
  std::string out;
  appendProgressETA(out, seconds);
  return out;
}

// Joins the fields with bars after the marker, whose own bar is already in place: 17 fields give
// 16 separators. The number of fields is not checked here, so a caller that wants a parsable line
// has to pass 17.
std::string line17(const std::vector<std::string>& fields) {
  std::string out = "KAVRIN_PROGRESS|";
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += '|';
    out += fields[i];
  }
  return out;
}

TEST(StructuredProgressLine, FieldsAndValueRules) {
  // A real line of a split download (video part of a DASH item).
  auto r = parseStructuredDownloadProgress(
      "  KAVRIN_PROGRESS|manifest|0|avc1.f4001e|none|||||downloading|236338||729477.0|2|7|360843.15743335854||[]  ");
  // ASSERT stops the test here on an empty result, because the checks below dereference it. The
  // field order is id, format, two codecs, two index/count pairs for the entry, status,
  // downloaded, total, estimate, fragment index and count, speed, time left, format list.
  ASSERT_TRUE(r);
  EXPECT_EQ(r->id, "manifest");
  EXPECT_EQ(r->formatID, "0");
  EXPECT_EQ(r->vcodec, "avc1.f4001e");
  EXPECT_EQ(r->acodec, "");  // "none" is a missing value
  EXPECT_EQ(r->status, "downloading");
  EXPECT_EQ(r->downloadedBytes, 236338);
  EXPECT_EQ(r->totalBytes, 0);
  EXPECT_EQ(r->totalBytesEstimate, 729477.0);
  EXPECT_EQ(r->fragmentIndex, 2);
  EXPECT_EQ(r->fragmentCount, 7);
  EXPECT_DOUBLE_EQ(r->speed, 360843.15743335854);
  EXPECT_EQ(r->eta, 0);
  // The trailing blanks after "[]" must not turn the empty list into an entry.
  EXPECT_EQ(r->requestedFormatCount, 0);

  // Missing-value words in any case, numbers that count as 0, the entry
  // numbers' two candidates, and a last field that keeps its bars.
  r = parseStructuredDownloadProgress(line17({"NA", "N/A", "None", "UNKNOWN", "0", "null", "3", "12", "FINISHED", "-5",
                                              "inf", "nan", "x1", "1e3", "12.5", " 7 ", R"(["a|b", "c"])"}));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->id, "");
  EXPECT_EQ(r->formatID, "");
  EXPECT_EQ(r->vcodec, "");
  EXPECT_EQ(r->acodec, "");
  EXPECT_EQ(r->entryIndex, 3);   // field 5 is 0, field 7 is 3
  EXPECT_EQ(r->entryCount, 12);  // field 6 is missing, field 8 is 12
  EXPECT_EQ(r->status, "finished");
  // A negative size counts as 0; the next three checks cover "inf", "nan" and "x1", which must not
  // reach the percentage arithmetic as numbers.
  EXPECT_EQ(r->downloadedBytes, 0);
  EXPECT_EQ(r->totalBytes, 0);
  EXPECT_EQ(r->totalBytesEstimate, 0);
  EXPECT_EQ(r->fragmentIndex, 0);
  // Exponent notation is accepted, so "1e3" reads as 1000.
  EXPECT_EQ(r->fragmentCount, 1000);
  EXPECT_EQ(r->speed, 12.5);
  EXPECT_EQ(r->eta, 7);
  EXPECT_EQ(r->requestedFormatCount, 2);  // the last field kept its bar

  EXPECT_EQ(parseStructuredDownloadProgress(
                line17({"a", "b", "c", "d", "2.9", "", "", "", "downloading", "", "", "", "", "", "", "", ""}))
                ->entryIndex,
            2);  // truncated toward zero
  EXPECT_FALSE(parseStructuredDownloadProgress("KAVRIN_PROGRESS|a|b|c"));  // too few fields
  EXPECT_FALSE(parseStructuredDownloadProgress("[download]  42.0% of 10MiB"));
  // Text before the marker is skipped, and empty fields still count towards the 17, so a line of
  // bare bars yields a record instead of nothing.
  EXPECT_TRUE(parseStructuredDownloadProgress("noise before KAVRIN_PROGRESS|||||||||||||||||"));
}

TEST(StructuredProgressLine, RequestedFormatCount) {
  struct Case {
    std::string field;
    int count;
  };
  // Missing-value words and empty entries inside the list are not counted, so three entries with
  // "none" and "" give 1. A bare comma list without brackets is counted too.
  const std::vector<Case> cases = {
      {"", 0},
      {"null", 0},
      {"NA", 0},
      // Every part of a split video/audio download prints an empty list: the
      // tool drops the item's list from the part. It says nothing.
      {"[]", 0},
      {"[ ]", 0},
      {R"(["137"])", 1},
      {R"(["137", "140"])", 2},
      {R"(["137", "none", ""])", 1},
      {"137,140", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(requestedFormatCountFromField(c.field), c.count) << c.field;
}

TEST(StructuredProgressLine, PercentAndDetail) {
  StructuredDownloadProgress r;
  r.status = "finished";
  // The finished status alone gives 100, even though every number in the record is still 0.
  EXPECT_EQ(structuredProgressPercent(r), 100);
  r.status = "downloading";
  r.downloadedBytes = 50;
  r.totalBytes = 200;
  r.fragmentIndex = 3;
  r.fragmentCount = 4;
  // 50 of 200 bytes is 25 percent; the fragments, 3 of 4, would have given 75.
  EXPECT_EQ(structuredProgressPercent(r), 25);  // bytes before fragments
  r.totalBytes = 0;
  EXPECT_EQ(structuredProgressPercent(r), 75);  // fragments before the estimate
  r.fragmentCount = 0;
  r.totalBytesEstimate = 40;
  // 50 bytes against an estimate of 40 would be 125 percent.
  EXPECT_EQ(structuredProgressPercent(r), 100);  // clamped
  r.totalBytesEstimate = 0;
  // With no total, fragment count or estimate left, the result is 0 despite the 50 bytes already
  // loaded.
  EXPECT_EQ(structuredProgressPercent(r), 0);

  EXPECT_EQ(structuredProgressDetail(r), "Download läuft");
  r.speed = 1536;
  EXPECT_EQ(structuredProgressDetail(r), "Ø 1.5 KiB/s");
  r.eta = 65.4;
  EXPECT_EQ(structuredProgressDetail(r), "Ø 1.5 KiB/s · Restzeit 01:05");
  r.speed = 0;
  // A speed of 0 drops its part together with the separator, so the text does not begin with a
  // stray dot.
  EXPECT_EQ(structuredProgressDetail(r), "Restzeit 01:05");
}

TEST(ProgressTexts, SpeedEtaAndPlainLines) {
  EXPECT_EQ(formatProgressSpeed(512), "512 B/s");
  EXPECT_EQ(formatProgressSpeed(1536), "1.5 KiB/s");
  EXPECT_EQ(formatProgressSpeed(150 * 1024), "150 KiB/s");
  EXPECT_EQ(formatProgressSpeed(3.5 * 1024 * 1024), "3.5 MiB/s");
  // TiB is the largest unit, so the number grows past 1024 instead of moving on. The leading
  // 2000.0 keeps the whole product in double; as int it would overflow.
  EXPECT_EQ(formatProgressSpeed(2000.0 * 1024 * 1024 * 1024 * 1024), "2000 TiB/s");
  EXPECT_EQ(formatProgressETA(65.4), "01:05");
  EXPECT_EQ(formatProgressETA(3725), "01:02:05");
  // Rounding comes before the split into minutes and seconds: 59.5 becomes 60 and then "01:00",
  // not "00:60".
  EXPECT_EQ(formatProgressETA(59.5), "01:00");  // halves away from zero
  EXPECT_EQ(formatProgressETA(-3), "00:00");

  EXPECT_EQ(normalizeSpeedLabel(" 2.5mib/s "), "2.5 Mib/s");
  EXPECT_EQ(normalizeSpeedLabel("2.5 MiB/s"), "2.5 MiB/s");
  EXPECT_EQ(normalizeSpeedLabel("fast"), "fast");
  EXPECT_EQ(normalizeSpeedLabel(""), "");

  // The tool's own digits are kept, hence "2.50" where appendProgressSpeed would be expected to
  // shorten, and the fragment note is left out.
  EXPECT_EQ(simplifyProgressDetail("[download]  42.5% of ~ 10.00MiB at  2.50MiB/s ETA 00:03 (frag 3/7)"),
            "Ø 2.50 MiB/s · Restzeit 00:03");
  EXPECT_EQ(simplifyProgressDetail("[download]  42.5% of 10.00MiB ETA 1:02:03"), "Restzeit 1:02:03");
  EXPECT_EQ(simplifyProgressDetail("[download]  42.5% of 10.00MiB at Unknown B/s ETA Unknown"), "Ø —");

  EXPECT_EQ(parseFallbackDownloadPercent("[download]  42.5% of 10.00MiB"), 42.5);
  EXPECT_EQ(parseFallbackDownloadPercent("[DOWNLOAD] 100% of 10.00MiB in 00:01"), 100);
  // A percent sign in a file name must not be read as progress.
  EXPECT_FALSE(parseFallbackDownloadPercent("[download] Destination: /t/100% Hits.mp4"));
  EXPECT_FALSE(parseFallbackDownloadPercent("42%"));
}

TEST(SelectedVideoMarker, LabelsTheChosenHeightAndRate) {
  struct Case {
    std::string line;
    std::optional<std::string> label;
  };
  // Unlike the progress marker, this one must open the trimmed line and be followed by exactly two
  // fields. A rate of 25 adds no suffix, while "50.0" becomes "50"; a missing or zero height gives
  // no label.
  const std::vector<Case> cases = {
      {"KAVRIN_SELECTED_VIDEO|1080|25", "1080p"},
      {"  KAVRIN_SELECTED_VIDEO| 720 | 50.0 ", "720p50"},
      {"KAVRIN_SELECTED_VIDEO|1088|NA", "1080p"},  // snapped to the common height
      {"KAVRIN_SELECTED_VIDEO|360|", "360p"},
      {"KAVRIN_SELECTED_VIDEO||", std::nullopt},  // a direct file without height
      {"KAVRIN_SELECTED_VIDEO|0|25", std::nullopt},
      {"KAVRIN_SELECTED_VIDEO|720", std::nullopt},
      {"KAVRIN_SELECTED_VIDEO|720|25|x", std::nullopt},
      {"x KAVRIN_SELECTED_VIDEO|720|25", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseSelectedVideoQualityMarker(c.line), c.label) << c.line;
}

// The count is the number of ids joined by plus signs, so 137+140+251 gives 3. An id may itself
// contain ": ", and an empty format list gives nothing rather than 0.
TEST(AnnouncedFormats, CountsThePartsOfTheOneFormat) {
  EXPECT_EQ(parseAnnouncedFormatComponents("[info] manifest: Downloading 1 format(s): 0+1"), 2);
  EXPECT_EQ(parseAnnouncedFormatComponents("[info] Clip ffmpeg Remux: Downloading 1 format(s): mp4"), 1);
  EXPECT_EQ(parseAnnouncedFormatComponents("[info] a: b: Downloading 1 format(s): 137+140+251"), 3);
  EXPECT_FALSE(parseAnnouncedFormatComponents("[info] x: Downloading 2 format(s): 22, 18"));
  EXPECT_FALSE(parseAnnouncedFormatComponents("[generic] x: Downloading webpage"));
  EXPECT_FALSE(parseAnnouncedFormatComponents("[info] x: Downloading 1 format(s): "));
}

// Real lines of the tool, and lines where a title, an item id or a folder
// holds the class words.
TEST(PostprocessingLines, ClassWordsCountOnlyInTheToolsOwnWords) {
  struct Case {
    std::string line;
    std::string detail;  // empty: no class
  };
  const std::string general = "Nachbearbeitung läuft";
  // For conversions the target format in the tool's words decides: "to mkv" keeps the general
  // video text even when the folder is called "avi clips".
  const std::vector<Case> cases = {
      {R"([Merger] Merging formats into "/t/tmp/manifest.mp4")", general},
      {"[ExtractAudio] Destination: /t/tmp/Song.mp3", general},
      {R"([VideoRemuxer] Not remuxing media file "/t/tmp/x.mp4"; already is in target format mp4)", general},
      {"[VideoRemuxer] Remuxing video from webm to mp4; Destination: /t/tmp/x.mp4", general},
      {"[ffmpeg] Merging formats into /t/x.mp4", general},
      {"[VideoConvertor] Converting video from mp4 to avi; Destination: /t/tmp/x.avi", "AVI wird konvertiert"},
      {"[VideoConvertor] Converting video from webm to mkv; Destination: /t/avi clips/x.mkv", "Video wird konvertiert"},
      {"[VideoConvertor] Converting video from mp4 to mov; Destination: /t/x.avi.d/x.mov", "Video wird konvertiert"},
      {"[KavrinQuickTime] Preparing QuickTime MP4", "MP4 wird für QuickTime vorbereitet"},
      // Titles, item ids and folders that hold class words.
      {"[generic] Clip ffmpeg Remux: Downloading webpage", ""},
      {"[info] Merger ExtractAudio: Downloading 1 format(s): mp4", ""},
      {"[youtube] converting video: Downloading webpage", ""},
      {"[download] Destination: /t/ffmpeg merger tmp/KAVRIN-download-7-123/Clip ffmpeg Remux.mp4", ""},
      {"[download] Destination: ~/remux/x.mp4", ""},
      {"[generic] Extracting URL: http://127.0.0.1:8000/ffmpeg/remux.mp4", ""},
      {R"([Metadata] Adding metadata to "/t/Mix ffmpeg Remux (Merger)/x.mp4")", ""},
      {R"([MoveFiles] Moving file "/t/ffmpeg/x.mp4" to "/t/Merger/x.mp4")", ""},
      {"Deleting original file /t/ffmpeg merger tmp/x.f1.m4a (pass -k to keep)", ""},
      {"[download] /t/remux/x.mp4 has already been downloaded", ""},
      {"[KavrinQuickTime] Preparing QuickTime MP4 /t/ffmpeg", ""},
  };
  for (const auto& c : cases) {
    // The classifier expects lower-cased input. The detail is read after this statement, when a
    // temporary lowered line is already gone, so it must not be a view into that line.
    auto cls = classifyDownloadPostprocessingLine(toLowerText(c.line));
    EXPECT_EQ(cls ? std::string(cls->detail) : std::string(), c.detail) << c.line;
  }
  // The table compares just the detail, so the history text is checked here.
  auto avi =
      classifyDownloadPostprocessingLine("[videoconvertor] converting video from mp4 to avi; destination: /t/x.avi");
  ASSERT_TRUE(avi);
  EXPECT_EQ(avi->historyEntry, "AVI-Konvertierung läuft");
}

TEST(PostprocessingLines, DestinationAndAlreadyDownloaded) {
  EXPECT_TRUE(announcesDownloadDestination("[download] destination: /t/x.mp4"));
  EXPECT_TRUE(announcesDownloadDestination("[videoconvertor] converting video from mp4 to avi; destination: /t/x"));
  // The word stands inside a quoted path here, which ends the tool's own words before it.
  EXPECT_FALSE(announcesDownloadDestination(R"([merger] merging formats into "/t/destination: x/y.mp4")"));
  EXPECT_FALSE(announcesDownloadDestination("deleting original file /t/destination: x/y.mp4"));

  // This phrase follows the path, so it can't be found in the words before the first path; the
  // next two cases show that it must not count inside a path or under another tag.
  EXPECT_TRUE(reportsAlreadyDownloaded("[download] /t/x.mp4 has already been downloaded"));
  EXPECT_FALSE(reportsAlreadyDownloaded("[download] destination: /t/has already been downloaded/x.mp4"));
  EXPECT_FALSE(reportsAlreadyDownloaded("[generic] has already been downloaded: downloading webpage"));
}

}  // namespace
}  // namespace kavrin
