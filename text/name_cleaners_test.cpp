#include "text/name_cleaners.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavrin {
namespace {

struct Case {
  std::string in;
  std::string want;
};

using namespace std::string_literals;

TEST(CleanEmbeddedMetadataValue, CollapsesWhiteSpaceAndTurnsBackslashes) {
  const std::vector<Case> cases = {
      {"  A\tB \n C  ", "A B C"},
      {"Nord\\Süd", "Nord/Süd"},
      {" \t\n\u00a0\u3000 ", ""},
      {"", ""},
      // Unicode white space inside a value, not only ASCII blanks.
      {"Eins\u2003\u2028Zwei\u00a0Drei", "Eins Zwei Drei"},
      // Multi-byte letters survive untouched.
      {"Ärger  über\u00a0Öl", "Ärger über Öl"},
      // An invalid byte never leaks into a tag.
      {"a\xff b", "a\uFFFD b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cleanEmbeddedMetadataValue(c.in), c.want) << "input: " << c.in;
  }
}

TEST(CleanFilenameSegment, MapsForbiddenAndControlCharacters) {
  const std::vector<Case> cases = {
      {"Titel: Teil 2", "Titel - Teil 2"},
      {"Titel \t:\t Teil", "Titel - Teil"},
      {"12:30", "12-30"},
      {"a/b\\c", "a-b-c"},
      {"x\"*<>?|y", "x------y"},
      {" .-x-. ", "x"},
      {"Tab\there", "Tab here"},
      {"Zeile\r\nzwei", "Zeile zwei"},
      {"Wo\x01rt", "Wort"},
      {"a\0b"s, "ab"},
      {"a   \t  b", "a b"},
      {"...", ""},
      {"", ""},
      // C1 controls are removed as code points; letters whose UTF-8 bytes lie
      // in 0x80..0x9F (Ä = C3 84, € = E2 82 AC) stay intact.
      {"Grüße\u0085Welt", "GrüßeWelt"},
      {"Ä€\u0090ü", "Ä€ü"},
      // Decomposed input is composed (NFC).
      {"Cafe\u0301", "Caf\u00e9"},
      // Letters of all scripts, emoji and typographic punctuation stay.
      {"„Zitat“ 🎵 東京", "„Zitat“ 🎵 東京"},
      {"bad\xc3", "bad\uFFFD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cleanFilenameSegment(c.in), c.want) << "input: " << c.in;
  }
}

// A direction control in a title would make the file's name read unlike
// what it is ("RTL zw" drawn as "wz LTR"): every one of them leaves the
// name, and the letters of right-to-left scripts stay.
TEST(CleanFilenameSegment, DropsDirectionControls) {
  const std::vector<Case> cases = {
      {"\u202ERTL zw", "RTL zw"},                       // right-to-left override
      {"a\u202Ab\u202Bc\u202Cd\u202De", "abcde"},       // embeddings, pop, left-to-right override
      {"\u2066x\u2067y\u2068z\u2069", "xyz"},           // isolates and their pop
      {"l\u200Er\u200Fa\u061Cm", "lram"},               // the three marks
      {"Film\u202E4pm.exe", "Film4pm.exe"},             // a disguised extension is seen as it is
      {"\u202E \u202E", ""},                            // nothing but controls leaves nothing
      {"שלום עולם", "שלום עולם"},                       // Hebrew letters stay
      {"مرحبا 1", "مرحبا 1"},                           // Arabic letters stay
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cleanFilenameSegment(c.in), c.want) << "input: " << c.in;
    // The compatibility filter turns them into blanks, which the cleaner then trims.
    EXPECT_EQ(sanitizeAutomaticFilenameSegment(c.in, "Unbenannt", true).find("\u202E"), std::string::npos);
    EXPECT_EQ(cleanFilenameSegment(withoutBidiControls(c.in)), c.want) << "input: " << c.in;
  }
  // Only the controls go: everything else, white space included, stays byte for byte.
  EXPECT_EQ(withoutBidiControls("a\u202E b\u200F.mp4\xff"), "a b.mp4\xff");
  EXPECT_FALSE(isBidiControl(U'\u200D'));  // a joiner is part of a letter's shape, not a direction
}

TEST(CleanFilenameSegment, ProtectsReservedDeviceNames) {
  const std::vector<Case> cases = {
      {"CON", "CON_"},
      {"con.txt", "con_.txt"},
      {"Aux . mp3", "Aux_. mp3"},
      {"console", "console"},
      {"LPT¹", "LPT¹_"},
      {"com9.part.mp4", "com9_.part.mp4"},
      {"COM0", "COM0"},
      {"clock$", "clock$_"},
      // The colon becomes "-", is trimmed away and leaves a device name.
      {"nul:", "nul_"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cleanFilenameSegment(c.in), c.want) << "input: " << c.in;
  }
}

TEST(CleanFilenameCompatibilityText, ReducesToPortableCharacters) {
  const std::vector<Case> cases = {
      {"„Zitat“ – Teil", "'Zitat' - Teil"},
      {"Emoji 🎵 Song", "Emoji Song"},
      {"«Titel»", "Titel"},
      {"a_b_", "a_b"},
      {"a:b", "a b"},
      {"Titel: Teil", "Titel - Teil"},
      {"Rock\u2212n", "Rock-n"},
      {"A\u2014B", "A-B"},
      {"a\u200db", "ab"},
      {"Herz\u2764\ufe0f!", "Herz !"},
      {"Grüße ½ ٣", "Grüße ½ ٣"},
      {"Tab\tund\u00a0NBSP", "Tab und NBSP"},
      {"x\u0085y", "x y"},
      {"©2024 ~ok~", "2024 ~ok~"},
      {"Cafe\u0301", "Caf\u00e9"},
      {"__.-", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cleanFilenameCompatibilityText(c.in), c.want) << "input: " << c.in;
  }
}

TEST(SanitizeAutomaticFilenameSegment, FallsBackWhenNothingIsLeft) {
  struct Row {
    std::string value, fallback;
    bool compatibility;
    std::string want;
  };
  const std::vector<Row> rows = {
      {"", "Unbenannt", true, "Unbenannt"},
      {"???", "", false, ""},
      {"???", "Unbenannt", false, "Unbenannt"},
      {"  Clip: Eins  ", "Unbenannt", false, "Clip - Eins"},
      // The compatibility filter runs first, the segment cleaner last.
      {"🎵", "„Ersatz“", true, "'Ersatz'"},
      {"🎵", "x", false, "🎵"},
      {"con", "x", true, "con_"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(sanitizeAutomaticFilenameSegment(r.value, r.fallback, r.compatibility), r.want)
        << "value: " << r.value << " fallback: " << r.fallback;
  }
}

}  // namespace
}  // namespace kavrin
