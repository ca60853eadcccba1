/*
 * Pins the text form of the embedded library record and its use as a source of tags. The first
 * test encodes records, compares the exact text and reads it back, then goes through texts the
 * decoder must turn down. The second puts a comment into a tag set and checks which tags the
 * enrichment adds or leaves alone. Some Base64 stands as literals beside the computed forms, so a
 * mistake shared by coder and decoder cannot cancel itself out.
 */
#include "media/library_comment.h"

#include <gtest/gtest.h>

#include <string>

#include "text/base64.h"

namespace kavrin {
namespace {

TEST(LibraryComment, Format) {
  const embeddedLibraryMetadata show{.Provider = "generic", .Series = "Show"};
  const std::string json = R"({"provider":"generic","series":"Show"})";
  const std::string comment = encodeEmbeddedLibraryComment(show);
  EXPECT_EQ(comment, "KAVRIN_LIBRARY_V1:" + encodeBase64URL(json));
  EXPECT_EQ(comment, "KAVRIN_LIBRARY_V1:eyJwcm92aWRlciI6ImdlbmVyaWMiLCJzZXJpZXMiOiJTaG93In0");
  // Blanks and line ends around the comment are trimmed before the prefix is compared.
  EXPECT_EQ(decodeEmbeddedLibraryComment("  " + comment + "\n"), show);

  // Markup characters are escaped inside the JSON; non-ASCII stays UTF-8.
  const embeddedLibraryMetadata markup{.Series = "<Tom & Jerry>", .Episode = "Käse"};
  // 18 is the length of "KAVRIN_LIBRARY_V1:", so only the Base64 body is decoded.
  auto bytes = decodeBase64URL(encodeEmbeddedLibraryComment(markup).substr(18));
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, R"({"series":"\u003cTom \u0026 Jerry\u003e","episode":"Käse"})");
  EXPECT_EQ(decodeEmbeddedLibraryComment(encodeEmbeddedLibraryComment(markup)), markup);

  // Filled by position, so the values must follow the declaration order of the struct. None is
  // empty or zero, so no key is left out.
  const embeddedLibraryMetadata full{"dQw4w9WgXcQ", "1080p", "youtube.com", "youtube", "S", "1", "E", 1, 2};
  EXPECT_EQ(decodeEmbeddedLibraryComment(encodeEmbeddedLibraryComment(full)), full);
  // A stored comment reads back to the same bytes, keys in their order.
  const std::string stored =
      R"({"youtubeId":"dQw4w9WgXcQ","targetQuality":"1080p","source":"youtube.com","provider":"youtube",)"
      R"("series":"S","season":"1","episode":"E","seasonNumber":1,"episodeNumber":2})";
  auto storedRecord = decodeEmbeddedLibraryComment("KAVRIN_LIBRARY_V1:" + encodeBase64URL(stored));
  ASSERT_TRUE(storedRecord);
  EXPECT_EQ(encodeEmbeddedLibraryComment(*storedRecord), "KAVRIN_LIBRARY_V1:" + encodeBase64URL(stored));
  // A number no JavaScript reader holds exactly is left out like an unknown one.
  auto huge =
      decodeBase64URL(encodeEmbeddedLibraryComment({.Series = "S", .SeasonNumber = std::int64_t{1} << 60}).substr(18));
  ASSERT_TRUE(huge);
  // 2^60 lies above 2^53 - 1, JavaScript's largest safe integer, so the key is missing altogether
  // instead of carrying a rounded value.
  EXPECT_EQ(*huge, R"({"series":"S"})");

