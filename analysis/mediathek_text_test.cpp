/*
 * Checks the text helpers against literal inputs, including the blank and refused ones that must
 * give an empty string.
 */
#include "analysis/mediathek_text.h"

#include <gtest/gtest.h>

namespace kavrin {
namespace {

TEST(MediathekText, CleansWhiteSpaceIncludingNoBreakSpace) {
  // The literals are split after the escapes because a hex escape takes in every hex digit that
  // follows: the "A" of "Abschied" and the "2" would otherwise become part of it. The bytes are a
  // no-break space and an em space.
  EXPECT_EQ(cleanMediathekText("  Tatort:\xC2\xA0"
                               "Abschied \t\n Teil\xE2\x80\x83"
                               "2 "),
            "Tatort: Abschied Teil 2");
  EXPECT_EQ(cleanMediathekText(" \xC2\xA0 "), "");
}

TEST(MediathekText, TitlesFromSlugs) {
  EXPECT_EQ(titleFromMediathekSlug("tatort-folge-12"), "Tatort Folge 12");
  // The double dash leaves one blank, and the two-byte "Ä" stays upper case while the letters
  // after it are lowered.
  EXPECT_EQ(titleFromMediathekSlug(" DIE--ÄRZTE-live "), "Die Ärzte Live");
  EXPECT_EQ(titleFromMediathekSlug("123"), "123");
  EXPECT_EQ(titleFromMediathekSlug("--"), "");
}

TEST(MediathekText, NormalisesImageAddresses) {
  auto base = parseWebURL("https://on.orf.at/sendereihe/1/show?page=2");
  ASSERT_TRUE(base);
  struct Case {
    const char* raw;
    bool withBase;
    const char* want;
  };
  // With the base, "a.jpg" replaces the last segment "show" and the base's query is dropped;
  // "//cdn.test" takes over only the scheme.
  const Case cases[] = {
      {"https://img.test/p.jpg?w={width}", false, "https://img.test/p.jpg?w=640"},
      {" https://img.test/{width}/p.jpg ", false, "https://img.test/640/p.jpg"},
      {"http://img.test:8080/p.jpg", false, "http://img.test:8080/p.jpg"},
      {"/images/p.jpg", false, ""},
      {"/images/p.jpg", true, "https://on.orf.at/images/p.jpg"},
      {"a.jpg", true, "https://on.orf.at/sendereihe/1/a.jpg"},
      {"//cdn.test/p.jpg", true, "https://cdn.test/p.jpg"},
      {"https://me@img.test/p.jpg", false, ""},
      {"data:image/png;base64,xx", true, ""},
      {"ftp://img.test/p.jpg", false, ""},
      {"https://img.test/%zz", false, ""},
      {"   ", true, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalizeMediathekImageURL(c.raw, c.withBase ? &*base : nullptr), c.want) << c.raw;
  }
}

}  // namespace
}  // namespace kavrin
