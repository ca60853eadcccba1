#include "base/json.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kavrin {
namespace {

// The direct writers stand in for dumpJson on hot paths: any difference
// would show as a different payload on the page.
TEST(JsonWriters, StringsAndNumbersMatchTheSerialiser) {
  const std::vector<std::string> texts = {
      "",
      "plain",
      "quote \" backslash \\ slash /",
      std::string("nul \0 inside", 12),
      "\b\f\n\r\t\x01\x1f\x7f",
      "Grüße · 日本 · 😀",
      "broken \xff tail",
      "cut \xe2\x82",
      "overlong \xc0\xaf, surrogate \xed\xa0\x80, too high \xf4\x90\x80\x80",
      // Escapes before a broken byte, and after a wide character.
      "tab\t \"quoted\" then \xff",
      "Grüße\nzwei \"Zeilen\"",
  };
  for (const auto& text : texts) {
    std::string out = "[";
    appendJsonString(out, text);
    EXPECT_EQ(out, "[" + dumpJson(Json(text))) << text;
  }
  // Plain bytes go over eight at a time: a byte that needs a look of its
  // own is seen wherever it stands in such a word.
  for (const char odd : {'\x00', '\x01', '\x1F', '"', '\\', '\x7F', '\x80', '\xC3', '\xFF'}) {
    for (std::size_t at = 0; at < 17; ++at) {
      std::string text(17, 'a');
      text[at] = odd;
      std::string out;
      appendJsonString(out, text);
      EXPECT_EQ(out, dumpJson(Json(text))) << int(odd) << " at " << at;
    }
  }
  const std::vector<double> numbers = {0.0,
                                       -0.0,
                                       1.0,
                                       100.0,
                                       48.5,
                                       1.0 / 3.0,
                                       99.99999999999,
                                       -12.25,
                                       1e-4,
                                       9.9e-5,
                                       1e14,
                                       1e15,
                                       1e21,
                                       123456789012345.6,
                                       std::numeric_limits<double>::infinity(),
                                       std::nan("")};
  for (double number : numbers) {
    std::string out;
    appendJsonNumber(out, number);
    EXPECT_EQ(out, dumpJson(Json(number))) << number;
  }
}

}  // namespace
}  // namespace kavrin
