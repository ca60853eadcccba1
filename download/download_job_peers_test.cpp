// A job's calls into the library and the analysis, with scripted peers: the
// target folder is reserved for exactly the job's run, and the re-probe's
// answer decides whether the job asks for the printed live probe at all.

#include "download/download_job.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "analysis/link_analysis.h"
#include "base/test_seams.h"
#include "base/tools.h"
#include "download/download_runs.h"
#include "media/payload_checks.h"
#include "media/source_errors.h"
#include "testing/fake_services.h"
#include "testing/media_generator.h"
#include "testing/media_server.h"
#include "testing/state_access.h"
#include "testing/test_env.h"

namespace kavrin {
namespace {

// Names a path for every tool that is never a program: a job that gets as
// far as starting yt-dlp fails there.
class MissingTools final : public ToolLocator {
 public:
  using ToolLocator::toolExecutable;
  std::expected<std::string, Error> toolExecutable(std::string_view tool, const CancelToken& /*token*/) const override {
    return "/nonexistent/" + std::string(tool);
  }
};

// Answers the re-probes as the case says and records what the job asked.
class ScriptedPeers final : public DownloadJobPeers {
 public:
  std::function<void()> reserveTarget(std::string_view folder) const override {
    asked.push_back("reserve " + std::string(folder));
    return [this] { asked.push_back("release"); };
  }
  LinkAnalysisResult analyseLink(std::string_view link, const CancelToken& /*ctx*/) const override {
    asked.push_back("payload " + std::string(link));
    return probe;
  }
  bool printsUnsupportedLive(std::string_view link, const CancelToken& /*ctx*/) const override {
    asked.push_back("live " + std::string(link));
    return printedLive;
  }

  LinkAnalysisResult probe;
  bool printedLive = false;
  mutable std::vector<std::string> asked;
};

TEST(DownloadJobPeers, TargetHeldForTheRunAndProbesAskedInTurn) {
  testing::ScopedTestEnv env;
  const std::string link = "https://example.org/clip";
  const std::string target = (env.root() / "Ziel").string();

  LinkAnalysisResult livePayload;
  livePayload.usable = true;
  livePayload.payload.live_status = "is_live";
  LinkAnalysisResult blocked;
  blocked.sourceError = sourceErrorForCode(link, kErrGeoBlocked, "gesperrt");
  LinkAnalysisResult unreachable;
  unreachable.sourceUnreachable = true;
  const LinkAnalysisResult unusable;

  struct Case {
    std::string name;
    std::string url;
    LinkAnalysisResult probe;
    bool printedLive = false;
    std::vector<std::string> probesAsked;
    std::string message;  // a prefix; empty: any failure
  };
  const Case cases[] = {
      {"blank link", "  ", {}, false, {}, std::string(kBlankSourceText)},
      {"live payload", link, livePayload, false, {"payload " + link}, std::string(kLiveUnsupportedText)},
      {"stop code", link, blocked, true, {"payload " + link}, blocked.sourceError->Message},
      // Unreachable: the printed probe could not find a live stream either;
      // the job goes on without a payload and fails at the missing yt-dlp.
      {"unreachable source", link, unreachable, true, {"payload " + link}, ""},
      {"printed live", link, unusable, true, {"payload " + link, "live " + link}, std::string(kLiveUnsupportedText)},
  };

  testing::RecordingEmitter events;
  DownloadRuns runs(events);
  const MissingTools tools;
  const AppTestSeams seams;
  std::int64_t jobId = 40;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPeers peers;
    peers.probe = c.probe;
    peers.printedLive = c.printedLive;
    DownloadRequest request;
    request.jobId = ++jobId;
    request.url = c.url;
    request.targetDir = target;
    request.mode = DownloadMode::audio;
    const DownloadResult result = downloadMedia({tools, seams, runs, peers}, request);

    EXPECT_FALSE(result.success);
    EXPECT_TRUE(result.message.starts_with(c.message)) << result.message;
    std::vector<std::string> expected{"reserve " + target};
    expected.insert(expected.end(), c.probesAsked.begin(), c.probesAsked.end());
    expected.push_back("release");
    EXPECT_EQ(peers.asked, expected);
    const testing::DownloadRunsAccess state{runs};
    const auto lock = state.lock();
    EXPECT_FALSE(state.progressRuns().contains(request.jobId));
    EXPECT_FALSE(state.downloadStaging().contains(request.jobId));
  }
}

// Tools found in the test tools folder only, as a test application finds them.
class FolderTools final : public ToolLocator {
 public:
  FolderTools() { seams_.toolSearchDirs = std::vector<std::filesystem::path>{testing::toolsDir()}; }
  using ToolLocator::toolExecutable;
  std::expected<std::string, Error> toolExecutable(std::string_view tool, const CancelToken& token) const override {
    return resolveToolExecutable(&seams_, tool, token);
  }

 private:
  AppTestSeams seams_;
};

// A re-checked request (its analysis not sent along) is named and tagged by
// its own title and artist, whatever the re-check answers: a quick probe
// with the source's own names, or none at all, as when the probe runs out
// of time on a busy machine.
TEST(DownloadJobPeers, ARecheckedRequestNamesItsFileWhateverTheProbeAnswers) {
  testing::ScopedTestEnv env;
  const std::filesystem::path www = env.root() / "www";
  std::filesystem::create_directories(www);
  testing::runFfmpeg({"-f", "lavfi", "-i", "sine=duration=1", "-b:a", "32k", (www / "ep1.mp3").string()});
  testing::LocalMediaServer server(www, env.root() / "server");
  const std::string link = server.url("/ep1.mp3");

  LinkAnalysisResult quick;
  quick.usable = true;
  quick.payload.title = "ep1";
  quick.payload.fulltitle = "ep1";
  quick.payload.uploader = "Sender";
  quick.payload.webpage_url = link;
  const LinkAnalysisResult timedOut;

  testing::RecordingEmitter events;
  DownloadRuns runs(events);
  const FolderTools tools;
  const AppTestSeams seams;
  std::int64_t jobId = 60;
  for (const LinkAnalysisResult& probe : {quick, timedOut}) {
    SCOPED_TRACE(probe.usable ? "quick probe" : "probe timed out");
    ScriptedPeers peers;
    peers.probe = probe;
    DownloadRequest request;
    request.jobId = ++jobId;
    request.url = link;
    request.title = "Folge 1: Intro";
    request.artist = "Hörfunk";
    request.targetDir = (env.root() / ("Ziel-" + std::to_string(jobId))).string();
    request.mode = DownloadMode::audio;
    request.audioFormat = "mp3";
    const DownloadResult result = downloadMedia({tools, seams, runs, peers}, request);
    ASSERT_TRUE(result.success) << result.message;
    ASSERT_EQ(result.files.size(), 1u);
    const std::filesystem::path file = result.files[0].path;
    EXPECT_EQ(file.filename().string(), "Folge 1 - Intro.mp3");
    auto tags = testing::runCommand({(testing::toolsDir() / "ffprobe").string(), "-v", "error", "-show_entries",
                                     "format_tags=title,artist", "-of", "default=nw=1", file.string()});
    EXPECT_EQ(tags.out, "TAG:title=Folge 1: Intro\nTAG:artist=Hörfunk\n");
  }
}

}  // namespace
}  // namespace kavrin
