/*
 * Checks line splitting and the length limit with a table of write sequences, each fed to a fresh
 * writer. Lines delivered by the writes and by finish() are compared separately, and cases that
 * exceed the limit also check that the writer stays stopped. A separate test pins the exact
 * consumed count of a failing write.
 */
#include "base/process_line_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavrin {
namespace {

constexpr std::size_t kLimit = ProcessLineWriter::kMaxLineBytes;

struct LineCase {
  const char* name;
  std::vector<std::string> writes;
  std::vector<std::string> lines;        // delivered by the writes
  std::vector<std::string> finishLines;  // delivered by finish()
  // When true, finishLines may still hold text: what earlier writes left pending survives the
  // error.
  bool limitError = false;
};

class LineWriterCases : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineWriterCases, DeliversLinesAndEnforcesTheLimit) {
  const LineCase& c = GetParam();
  std::vector<std::string> got;
  int errors = 0;
  ProcessLineWriter w([&](std::string_view line) { got.emplace_back(line); }, [&] { ++errors; });
  bool sawError = false;
  for (const auto& bytes : c.writes) {
    auto r = w.write(bytes);
    if (r.error) {
      // Whole lines ahead of the overlong chunk count as consumed, so a failing write has no
      // single expected count here, just an upper bound.
      sawError = true;
      EXPECT_LE(r.consumed, bytes.size());
    } else {
      EXPECT_EQ(r.consumed, bytes.size());
    }
  }
  EXPECT_EQ(got, c.lines);
  // Emptied so that the next comparison sees only what finish() delivers.
  got.clear();
  auto finishErr = w.finish();
  EXPECT_EQ(got, c.finishLines);
  EXPECT_EQ(sawError, c.limitError);
  EXPECT_EQ(errors, c.limitError ? 1 : 0);
  if (c.limitError) {
    EXPECT_EQ(finishErr, ProcessLineWriter::limitErrorText());
    EXPECT_EQ(*finishErr, "process output line exceeds 1048576 bytes");
    // Stopped for good: nothing more is consumed or delivered.
    got.clear();
    auto again = w.write("late\n");
    EXPECT_EQ(again.consumed, 0u);
    EXPECT_TRUE(again.error);
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(errors, 1);
  } else {
    EXPECT_FALSE(finishErr);
  }
}

const std::string kFull(kLimit, 'x');

// The over-limit cases miss by one byte: 3 + (1048576 - 2) = 1048577 for the pending "abc", and
// 524288 + 524289 = 1048577 for the two halves. In both, the chunk that fails is dropped whole, so
// finish() delivers just the first write.
INSTANTIATE_TEST_SUITE_P(
    Table, LineWriterCases,
    ::testing::Values(
        LineCase{"CrLfThenTail", {"a\r\nb"}, {"a"}, {"b"}}, LineCase{"TrailingCrKeptAtFinish", {"x\r"}, {}, {"x\r"}},
        LineCase{"BareLfIsEmptyLine", {"\n"}, {""}, {}}, LineCase{"CrLfIsEmptyLine", {"\r\n"}, {""}, {}},
        LineCase{"OnlyOneCrDropped", {"a\r\r\n"}, {"a\r"}, {}},
        LineCase{"ManyLinesOneWrite", {"one\ntwo\r\nthree\n"}, {"one", "two", "three"}, {}},
        LineCase{"SplitAcrossWrites", {"hel", "lo wo", "rld", "\r", "\nnext"}, {"hello world"}, {"next"}},
        LineCase{"ExactlyAtLimit", {kFull + "\n"}, {kFull}, {}},
        LineCase{"CrCountsTowardsLimit", {"ok\n" + kFull + "\r\n"}, {"ok"}, {}, true},
        LineCase{"OneByteOverLimitKeepsPending", {"abc", std::string(kLimit - 2, 'y') + "\nz"}, {}, {"abc"}, true},
        LineCase{"OverLimitWithoutLineFeed",
                 {std::string(kLimit / 2, 'a'), std::string(kLimit / 2 + 1, 'b')},
                 {},
                 {std::string(kLimit / 2, 'a')},
                 true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LineWriter, ConsumedCountStopsAtTheOverlongChunk) {
  ProcessLineWriter w([](std::string_view) {});
  auto r = w.write("ab\ncd\n" + std::string(kLimit + 1, 'z'));
  // "ab\n" and "cd\n" take 3 bytes each; the overlong run adds nothing.
  EXPECT_EQ(r.consumed, 6u);
  ASSERT_TRUE(r.error);
}

}  // namespace
}  // namespace kavrin
