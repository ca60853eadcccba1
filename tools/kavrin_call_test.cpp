// The harness as tests and checks from outside use it: one call per run, and
// a session that keeps one App for several overlapping calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>

#include "shell/json.h"
#include "testing/fake_ytdlp.h"
#include "testing/media_generator.h"
#include "testing/media_server.h"
#include "testing/test_env.h"

namespace kavrin {
namespace {

using namespace std::chrono_literals;

// Exit code 2 marks a call refused before the method does its work, and 1 an error from the method
// itself. Each row is a run of its own, so one row cannot affect the answer of the next.
TEST(KavrinCall, ExitCodesTellBadCallsFromFailedCalls) {
  testing::ScopedTestEnv env;
  const std::string harness = testing::kavrinCallPath().string();
  struct Case {
    std::vector<std::string> args;
    int exitCode;
  };
  // "Version" comes without an argument array, which counts as an empty one. "not json" is refused
  // at parsing, before the method name is looked up, while "[]" and "[42]" are valid arrays that
  // fail only when the call is made.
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
    // Several different refusals share exit code 2, so the harness's error text goes into the
    // message to show which one was met.
    EXPECT_EQ(result.exitCode, c.exitCode) << c.args.front() << ": " << result.err;
  }
}

// The test-only argument list of a download request: printed with its
// environment and the staging folder made for it.
TEST(KavrinCall, PrintsTheDownloadArgumentsOfARequest) {
  testing::ScopedTestEnv env;
  const std::string harness = testing::kavrinCallPath().string();
  const std::string tools = testing::toolsDir().string();
  const std::string target = (env.root() / "Ziel").string();
  auto run = [&](const std::string& request) {
    return testing::runCommand({harness, "--tools-dir", tools, "--download-args", request});
  };

  // The raw string is closed and reopened around target, which goes into the JSON unescaped, so
  // the test root must hold no quote or backslash. The jobId 3 turns up again in the staging
  // folder's name below.
  auto printed = run(R"({"jobId": 3, "url": "https://example.org/v", "mode": "video", "videoFormat": "mp4",)"
                     R"( "videoQuality": "720p", "targetDir": ")" + target + R"(", "pattern": "{title}"})");
  ASSERT_EQ(printed.exitCode, 0) << printed.err;
  const Json plan = parseJsonText(printed.out);
  const std::string staging = plan["stagingDir"].get<std::string>();
  EXPECT_TRUE(std::filesystem::is_directory(staging));
  // rfind from position 0 can match only at the very start, so this is a prefix test: jobId 3
  // gives "KAVRIN-download-3-", and whatever follows is left open.
  EXPECT_EQ(std::filesystem::path(staging).filename().string().rfind("KAVRIN-download-3-", 0), 0u) << staging;
  const auto& args = plan["args"];
  // The first and last arguments are checked by position; the ones searched for below may stand
  // anywhere, but must match a whole argument.
  EXPECT_EQ(args.front(), "--ignore-config");
  EXPECT_EQ(args.back(), "https://example.org/v");
  // The job finishes in its staging folder and publishes into the target itself.
  EXPECT_NE(std::find(args.begin(), args.end(), "home:" + staging), args.end());
  EXPECT_NE(std::find(args.begin(), args.end(), "KavrinQuickTime"), args.end());
  // The count is asserted before the list is indexed. Only the first two entries are compared; the
  // other two are just counted.
  ASSERT_EQ(plan["env"].size(), 4u);
  EXPECT_EQ(plan["env"][0], "KAVRIN_QT_APP=" + harness);
  EXPECT_EQ(plan["env"][1], "KAVRIN_QT_STAGE=" + staging);

  // A slash in the pattern is found by the request's own checks, so this is a failed call (1). The
  // error text is compared whole, newline included, so nothing else may reach standard error.
  auto badPattern = run(R"({"url": "https://example.org/v", "mode": "audio", "pattern": "a/b"})");
  EXPECT_EQ(badPattern.exitCode, 1);
  EXPECT_EQ(badPattern.err, "Dateimuster darf keine Ordner oder Pfadtrenner enthalten.\n");
  // A url of the wrong type is a wrong call (2), unlike the well-typed but refused pattern above.
  // So is a method name given together with --download-args.
  EXPECT_EQ(run(R"({"url": 5})").exitCode, 2);
  EXPECT_EQ(testing::runCommand({harness, "--download-args", "{}", "Version"}).exitCode, 2);
}

// Collects the answers of a session and drops lines without an "id", such as events. The key is
// the id written back as JSON: 1 gives 1, the text "cancel" keeps its quotes, and a null id gives
// null. A repeated id overwrites the earlier answer, so the map's size counts distinct ids.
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
  // The sleep must stay well above the 30 s limit checked at the end; otherwise a run that simply
  // finished would also meet that limit.
  fake.setRules(Json::array({testing::fakeRule({}, "", {testing::fakeSleep(60)}, 0)}));
  // One call per line. The broken line stands in the middle, so the answers to 3 and 4 also show
  // that the session reads on after it.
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
  // The session exits 0 although one line is broken and two calls end in an error: such failures
  // are told in the answers, not by the exit code.
  ASSERT_EQ(result.exitCode, 0) << result.err;
  auto answers = answersById(result.out);
  // Five input lines give five distinct ids: 1, "cancel", 3, 4, and null for the line whose id
  // could not be read.
  ASSERT_EQ(answers.size(), 5u) << result.out;
  EXPECT_EQ(answers[R"("cancel")"]["result"], true) << result.out;
  EXPECT_EQ(answers["1"]["error"], "Analyse abgebrochen.") << result.out;
  EXPECT_TRUE(answers["3"]["result"].is_string());
  EXPECT_EQ(answers["4"]["error"], "CheckLibraryFolder: expected 1 arguments, got 2");
  EXPECT_TRUE(answers["null"].contains("error")) << "the line that is not JSON is answered";
  EXPECT_LT(took, 30s) << "the cancel must have stopped the 60 s run";
}

// A download job through the harness as the page runs it: the harness is
// the program (its playback probe, the plug-in beside it), the job's events
// come on the session's standard output, and the finished MP4 lands in the
// target folder verified.
TEST(KavrinCall, SessionRunsADownloadWithItsEvents) {
  testing::ScopedTestEnv env;
  const std::filesystem::path www = env.root() / "www";
  const std::string master = testing::makeHlsMaster(www);
  const std::string poster = testing::makeThumbnailJpeg(www, "/poster.jpg");
  const std::string page = testing::makeMediaPage(www, "/seite.html", "Seite", master, poster);
  testing::LocalMediaServer server(www, env.root() / "server");
  const std::string target = (env.root() / "Ziel").string();
  // Title and pattern "{title}" together give the file stem, so the test expects Abendschau.mp4
  // and _thumbs/Abendschau.jpg at the end. The page's own title, "Seite", must not show up there.
  const Json request = {{"jobId", 5},           {"runToken", "r5"},        {"url", server.url(page)},
                        {"title", "Abendschau"}, {"analysisValidated", true}, {"targetDir", target},
                        {"mode", "video"},       {"videoFormat", "mp4"},    {"videoQuality", "720p"},
                        {"pattern", "{title}"},  {"conflictRule", "number"}};
  const Json call = {{"id", 1}, {"method", "DownloadMedia"}, {"args", Json::array({request})}};
  // The input ends right after this one line, so the session has to finish the job and write its
  // answer before it exits.
  auto result = testing::runCommand({testing::kavrinCallPath().string(), "--tools-dir", testing::toolsDir().string(),
                                     "--session"},
                                    dumpJson(call) + "\n");
  ASSERT_EQ(result.exitCode, 0) << result.err;
  auto answers = answersById(result.out);
  ASSERT_EQ(answers.count("1"), 1u) << result.out;
  EXPECT_EQ(answers["1"]["result"].value("success", false), true) << dumpJson(answers["1"]);
  EXPECT_EQ(answers["1"]["result"].value("message", ""), "Download abgeschlossen.");

  std::vector<std::string> phases;
  std::istringstream lines(result.out);
  for (std::string line; std::getline(lines, line);) {
    Json j = parseJsonText(line);
    // is_object comes first because value() needs an object; answers share this output and are
    // passed over for lack of a matching "event".
    if (j.is_object() && j.value("event", "") == "download-progress") phases.push_back(j["payload"].value("phase", ""));
  }
  // front() and back() need at least one element, so an empty list must end the test here.
  ASSERT_FALSE(phases.empty());
  EXPECT_EQ(phases.front(), "preparing");
  EXPECT_NE(std::find(phases.begin(), phases.end(), "downloading"), phases.end());
  EXPECT_EQ(phases.back(), "finished");

  const std::string file = target + "/Abendschau.mp4";
  auto verified = testing::runCommand({testing::kavrinCallPath().string(), "--kavrin-quicktime-verify", file});
  EXPECT_EQ(verified.out, "1 1 3\n");
  EXPECT_TRUE(std::filesystem::exists(target + "/_thumbs/Abendschau.jpg"));
}

}  // namespace
}  // namespace kavrin
