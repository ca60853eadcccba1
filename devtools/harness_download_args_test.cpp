// The arguments the harness prints for a request are the ones a job of that
// request hands yt-dlp: each request is run as a job, whose tool command is
// kept as it starts, and printed by the harness. The two lists agree but
// for the staging folder each made. The real yt-dlp and ffmpeg against a
// local server.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "base/json.h"
#include "core/app.h"
#include "download/download_job.h"
#include "download/download_runs.h"
#include "testing/media_generator.h"
#include "testing/media_server.h"
#include "testing/test_env.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;

// A list with its staging folder (the one the tool's home path names)
// written as "<staging>", so lists of two folders compare.
std::vector<std::string> withStagingNamed(std::vector<std::string> args) {
  std::string staging;
  for (const auto& a : args) {
    if (a.starts_with("home:")) staging = a.substr(5);
  }
  EXPECT_FALSE(staging.empty()) << "no home path in the list";
  if (staging.empty()) return args;
  for (auto& a : args) {
    for (auto at = a.find(staging); at != std::string::npos; at = a.find(staging, at + 9)) {
      a.replace(at, staging.size(), "<staging>");
    }
  }
  return args;
}

struct ArgsCase {
  const char* name;
  Json fields;  // over the request below; "urlSuffix" is appended to its link
};

// Test names and messages show the case by its name.
void PrintTo(const ArgsCase& c, std::ostream* os) { *os << c.name; }

class HarnessArguments : public ::testing::TestWithParam<ArgsCase> {};

TEST_P(HarnessArguments, AreTheOnesTheJobRuns) {
  testing::ScopedTestEnv env;
  const fs::path www = env.root() / "www";
  testing::makeProgressiveMp4(www, "/clip.mp4", 2, 400);
  testing::makeThumbnailJpeg(www, "/cover.jpg");
  testing::makeMediaPage(www, "/page.html", "Seite vom Server", "/clip.mp4", "/cover.jpg");
  testing::LocalMediaServer server(www, env.root() / "server");
  const fs::path target = env.root() / "Ziel";

  Json request = {{"jobId", 5},
                  {"runToken", "run-5"},
                  {"url", server.url("/page.html")},
                  {"title", "Clip Titel"},
                  {"artist", "Kite Harbour"},
                  {"source", "127.0.0.1"},
                  {"analysisValidated", true},
                  {"targetDir", target.string()},
                  {"mode", "video"},
                  {"videoQuality", "best"},
                  {"videoFormat", ""},
                  {"audioFormat", ""},
                  {"audioQuality", "best"},
                  {"pattern", "{title}"},
                  {"conflictRule", "number"}};
  for (const auto& [key, value] : GetParam().fields.items()) {
    if (key == "urlSuffix") {
      request["url"] = request["url"].get<std::string>() + value.get<std::string>();
    } else if (value.is_null()) {
      request.erase(key);
    } else {
      request[key] = value;
    }
  }

  const std::string tools = testing::toolsDir().string();
  auto printed = testing::runCommand(
      {testing::kavrinCallPath().string(), "--tools-dir", tools, "--download-args", dumpJson(request)});
  ASSERT_EQ(printed.exitCode, 0) << printed.err;
  const Json plan = parseJsonText(printed.out);
  ASSERT_TRUE(plan.is_object()) << printed.out;
  fs::remove_all(plan["stagingDir"].get<std::string>());
  const std::vector<std::string> harnessArgs = plan["args"].get<std::vector<std::string>>();

  AppTestSeams seams;
  seams.toolSearchDirs = std::vector<fs::path>{testing::toolsDir()};
  // The program the MP4 step names, as under the harness.
  seams.programPath = testing::kavrinCallPath().string();
  App app(std::move(seams));
  auto job = recordFromJson<DownloadRequest>(request);
  ASSERT_TRUE(job) << job.error().message();
  std::vector<std::vector<std::string>> ran;
  job->smokeAudioCommand = [&ran](const std::vector<std::string>& args) { ran.push_back(args); };
  const LibraryAndAnalysisPeers peers(app.libraryLock(), {app, app.seams(), app.analysisSlot()});
  const DownloadResult result = downloadMedia({app, app.seams(), app.downloadRuns(), peers}, *job);
  ASSERT_TRUE(result.success) << result.message;
  ASSERT_EQ(ran.size(), 1u);

  EXPECT_EQ(withStagingNamed(harnessArgs), withStagingNamed(ran.front()));
}

// Each mode and format the page offers, a name pattern of the user's own,
// "skip" for a name that is taken, a link the analysis did not validate
// (both ask the source for its payload) and one a saved queue kept with the
// tool's internal fragment (both drop it).
INSTANTIATE_TEST_SUITE_P(
    Requests, HarnessArguments,
    ::testing::Values(ArgsCase{"Video", Json::object()}, ArgsCase{"VideoMkv", {{"videoFormat", "mkv"}}},
                      ArgsCase{"AudioMp3", {{"mode", "audio"}, {"audioFormat", "mp3"}, {"audioQuality", "320"}}},
                      ArgsCase{"AudioM4a", {{"mode", "audio"}, {"audioFormat", "m4a"}}},
                      ArgsCase{"AudioWav", {{"mode", "audio"}, {"audioFormat", "wav"}}},
                      ArgsCase{"CustomPattern",
                               {{"pattern", "{artist} - {title} ({source})"},
                                {"filenameOptionsEnabled", true},
                                {"filenameCustomPattern", true},
                                {"filenameQuality", true}}},
                      ArgsCase{"SkipATakenName", {{"conflictRule", "skip"}}},
                      ArgsCase{"NotValidated", {{"analysisValidated", nullptr}, {"title", nullptr}}},
                      ArgsCase{"KeptWithToolFragment", {{"urlSuffix", "#__youtubedl_smuggle=%7B%7D"}}}),
    [](const ::testing::TestParamInfo<ArgsCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kavrin