  const std::string body = comment.substr(18);
  // Each text breaks one rule: the prefix must match in case, version and position, the body must
  // be unpadded and URL-safe, and the JSON must be a complete object with fitting types. The
  // padding used is what standard Base64 would add: 38 bytes leave two over and take "=", 16 leave
  // one over and take "==".
  const std::string refused[] = {
      "kavrin_library_v1:" + body,
      "KAVRIN_LIBRARY_V2:" + body,
      "x KAVRIN_LIBRARY_V1:" + body,
      "KAVRIN_LIBRARY_V1:" + body + "=",
      "KAVRIN_LIBRARY_V1:" + encodeBase64URL(R"({"series":"a?>"})") + "==",
      // The standard alphabet's "+" and "/" in place of "-" and "_".
      "KAVRIN_LIBRARY_V1:eyJzZXJpZXMiOiI+Pz8/In0",
      "KAVRIN_LIBRARY_V1:" + encodeBase64URL("[1]"),
      "KAVRIN_LIBRARY_V1:" + encodeBase64URL(R"({"seasonNumber":"2"})"),
      "KAVRIN_LIBRARY_V1:" + encodeBase64URL("{"),
      "KAVRIN_LIBRARY_V1:" + encodeBase64URL("null"),
      "KAVRIN_LIBRARY_V1:" + encodeBase64URL(R"({"seasonNumber":2.5})"),
      "KAVRIN_LIBRARY_V1:" + encodeBase64URL(R"({"seasonNumber":18446744073709551615})"),
      "KAVRIN_LIBRARY_V1:" + encodeBase64URL(R"({"series":["S"]})"),
      "KAVRIN_LIBRARY_V1",
  };
  for (const auto& text : refused) EXPECT_FALSE(decodeEmbeddedLibraryComment(text)) << text;
  // The refused standard-alphabet text with "-" and "_" put in, which shows that the alphabet
  // alone caused the refusal.
  ASSERT_TRUE(decodeEmbeddedLibraryComment("KAVRIN_LIBRARY_V1:eyJzZXJpZXMiOiI-Pz8_In0"));
  EXPECT_EQ(decodeEmbeddedLibraryComment("KAVRIN_LIBRARY_V1:eyJzZXJpZXMiOiI-Pz8_In0")->Series, ">???");

  // Well-typed but odd content is mended, not refused: a negative number becomes 0, outer blanks
  // go, and an unknown key is skipped.
  auto negative = decodeEmbeddedLibraryComment("KAVRIN_LIBRARY_V1:" +
                                               encodeBase64URL(R"({"episodeNumber":-3,"series":" S ","extra":1})"));
  ASSERT_TRUE(negative);
  EXPECT_EQ(negative->EpisodeNumber, 0);
  EXPECT_EQ(negative->Series, "S");
}

TEST(LibraryComment, FillsOnlyMissingTags) {
  const std::string comment = encodeEmbeddedLibraryComment({.YouTubeID = "dQw4w9WgXcQ",
                                                            .Source = "ardmediathek.de",
                                                            .Provider = "ard",
                                                            .Series = "Serie",
                                                            .Episode = "Folge",
                                                            .SeasonNumber = 2,
                                                            .EpisodeNumber = -0});
  // One tag has its own value and one is only a blank, to show that a blank counts as missing.
  FFprobeTagSet tags = {{"comment", comment}, {"kavrin_series", "Eigene"}, {"kavrin_episode", " "}};
  enrichFFprobeTagsWithLibraryComment(tags);
  EXPECT_EQ(tags["kavrin_series"], "Eigene");
  EXPECT_EQ(tags["kavrin_episode"], "Folge");
  EXPECT_EQ(tags["kavrin_source"], "ardmediathek.de");
  EXPECT_EQ(tags["kavrin_provider"], "ard");
  EXPECT_EQ(tags["kavrin_youtube_id"], "dQw4w9WgXcQ");
  EXPECT_EQ(tags["season_number"], "2");
  // An episode number of 0 and an empty Season text add no tag, not even an empty one.
  EXPECT_FALSE(tags.contains("episode_number"));
  EXPECT_FALSE(tags.contains("kavrin_season"));

  FFprobeTagSet unrelated = {{"comment", "https://example.org/v"}};
  enrichFFprobeTagsWithLibraryComment(unrelated);
  EXPECT_EQ(unrelated.size(), 1u);
}

}  // namespace
}  // namespace kavrin
