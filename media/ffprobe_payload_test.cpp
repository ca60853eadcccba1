/*
 * Feeds JSON text to decodeFFprobePayload and checks both outcomes. The first test reads a whole
 * document and looks at the streams, format and tags it yields, null parts included. The second
 * runs a table of unfit texts and compares the error messages as exact strings, so a change of
 * wording in the decoder has to be made in the table too.
 */
#include "media/ffprobe_payload.h"

#include <gtest/gtest.h>

namespace kavrin {
namespace {

TEST(FFprobePayload, ReadsStreamsFormatAndTags) {
  auto payload = decodeFFprobePayload(R"({"streams":[
      {"index":0,"codec_type":"video","codec_name":"h264","width":1920,"height":1080,"avg_frame_rate":"25/1",
       "r_frame_rate":"50/2","bit_rate":"100","disposition":{"default":1,"attached_pic":0},"tags":{"language":"deu"}},
      {"codec_type":"video","width":600,"height":600,"disposition":{"attached_pic":1}},
      null],
      "format":{"format_name":"mov,mp4","duration":"12.5","bit_rate":"900","tags":{"title":"T","comment":null}}})");
  ASSERT_TRUE(payload) << payload.error().message();
  // The null entry keeps its slot, so positions here are those of the JSON array.
  ASSERT_EQ(payload->streams.size(), 3u);
  const ffprobeStream& video = payload->streams[0];
  EXPECT_EQ(video.codec_name, "h264");
  EXPECT_EQ(video.width, 1920);
  EXPECT_EQ(video.r_frame_rate, "50/2");
  EXPECT_EQ(video.disposition.attached_pic, 0);
  EXPECT_EQ(video.tags, (FFprobeTagSet{{"language", "deu"}}));
  EXPECT_EQ(payload->streams[1].disposition.attached_pic, 1);
  EXPECT_EQ(payload->streams[2].codec_type, "");  // a null stream is an empty one
  EXPECT_EQ(payload->format.duration, "12.5");
  // A null tag reads as an empty one, which the tags' normalisation drops.
  EXPECT_EQ(payload->format.tags, (FFprobeTagSet{{"comment", ""}, {"title", "T"}}));

  EXPECT_TRUE(decodeFFprobePayload("null"));
  EXPECT_TRUE(decodeFFprobePayload(R"({"streams":null,"format":null})"));
}

// The place is a path with indices from zero: {} passes as streams[0], so the 5 after it is
// reported as streams[1]. Nothing is converted to fit: "1920", 1920.5 and true are no integers,
// and 12.5 is no string.
TEST(FFprobePayload, RefusesWhatDoesNotFitNamingItsPlace) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"", "keine gültige JSON-Ausgabe"},
      {R"({"streams":[)", "keine gültige JSON-Ausgabe"},
      {"[]", "JSON-Objekt erwartet"},
      {R"({"streams":{}})", "streams passt nicht: expected an array"},
      {R"({"streams":[{},5]})", "streams[1] passt nicht: expected an object"},
      {R"({"streams":[{"width":"1920"}]})", "streams[0].width passt nicht: expected an integer"},
      {R"({"streams":[{"width":1920.5}]})", "streams[0].width passt nicht: expected an integer"},
      {R"({"streams":[{"disposition":{"attached_pic":true}}]})",
       "streams[0].disposition.attached_pic passt nicht: expected an integer"},
      {R"({"streams":[{"disposition":[]}]})", "streams[0].disposition passt nicht: expected an object"},
      {R"({"format":{"tags":{"title":1}}})", "format.tags.title passt nicht: expected a string"},
      {R"({"format":{"duration":12.5}})", "format.duration passt nicht: expected a string"},
  };
  for (const auto& c : cases) {
    auto got = decodeFFprobePayload(c.text);
    // A wrongly accepted text ends the test here, because error() below needs a failed result.
    ASSERT_FALSE(got) << c.text;
    EXPECT_EQ(got.error().message(), c.error) << c.text;
  }
}

}  // namespace
}  // namespace kavrin
