/*
 * Pins the exact quoted form for a table of inputs, from empty text to an invalid byte and
 * non-ASCII separators.
 */
#include "analysis/log_quote.h"

#include <gtest/gtest.h>

namespace kavrin {
namespace {

TEST(LogQuote, EscapesWhatCouldForgeOrHideText) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", R"("")"},
      {"Mein Mix", R"("Mein Mix")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"line\nnext\r\t", R"("line\nnext\r\t")"},
      {"\x01\x7f", R"("\x01\x7f")"},
      {"Grüße 🎵", R"("Grüße 🎵")"},
      {"bad\xff", R"("bad\xff")"},
      {"a\u2028b\u00a0c", R"("a\u2028b\u00a0c")"},
  };
  // The raw input is streamed so a failure shows its row.
  for (const auto& [in, out] : cases) EXPECT_EQ(quoteForLog(in), out) << in;
}

}  // namespace
}  // namespace kavrin
