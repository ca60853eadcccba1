/*
 * Pins the JSON form of the download request and result records, from text to record and back to
 * text. The cases parse a text with parseJsonText, read it with recordFromJson and compare the
 * exact string that dumpJson writes, so a changed key order or a key newly kept or dropped makes
 * them fail. Reading has to be lenient about key order, unknown keys, nulls and the spelling of
 * words, yet strict about the kind of a value. The result cases build records with
 * downloadResultOf or by hand and check which keys are left out.
 */
#include "media/request_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/source_errors.h"

namespace kavrin {
namespace {

// A request as the page sends it: keys in the page's own order, one unknown
// key and explicit nulls, which must not matter.
constexpr const char* kPageRequest = R"({
  "url": "https://www.ardmediathek.de/video/tatort/folge-7/Y3JpZDovL2Rhc2Vyc3RlLmRl",
  "jobId": 41,
  "runToken": "run-7f3a",
  "mode": "video",
  "title": "Tatort: Folge 7",
  "artist": "",
  "source": "ardmediathek.de",
  "uploadDate": "20240102",
  "resolvedAudioTitle": "Folge 7",
  "resolvedAudioArtist": null,
  "thumbnail": "https://api.ardmediathek.de/image-service/images/urn:ard:image:1",
  "analysisValidated": true,
  "targetDir": "/home/u/Downloads",
  "videoQuality": "1080p",
  "videoFormat": "mp4",
  "mp4OlderMacCompatibility": false,
  "audioFormat": "",
  "audioQuality": "best",
  "pattern": "{title}",
  "conflictRule": "number",
  "channelAppend": false,
  "playlistTitle": "Tatort",
  "playlistOrderNumbering": true,
  "playlistIndex": 3,
  "playlistCount": 12.0,
  "episodeNumbering": true,
  "series": "Tatort",
  "season": "1",
  "episode": "Folge 7",
  "seasonNumber": 1,
  "episodeNumber": 7,
  "filenameOptionsEnabled": true,
  "filenameArtist": false,
  "filenameQuality": true,
  "filenameCompatibilityFilter": true,
  "filenameCustomPattern": false,
  "audioFilenameArtist": false,
  "audioFilenameQuality": false,
  "audioCompatibilityFilter": false,
  "queueGroup": "ignored by the back end"
})";

TEST(DownloadRequestJson, PageRequestRoundTripsInDeclarationOrder) {
  auto parsed = recordFromJson<DownloadRequest>(parseJsonText(kPageRequest));
  ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
  // The input starts with url and the output with jobId, so the order comes from the record's
  // field list. The empty artist, the null resolvedAudioArtist, the false flags and the unknown
  // queueGroup vanish, while the empty audioFormat stays because it is a plain wire::field.
  // mp4OlderMacCompatibility keeps its false, since an optional that holds a value is not empty,
  // and 12.0 is written as 12.
  EXPECT_EQ(
      dumpJson(toJson(*parsed)),
      R"({"jobId":41,"runToken":"run-7f3a","url":"https://www.ardmediathek.de/video/tatort/folge-7/Y3JpZDovL2Rhc2Vyc3RlLmRl",)"
      R"("title":"Tatort: Folge 7","source":"ardmediathek.de","uploadDate":"20240102","resolvedAudioTitle":"Folge 7",)"
      R"("thumbnail":"https://api.ardmediathek.de/image-service/images/urn:ard:image:1","analysisValidated":true,)"
      R"("targetDir":"/home/u/Downloads","mode":"video","videoQuality":"1080p","videoFormat":"mp4",)"
      R"("mp4OlderMacCompatibility":false,"audioFormat":"","audioQuality":"best","pattern":"{title}",)"
      R"("conflictRule":"number","playlistTitle":"Tatort","playlistOrderNumbering":true,"playlistIndex":3,)"
      R"("playlistCount":12,"episodeNumbering":true,"series":"Tatort","season":"1","episode":"Folge 7",)"
      R"("seasonNumber":1,"episodeNumber":7,"filenameOptionsEnabled":true,"filenameQuality":true,)"
      R"("filenameCompatibilityFilter":true})");
}

TEST(DownloadRequestJson, EmptyRequestKeepsOnlyTheAlwaysPresentKeys) {
  DownloadRequest empty;
  // The audit hook never reaches the JSON form.
  empty.smokeAudioCommand = [](const std::vector<std::string>&) {};
  // These ten keys are written even from default values. mp4OlderMacCompatibility is a plain field
  // too, but an optional without a value writes no key.
  EXPECT_EQ(dumpJson(toJson(empty)),
            R"({"jobId":0,"url":"","targetDir":"","mode":"video","videoQuality":"","videoFormat":"",)"
            R"("audioFormat":"","audioQuality":"","pattern":"","conflictRule":"skip"})");

  // Reading the short form back must restore the defaults: the absent flag stays absent and does
  // not turn into false, which would select the other mode.
  auto back = recordFromJson<DownloadRequest>(toJson(empty));
  ASSERT_TRUE(back.has_value());
  EXPECT_FALSE(back->mp4OlderMacCompatibility.has_value());
  EXPECT_FALSE(back->smokeAudioCommand);

  auto withFlag = recordFromJson<DownloadRequest>(parseJsonText(R"({"mp4OlderMacCompatibility":true})"));
  ASSERT_TRUE(withFlag.has_value());
  EXPECT_EQ(withFlag->mp4OlderMacCompatibility, std::optional<bool>(true));
}

