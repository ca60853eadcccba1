/*
 * Checks the report's sanitisers on ordinary, borderline and malformed input. Times are tested
 * through the full path of trimming, parsing and formatting, so one table covers the parser and
 * the formatter together. The other tests pin down the byte limits, what becomes of invalid UTF-8,
 * and where a cut falls.
 */
#include "text/diagnostic_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavrin {
namespace {

TEST(DiagnosticText, TimestampsBecomeTheSameInstantInUTC) {
  struct Row {
    const char* in;
    const char* out;
  };
  // Rows with an offset show the direction of the shift, and -01:30 also carries the time over
  // into the next day, month and year. The refused rows mostly break one rule each, so a parser
  // that grows more lenient fails on a row that names the cause.
  const std::vector<Row> rows = {
      {"2031-03-01T10:15:02.5+01:00", "2031-03-01T09:15:02.5Z"},
      {"  2031-03-01T09:15:02Z  ", "2031-03-01T09:15:02Z"},
      {"2031-03-01T09:15:02.000000000Z", "2031-03-01T09:15:02Z"},
      {"2031-03-01T09:15:02.123456789Z", "2031-03-01T09:15:02.123456789Z"},
      {"2030-12-31T23:30:00-01:30", "2031-01-01T01:00:00Z"},
      {"9999-12-31T23:59:59Z", "9999-12-31T23:59:59Z"},  // beyond a nanosecond clock's range
      {"", "unknown"},
      {"   ", "unknown"},
      {"yesterday", "unknown"},
      {"2031-03-01 09:15:02Z", "unknown"},       // no "T"
      {"2031-03-01T09:15:02", "unknown"},        // no zone
      {"2031-02-30T09:15:02Z", "unknown"},       // no such day
      {"2031-03-01T24:00:00Z", "unknown"},
      {"2031-03-01T09:15:02.Z", "unknown"},      // a point without digits
      {"2031-03-01T09:15:02.1234567891Z", "unknown"},  // ten digits
      {"2031-03-01T09:15:02+0100", "unknown"},
      {"2031-03-01T09:15:02z", "unknown"},
      {"2031-03-01T09:15:02Z\xff", "unknown"},
  };
  for (const auto& r : rows) EXPECT_EQ(sanitizedDiagnosticTimestamp(r.in), r.out) << r.in;
}

TEST(DiagnosticText, TokensAreShortLowerCaseWordsOrTheFallback) {
  EXPECT_EQ(sanitizeDiagnosticToken("  Found \t", "unknown"), "found");
  EXPECT_EQ(sanitizeDiagnosticToken("vexel-current_screen2", "x"), "vexel-current_screen2");
  EXPECT_EQ(sanitizeDiagnosticToken(std::string(40, 'a'), "x"), std::string(40, 'a'));
  // One byte over the limit: a long token is replaced, not cut.
  EXPECT_EQ(sanitizeDiagnosticToken(std::string(41, 'a'), "fallback"), "fallback");
  EXPECT_EQ(sanitizeDiagnosticToken("v1.2", "fallback"), "fallback");
  EXPECT_EQ(sanitizeDiagnosticToken("two words", "fallback"), "fallback");
  // The fallback is not checked itself; its capitals and blanks come back as they are.
  EXPECT_EQ(sanitizeDiagnosticToken("", "Fallback As Is"), "Fallback As Is");
  EXPECT_EQ(sanitizeDiagnosticToken("gr\xc3\xbcn", "fallback"), "fallback");
  EXPECT_EQ(sanitizeDiagnosticToken("ok\xff", "fallback"), "fallback");
}

TEST(DiagnosticText, ValuesBecomeOneBoundedLine) {
  EXPECT_EQ(sanitizeDiagnosticValue("a\tb\n\nc", 80), "a b c");
  // The bytes e2 80 83 are an em space, so this also shows that white space beyond ASCII is
  // collapsed.
  EXPECT_EQ(sanitizeDiagnosticValue("  x\x01y\x7fz \xe2\x80\x83 w ", 80), "x y z w");
  const std::string hundred(100, 'x');
  EXPECT_EQ(sanitizeDiagnosticValue(hundred, 80), std::string(77, 'x') + "...");
  // A two-byte character that would be split at byte 77 is left out whole.
  std::string mixed = std::string(76, 'x');
  // Makes 76 + 20 = 96 bytes. The limit of 80 leaves room for 77 before the dots, and the first
  // two-byte character would end at 78.
  for (int i = 0; i < 10; ++i) mixed += "\xc3\xa4";
  EXPECT_EQ(sanitizeDiagnosticValue(mixed, 80), std::string(76, 'x') + "...");
  // Invalid bytes become U+FFFD.
  EXPECT_EQ(sanitizeDiagnosticValue("de\xff_DE", 40), "de\xef\xbf\xbd_DE");
}

TEST(DiagnosticText, TruncationNeverExceedsTheMaximumNorSplitsACharacter) {
  // The suffix alone is over the limit, so it is cut and no text is kept.
  EXPECT_EQ(truncateDiagnosticUTF8("abcdef", 2, "..."), "..");
  EXPECT_EQ(truncateDiagnosticUTF8("abcdef", 0, "..."), "");
  EXPECT_EQ(truncateDiagnosticUTF8("abcdef", -3, "..."), "");
  EXPECT_EQ(truncateDiagnosticUTF8("abcdef", 6, "..."), "abcdef");
  EXPECT_EQ(truncateDiagnosticUTF8("abcdefg", 6, "..."), "abc...");
  // The room is 7 - 3 = 4 bytes; the three-byte sign after "ab" would end at 5, so it is left out.
  // The literal is split because the "c" would otherwise be read as part of the hex escape.
  EXPECT_EQ(truncateDiagnosticUTF8("ab\xe2\x82\xac"
                                   "cdef",
                                   7, "..."),
            "ab...");
  // Here the cut comes from the invalid second byte, although the room would allow four bytes.
  EXPECT_EQ(truncateDiagnosticUTF8("a\xff"
                                   "bcdefgh",
                                   7, "..."),
            "a...");
  // A large text with an early invalid byte is cut in one pass.
  std::string big = "x\xff" + std::string(200'000, 'y');
  // The prefix ends at the invalid byte, so the result is two bytes long despite the large limit.
  EXPECT_EQ(truncateDiagnosticUTF8(big, 131'072, "!"), "x!");
}

}  // namespace
}  // namespace kavrin
