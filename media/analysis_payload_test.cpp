/*
 * Checks the payload readers and the format predicates against inline documents, simulated tool
 * output and fixture files. The reader tests cover picking one document out of noisy output, type
 * rules, repeated keys and nesting depth; text and parsed values are decoded side by side because
 * both paths must give equal records. The format tests build entries by hand or take them from
 * fixtures, then check the DRM, image and download decisions. Many tests run a table of cases and
 * stream the case's name or input into the failure message, so a failing row can be found.
 */
#include "media/analysis_payload.h"

#include <gtest/gtest.h>

#include <limits>

#include "testing/payload_fixtures.h"

namespace kavrin {
namespace {

// Covers the search through mixed output: log lines are passed over, a later decodable line beats
// an earlier one, and a document spread over several lines is still found whole.
TEST(AnalysisPayload, PicksTheDocumentOutOfToolOutput) {
  const std::string pretty = loadPayloadFixtureText("zdf_video.json");
  struct Case {
    const char* name;
    std::string output;
    std::optional<std::string> title;
  };
  // A title of nullopt means that no payload at all is expected, which differs from a payload with
  // an empty title. In the UTF-8 row the single byte E9 must come back as the three bytes of
  // U+FFFD.
  const std::vector<Case> cases = {
      {"warnings around the json", "WARNING: slow\n  {\"title\":\"a\"}  \n[download] 10%\nWARNING: end", "a"},
      {"the last decodable line wins", "{\"title\":\"first\"}\n{\"title\":\"second\"}", "second"},
      {"a broken last line falls back", "{\"title\":\"first\"}\n{\"title\":\"cut", "first"},
      {"a document over several lines", pretty, "heute journal vom 1. Dezember 2025"},
      {"a line of the wrong type is skipped", "{\"title\":\"ok\"}\n{\"duration\":\"12\"}", "ok"},
      {"empty output", "  \n ", std::nullopt},
      {"no json at all", "ERROR: Unsupported URL: https://example.org", std::nullopt},
      {"a json list is no payload", "[1,2]", std::nullopt},
      {"invalid utf-8 in a title", "{\"title\":\"Caf\xE9\"}", "Caf\xEF\xBF\xBD"},
      {"a lone surrogate escape", R"({"title":"x\udc80y","artist":"\ud83c\udfb5"})", "x\xEF\xBF\xBDy"},
  };
  for (const auto& c : cases) {
    auto payload = parseMediaProbePayload(c.output);
    // The fatal assertion ends the test on a mismatch, so the title below is dereferenced only
    // when the case has one.
    ASSERT_EQ(payload.has_value(), c.title.has_value()) << c.name;
    if (payload) {
      EXPECT_EQ(payload->title, *c.title) << c.name;
    }
  }
  // The surrogate row above checks the title alone; this confirms that a proper pair decodes to
  // one four-byte character.
  auto emoji = parseMediaProbePayload(R"({"artist":"\ud83c\udfb5"})");
  ASSERT_TRUE(emoji);
  EXPECT_EQ(emoji->artist, "\xF0\x9F\x8E\xB5");  // a valid pair stays a pair
}

// Fixes which JSON types a field accepts. A wrong type anywhere in a field that is read refuses
// the whole document, even inside a format of a nested entry, while null and unknown keys are
// tolerated.
TEST(AnalysisPayload, StrictTypes) {
  struct Case {
    const char* json;
    bool ok;
  };
  // Integer fields go by how the number is written: a height of 1080.0 or 1e3 is refused although
  // both are whole. The playlist_count pair sits on the 64-bit limit, where 9223372036854775807
  // fits and one more is refused instead of wrapping. has_drm accepts even an object, because its
  // meaning is worked out later by formatHasDRM.
  const Case cases[] = {
      {R"({"duration":"12"})", false},
      {R"({"duration":12})", true},
      {R"({"duration":12.5,"title":null,"formats":null,"entries":null})", true},
      {R"({"formats":[{"height":1080.0}]})", false},
      {R"({"formats":[{"height":1e3}]})", false},
      {R"({"formats":[{"fps":"25"}]})", false},
      {R"({"formats":[{"fps":25,"abr":129.5,"has_drm":{"x":1}}]})", true},
      {R"({"playlist_index":1.5})", false},
      {R"({"timestamp":1700000000.5})", true},
      {R"({"timestamp":"1700000000"})", false},
      {R"({"playlist_count":9223372036854775807})", true},
      {R"({"playlist_count":9223372036854775808})", false},
      {R"({"season_number":true})", false},
      {R"({"is_live":1})", false},
      {R"({"is_live":null})", true},
      {R"({"title":5})", false},
      {R"({"entries":{}})", false},
      {R"({"entries":[null,{"title":"x"}]})", true},
      {R"({"entries":[{"formats":[{"vcodec":false}]}]})", false},
      {R"({"unknown":{"deep":[1,"x",null]}})", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decodeMediaProbePayload(parseJsonText(c.json)).has_value(), c.ok) << c.json;
  }
}

// Guards the equality of the streaming path and the tree path, first on fixtures of different
// shapes and then on has_drm values, whose JSON type must survive both ways.
TEST(AnalysisPayload, TextAndParsedValueDecodeAlike) {
  for (const char* name : {"youtube_video.json", "youtube_flat_playlist.json", "ard_collection.json",
                           "orf_multi_video.json", "arte_video.json", "generic_three_video_page.json"}) {
    const std::string text = loadPayloadFixtureText(name);
    auto fromText = decodeMediaProbePayloadText(text);
    auto fromValue = decodeMediaProbePayload(parseJsonText(text));
    // Both decodes must succeed before they are compared; two empty optionals would otherwise
    // prove nothing.
    ASSERT_TRUE(fromText && fromValue) << name;
    EXPECT_EQ(*fromText, *fromValue) << name;
  }
  struct Case {
    const char* json;
    bool drm;
    std::size_t formats;
  };
  // An empty list, an object holding false and a padded "maybe" count as DRM, while the number 0
  // does not. The last row would report two formats, or DRM, if the first list were kept or
  // merged.
  const Case cases[] = {
      {R"({"formats":[{"has_drm":[]}]})", true, 1},
      {R"({"formats":[{"has_drm":{"widevine":false}}]})", true, 1},
      {R"({"formats":[{"has_drm":" maybe "}]})", true, 1},
      {R"({"formats":[{"has_drm":0}]})", false, 1},
      // A repeated key replaces the earlier list.
      {R"({"formats":[{"has_drm":true},{}],"formats":[{"has_drm":false}]})", false, 1},
  };
  for (const auto& c : cases) {
    for (auto payload : {decodeMediaProbePayloadText(c.json), decodeMediaProbePayload(parseJsonText(c.json))}) {
      ASSERT_TRUE(payload) << c.json;
      ASSERT_EQ(payload->formats.size(), c.formats) << c.json;
      EXPECT_EQ(formatHasDRM(payload->formats[0]), c.drm) << c.json;
    }
  }
}

// With a repeated key the last value counts, read from text as from a
// parsed value (which keeps only the last): an earlier value of the wrong
// type, a failed list element or a null leave no trace of their own.
TEST(AnalysisPayload, RepeatedKeysTakeTheLastValueBothWays) {
  struct Case {
    const char* json;
    bool ok;
  };
  // Several rows come in mirrored pairs: fps "x" and then 25 is accepted, 25 and then "x" is
  // refused. This shows that an error has to be forgotten when its key comes again, and that an
  // earlier good value does not excuse a bad last one.
  const Case cases[] = {
      {R"({"formats":"","formats":[]})", true},
      {R"({"formats":[],"formats":""})", false},
      {R"({"formats":["x",[1]],"formats":[{"fps":25}]})", true},
      {R"({"formats":[{"height":"x"}],"formats":[]})", true},
      {R"({"formats":[{"fps":"x","fps":25}]})", true},
      {R"({"formats":[{"fps":25,"fps":"x"}]})", false},
      {R"({"entries":[{"title":5}],"entries":[{"title":"a"}]})", true},
      {R"({"entries":[{"title":"a"}],"entries":[{"entries":{}}]})", false},
      {R"({"title":"x","title":null,"duration":"9","duration":3,"is_live":true,"is_live":null})", true},
      {R"({"formats":[{"has_drm":true}],"formats":null})", true},
  };
  for (const auto& c : cases) {
    auto fromText = decodeMediaProbePayloadText(c.json);
    auto fromValue = decodeMediaProbePayload(parseJsonText(c.json));
    EXPECT_EQ(fromText.has_value(), c.ok) << c.json;
    // Agreement is asserted fatally, so a value in fromText guarantees one in fromValue for the
    // comparison below.
    ASSERT_EQ(fromText.has_value(), fromValue.has_value()) << c.json;
    if (fromText) {
      EXPECT_EQ(*fromText, *fromValue) << c.json;
    }
  }
  auto last = decodeMediaProbePayloadText(R"({"title":"x","title":null,"duration":"9","duration":3})");
  ASSERT_TRUE(last);
  // The later null resets the title to its empty default and does not leave "x" standing.
  EXPECT_EQ(last->title, "");
  EXPECT_EQ(last->duration, 3);
}

// Separates two kinds of depth: brackets under an ignored key may go very deep, while nested
// entries, which build records inside records, are limited by kMaxPayloadNesting.
TEST(AnalysisPayload, NestingIsBounded) {
  // Deep nesting under a key the record does not read is skipped, both
  // from text and from a parsed value.
  std::string skipped = R"({"title":"t","x":)" + std::string(20000, '[') + std::string(20000, ']') + "}";
  ASSERT_TRUE(decodeMediaProbePayloadText(skipped));
  ASSERT_TRUE(decodeMediaProbePayload(parseJsonText(skipped)));

  std::string deep;
  // Opens one entries list more than the limit and puts an empty object in the innermost, so depth
  // is the one thing wrong with this otherwise valid document.
  for (int i = 0; i < kMaxPayloadNesting + 1; ++i) deep += R"({"entries":[)";
  deep += "{}";
  for (int i = 0; i < kMaxPayloadNesting + 1; ++i) deep += "]}";
  EXPECT_FALSE(parseMediaProbePayload(deep));

  // Moderate nesting has to pass, or a reader that refused nested entries altogether would satisfy
  // the check above.
  std::string fine = R"({"entries":[{"entries":[{"title":"leaf"}]}]})";
  auto payload = parseMediaProbePayload(fine);
  ASSERT_TRUE(payload);
  EXPECT_EQ(payload->entries.at(0).entries.at(0).title, "leaf");
}

// Ties the decoded fields to real document shapes. Other tests rely on these facts, such as the
// storyboard being the first format of the video fixture.
TEST(AnalysisPayload, FixtureShapes) {
  auto video = loadPayloadFixture("youtube_video.json");
  EXPECT_EQ(video.type, "video");
  EXPECT_EQ(video.duration, 213);
  // Fatal because the following lines index into the list.
  ASSERT_EQ(video.formats.size(), 11u);
  EXPECT_EQ(video.formats[0].format_note, "storyboard");
  EXPECT_DOUBLE_EQ(video.formats[2].abr, 129.5);
  EXPECT_EQ(video.formats.back().height, 360);

  auto playlist = loadPayloadFixture("youtube_flat_playlist.json");
  EXPECT_EQ(playlist.extractor, "youtube:tab");
  EXPECT_EQ(playlist.playlist_count, 8);
  ASSERT_EQ(playlist.entries.size(), 8u);
  EXPECT_EQ(playlist.entries[0].ie_key, "Youtube");
  // Flat playlist entries can lack a page URL; the missing key must read as an empty string and
  // not fail the entry.
  EXPECT_TRUE(playlist.entries[0].webpage_url.empty());
}

TEST(FormatTests, DRMByJsonType) {
  struct Case {
    const char* hasDrm;  // nullptr: key absent
    bool drm;
  };
  // Numbers count as DRM when not zero, so 2 does and 0.0 does not. Strings are compared without
  // regard to case or outer blanks, so " YES " counts and "no" does not. Lists and objects count
  // even when empty.
  const Case cases[] = {
      {nullptr, false}, {"null", false}, {"true", true},      {"false", false},    {"0", false},
      {"2", true},      {"0.0", false},  {"\"Maybe\"", true}, {"\" YES \"", true}, {"\"no\"", false},
      {"\"1\"", true},  {"[]", true},    {"{}", true},
  };
  for (const auto& c : cases) {
    formatEntry f;
    // Without an assignment the field keeps its default, which tests an absent key apart from an
    // explicit null.
    if (c.hasDrm) f.has_drm = parseJsonText(c.hasDrm);
    EXPECT_EQ(formatHasDRM(f), c.drm) << (c.hasDrm ? c.hasDrm : "absent");
  }
}

TEST(FormatTests, ImagesAndDownloadableMedia) {
  struct Case {
    const char* name;
    formatEntry f;
    bool image;
    bool downloadable;
  };
  // Builds an entry from the five fields that vary between the rows; the others keep their
  // defaults.
  auto fmt = [](std::string vcodec, std::string acodec, std::string ext, std::string protocol, std::string note = "") {
    formatEntry f;
    f.vcodec = std::move(vcodec);
    f.acodec = std::move(acodec);
    f.ext = std::move(ext);
    f.protocol = std::move(protocol);
    f.format_note = std::move(note);
    return f;
  };
  // Codecs, extension and protocol are those of ordinary media, so has_drm alone has to rule this
  // entry out.
  formatEntry drm = fmt("avc1", "mp4a", "mp4", "https");
  drm.has_drm = true;
  const std::vector<Case> cases = {
      {"aac audio only", fmt("none", "mp4a.40.2", "m4a", "https"), false, true},
      {"video codec", fmt("avc1", "none", "mp4", "m3u8_native"), false, true},
      {"codec NONE in capitals", fmt("NONE", " None ", "", ""), false, false},
      {"storyboard whatever its codecs", fmt("avc1", "mp4a", "mhtml", "mhtml", "storyboard"), true, false},
      {"thumbnail jpg", fmt("", "", "jpg", "https"), true, false},
      {"drm", drm, false, false},
      // A direct link or an HTML5 <video> source: no codecs, a media file.
      {"plain mp4 over http", fmt("", "", "mp4", "http"), false, true},
      {"plain mp3 over https", fmt("none", "", "MP3", "HTTPS"), false, true},
      // Codecs that are not declared are unknown, not missing: a bare HLS
      // media playlist, an HDS manifest, a file of any extension is media
      // the tool downloads. Only "none" for both rules media out.
      {"media playlist without codecs", fmt("", "", "mp4", "m3u8_native"), false, true},
      {"declared without streams", fmt("none", "none", "mp4", "https"), false, false},
      {"no extension", fmt("", "", "", "https"), false, true},
      {"unknown extension", fmt("", "", "bin", "https"), false, true},
      {"hds manifest", fmt("", "", "flv", "f4m"), false, true},
  };
  // Both predicates run on each row because they are not opposites: the DRM row and the rows
  // without streams are neither image nor downloadable.
  for (const auto& c : cases) {
    EXPECT_EQ(formatLooksLikeImageOnlyOrPlaceholder(c.f), c.image) << c.name;
    EXPECT_EQ(formatLooksLikeDownloadableMedia(c.f), c.downloadable) << c.name;
  }

  for (const char* fixture : {"generic_direct_mp4.json", "generic_direct_mp3.json", "generic_one_video_page.json"}) {
    auto payload = loadPayloadFixture(fixture);
    ASSERT_EQ(payload.formats.size(), 1u) << fixture;
    EXPECT_TRUE(formatLooksLikeDownloadableMedia(payload.formats[0])) << fixture;
  }
}

// An empty format list must give false: having no formats is not the same as having nothing but
// images.
TEST(FormatTests, OnlyImageLikeFormats) {
  mediaProbePayload none;
  EXPECT_FALSE(payloadHasOnlyImageLikeFormats(none));
  auto video = loadPayloadFixture("youtube_video.json");
  EXPECT_FALSE(payloadHasOnlyImageLikeFormats(video));
  video.formats.resize(1);  // the storyboard alone
  EXPECT_TRUE(payloadHasOnlyImageLikeFormats(video));
}

// The sum must stop at the limit it would cross, since plain signed overflow is undefined
// behaviour in C++. Both ends are checked: the maximum plus 500 stays the maximum, the minimum
// minus 1 stays the minimum.
TEST(Saturation, UntrustedNumbers) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  EXPECT_EQ(saturatingAdd(kMax, 500), kMax);
  EXPECT_EQ(saturatingAdd(kMin, -1), kMin);
}

}  // namespace
}  // namespace kavrin