TEST(DownloadRequestJson, RefusesValuesOfTheWrongKind) {
  struct Case {
    const char* json;
    const char* key;  // named in the error
  };
  // Numbers must be whole and fit a signed 64-bit integer: 1.5 has a fraction, 1e300 is far too
  // large, and 18446744073709551615 is about twice the largest signed value. No kind is converted
  // into another, so the text "41" and the value true are no numbers, and 1 is no boolean.
  const Case cases[] = {
      {R"({"jobId":"41"})", "jobId"},
      {R"({"jobId":1.5})", "jobId"},
      {R"({"jobId":1e300})", "jobId"},
      {R"({"jobId":18446744073709551615})", "jobId"},
      {R"({"playlistIndex":true})", "playlistIndex"},
      {R"({"title":7})", "title"},
      {R"({"analysisValidated":"true"})", "analysisValidated"},
      {R"({"mp4OlderMacCompatibility":1})", "mp4OlderMacCompatibility"},
      {R"({"series":["a"]})", "series"},
  };
  for (const auto& c : cases) {
    auto parsed = recordFromJson<DownloadRequest>(parseJsonText(c.json));
    ASSERT_FALSE(parsed.has_value()) << c.json;
    // The message has to name the key, or a refused request with its many fields could not be
    // traced to the bad value.
    EXPECT_NE(parsed.error().message().find(c.key), std::string::npos) << parsed.error().message();
  }
  // The top level must be an object: an array or a bare null is refused, although a null for a
  // single key is accepted.
  EXPECT_FALSE(recordFromJson<DownloadRequest>(parseJsonText("[1]")).has_value());
  EXPECT_FALSE(recordFromJson<DownloadRequest>(Json()).has_value());
}

// The mode and the conflict rule are words people and older pages spell in
// other cases; the call never fails on them. An empty or other mode is
// video; an other rule keeps the file there, as "skip" does.
TEST(DownloadRequestJson, ReadsModeAndConflictRuleInAnyCase) {
  struct Case {
    const char* json;
    DownloadMode mode;
    ConflictRule rule;
  };
  // Spaces around a word are ignored as well as its case, so " AUDIO " reads as audio. In the last
  // row a null mode and a missing rule leave the defaults in place.
  const Case cases[] = {
      {R"({"mode":"Audio","conflictRule":"Skip"})", DownloadMode::audio, ConflictRule::skip},
      {R"({"mode":" AUDIO ","conflictRule":"NUMBER"})", DownloadMode::audio, ConflictRule::number},
      {R"({"mode":"","conflictRule":"Number"})", DownloadMode::video, ConflictRule::number},
      {R"({"mode":"Video","conflictRule":""})", DownloadMode::video, ConflictRule::skip},
      {R"({"mode":"film","conflictRule":"overwrite"})", DownloadMode::video, ConflictRule::skip},
      {R"({"mode":null})", DownloadMode::video, ConflictRule::skip},
  };
  for (const auto& c : cases) {
    auto parsed = recordFromJson<DownloadRequest>(parseJsonText(c.json));
    ASSERT_TRUE(parsed.has_value()) << c.json << ": " << parsed.error().message();
    EXPECT_EQ(parsed->mode, c.mode) << c.json;
    EXPECT_EQ(parsed->conflictRule, c.rule) << c.json;
  }
  // Written back in the one spelling the rest of the system compares.
  auto audio = recordFromJson<DownloadRequest>(parseJsonText(R"({"mode":"Audio","conflictRule":"Number"})"));
  ASSERT_TRUE(audio.has_value());
  const Json back = toJson(*audio);
  EXPECT_EQ(back["mode"], "audio");
  EXPECT_EQ(back["conflictRule"], "number");
}

TEST(DownloadRequestJson, AcceptsLargestSafeJobIdAndNegativeWholeNumbers) {
  // 9007199254740991 is 2 to the 53rd minus 1, the largest integer a JavaScript number holds
  // safely, so ids from the page must survive up to there. The season -2 passes because reading
  // checks the kind and not the meaning, and 4.0 counts as whole.
  auto parsed = recordFromJson<DownloadRequest>(
      parseJsonText(R"({"jobId":9007199254740991,"seasonNumber":-2,"episodeNumber":4.0})"));
  ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
  EXPECT_EQ(parsed->jobId, 9007199254740991);
  EXPECT_EQ(parsed->seasonNumber, -2);
  EXPECT_EQ(parsed->episodeNumber, 4);
}

// Every result says its outcome; empties are left out.
TEST(DownloadResultJson, LeavesOutEmptiesAndNestsTheSourceError) {
  DownloadResult paused = downloadResultOf(DownloadOutcome::paused, "Download pausiert.");
  // The flags follow from the outcome: paused gives success false and canceled true.
  EXPECT_EQ(dumpJson(toJson(paused)),
            R"({"success":false,"canceled":true,"message":"Download pausiert.","outcome":"paused"})");

  DownloadResult done = downloadResultOf(DownloadOutcome::completed, "", "/home/u/Music");
  // Here canceled is false and so left out, while the empty message stays as a key that is always
  // written.
  EXPECT_EQ(dumpJson(toJson(done)),
            R"({"success":true,"message":"","outputDir":"/home/u/Music","outcome":"completed"})");

  // Built without downloadResultOf, so success and outcome keep their member defaults, which agree
  // with each other.
  DownloadResult failed{.message = "x"};
  failed.sourceError = sourceErrorForCode("https://www.arte.tv/de/videos/1/", kErrDRMProtected, "");
  Json json = toJson(failed);
  ASSERT_TRUE(json.contains("sourceError"));
  EXPECT_EQ(json["sourceError"]["code"], "DRM_PROTECTED");
  // The four keys are success, message, sourceError and outcome.
  EXPECT_EQ(json.size(), 4u);
  EXPECT_EQ(json["sourceError"], Json(*failed.sourceError));
  // A result nobody classified is a failure.
  EXPECT_EQ(json["outcome"], "failed");
}

}  // namespace
}  // namespace kavrin
