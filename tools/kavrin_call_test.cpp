// The harness as tests and checks from outside use it: one call per run, and
// a session that keeps one App for several overlapping calls.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <sstream>

#include "shell/json.h"
#include "testing/fake_ytdlp.h"
#include "testing/test_env.h"

namespace kavrin {
namespace {

using namespace std::chrono_literals;

TEST(KavrinCall, ExitCodesTellBadCallsFromFailedCalls) {
  testing::ScopedTestEnv env;
  const std::string harness = testing::kavrinCallPath().string();
  struct Case {
    std::vector<std::string> args;
    int exitCode;
  };
  const Case cases[] = {
      {{"Version"}, 0},
      {{"NoSuchMethod"}, 2},
      {{"CheckLibraryFolder", "not json"}, 2},
      {{"CheckLibraryFolder", "[]"}, 2},             // wrong count
      {{"CheckLibraryFolder", "[42]"}, 2},           // wrong type
      {{"ReadChannelInventory", R"([""])"}, 1},      // the method itself fails
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv{harness};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto result = testing::runCommand(argv);
    EXPECT_EQ(result.exitCode, c.exitCode) << c.args.front() << ": " << result.err;
  }
}

std::map<std::string, Json> answersById(const std::string& out) {
  std::map<std::string, Json> answers;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    Json j = parseJsonText(line);
    if (j.is_object() && j.contains("id")) answers[dumpJson(j["id"])] = j;
  }
  return answers;
}

TEST(KavrinCall, SessionCancelsASlowAnalysisOnTheSameApp) {
  testing::ScopedTestEnv env;
  testing::FakeYtDlp fake{env.root() / "tools"};
  fake.setRules(Json::array({testing::fakeRule({}, "", {testing::fakeSleep(60)}, 0)}));
  const std::string input =
      R"({"id": 1, "method": "GetMediaInfo", "args": ["https://example.org/slow"]})"
      "\n"
      R"({"id": "cancel", "method": "CancelAnalysis", "after": 3000})"
      "\n"
      "this is not json\n"
      R"({"id": 3, "method": "Version", "args": []})"
      "\n"
      R"({"id": 4, "method": "CheckLibraryFolder", "args": [1, 2]})"
      "\n";
  const auto start = std::chrono::steady_clock::now();
  auto result = testing::runCommand(
      {testing::kavrinCallPath().string(), "--tools-dir", fake.dir().string(), "--session"}, input);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(result.exitCode, 0) << result.err;
  auto answers = answersById(result.out);
  ASSERT_EQ(answers.size(), 5u) << result.out;
  EXPECT_EQ(answers[R"("cancel")"]["result"], true) << result.out;
  EXPECT_EQ(answers["1"]["error"], "Analyse abgebrochen.") << result.out;
  EXPECT_TRUE(answers["3"]["result"].is_string());
  EXPECT_EQ(answers["4"]["error"], "CheckLibraryFolder: expected 1 arguments, got 2");
  EXPECT_TRUE(answers["null"].contains("error")) << "the line that is not JSON is answered";
  EXPECT_LT(took, 30s) << "the cancel must have stopped the 60 s run";
}

}  // namespace
}  // namespace kavrin
