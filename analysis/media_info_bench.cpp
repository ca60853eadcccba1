// Wall time of GetMediaInfo against the bare yt-dlp command it runs, side by
// side, for a local HLS link and for a link the server answers with 404;
// prints the medians and their ratios (the analysis should add at most 10 %
// to the tool's own time, also when the source fails); for the HLS link
// also the whole program as a fresh process for the one call (the harness,
// its tool checks included; at most 20 % on the bare command). Then a podcast feed
// of 500 episodes against `yt-dlp -J --flat-playlist` of the same feed, the
// least any listing of it can cost (target at most 1.5x), with the number
// of requests the analysis made; and the load average, since a busy
// machine stretches every figure.
//
//   bench_media_info_bench [ROUNDS]
//
// Needs ffmpeg, yt-dlp (and deno when present) in the tools folder beside
// the executable, and python3 for the local server. Works in a temporary
// folder that it removes; home, configuration and cache folders point there
// too, so the bench leaves no log behind.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "analysis/link_analysis.h"
#include "base/process.h"
#include "base/tools.h"
#include "core/app.h"
#include "core/bridge.h"
#include "testing/bridge_table.h"
#include "testing/media_generator.h"
#include "testing/media_server.h"
#include "testing/test_env.h"

using Clock = std::chrono::steady_clock;

namespace {

bool run(const std::string& program, std::vector<std::string> args, bool mayFail = false) {
  kavrin::BackgroundCommand cmd(program, std::move(args));
  cmd.setStdout(kavrin::StreamTarget::capture());
  cmd.setStderr(kavrin::StreamTarget::sameAsStdout());
  auto result = cmd.run();
  if (!result.ok() && !mayFail) {
    std::fprintf(stderr, "%s failed: %s\n%s\n", program.c_str(), result.errorText().c_str(), result.out.c_str());
  }
  return result.ok();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::string loadBefore = loadAverage();
  kavrin::testing::ScopedTestEnv env;
  kavrin::App app;
  auto ytdlp = app.toolExecutable("yt-dlp");
  if (!ytdlp) {
    std::fprintf(stderr, "yt-dlp not found beside the executable\n");
    return 1;
  }
  const auto media = env.root() / "media";
  const std::string master = kavrin::testing::makeHlsMaster(media);
  kavrin::testing::LocalMediaServer server(media, env.root() / "server");
  const std::string link = server.url(master);

  const auto bareArgs = kavrin::linkAnalysisArgs(link, false, kavrin::ytDlpJSRuntimeArgs(app).args);
  std::vector<double> bare;
  std::vector<double> analysed;
  std::vector<double> fresh;
  const std::string harness = kavrin::testing::kavrinCallPath().string();
  // One untimed round of each warms caches (file system, yt-dlp's own cache).
  run(*ytdlp, bareArgs);
  (void)kavrin::bridgeTable().call(app, "GetMediaInfo", kavrin::Json::array({link}));
  for (int i = 0; i < rounds; ++i) {
    auto start = Clock::now();
    run(*ytdlp, bareArgs);
    bare.push_back(secondsSince(start));

    start = Clock::now();
    auto answer = kavrin::bridgeTable().call(app, "GetMediaInfo", kavrin::Json::array({link}));
    analysed.push_back(secondsSince(start));
    if (!answer || !answer->contains("formats")) {
      std::fprintf(stderr, "GetMediaInfo gave no formats: %s\n",
                   answer ? kavrin::dumpJson(*answer).c_str() : answer.error().c_str());
      return 1;
    }

    start = Clock::now();
    const auto whole =
        kavrin::testing::runCommand({harness, "GetMediaInfo", kavrin::dumpJson(kavrin::Json::array({link}))});
    fresh.push_back(secondsSince(start));
    if (whole.exitCode != 0 || !kavrin::parseJsonText(whole.out).contains("formats")) {
      std::fprintf(stderr, "the fresh process gave no formats: %s %s\n", whole.out.c_str(), whole.err.c_str());
      return 1;
    }
  }

  // A link the server answers with 404: the analysis reports the source
  // error after the one run the bare command makes.
  const std::string missing = server.url("/fehlt/master.m3u8");
  const auto missingArgs = kavrin::linkAnalysisArgs(missing, false, kavrin::ytDlpJSRuntimeArgs(app).args);
  std::vector<double> bareMissing;
  std::vector<double> analysedMissing;
  for (int i = 0; i < rounds; ++i) {
    auto start = Clock::now();
    if (run(*ytdlp, missingArgs, true)) {
      std::fprintf(stderr, "the bare command did not fail on a missing link\n");
      return 1;
    }
    bareMissing.push_back(secondsSince(start));

    start = Clock::now();
    auto answer = kavrin::bridgeTable().call(app, "GetMediaInfo", kavrin::Json::array({missing}));
    analysedMissing.push_back(secondsSince(start));
    if (!answer || !answer->contains("sourceError")) {
      std::fprintf(stderr, "GetMediaInfo gave no source error: %s\n",
                   answer ? kavrin::dumpJson(*answer).c_str() : answer.error().c_str());
      return 1;
    }
  }

  // A podcast feed of 500 episodes, each declaring its duration.
  constexpr int kEpisodes = 500;
  std::vector<kavrin::testing::FeedItem> items;
  for (int i = 1; i <= kEpisodes; ++i) items.push_back({"Folge " + std::to_string(i), 600 + i});
  const std::string feed = server.url(kavrin::testing::makePodcastFeed(media, server.url(""), "Hörfeed", items));
  const std::vector<std::string> flatArgs = {"--ignore-config", "-J", "--flat-playlist", feed};
  std::vector<double> bareFeed;
  std::vector<double> analysedFeed;
  std::size_t feedRequests = 0;
  for (int i = 0; i < rounds; ++i) {
    auto start = Clock::now();
    run(*ytdlp, flatArgs);
    bareFeed.push_back(secondsSince(start));

    const std::size_t before = server.requestTargets().size();
    start = Clock::now();
    auto answer = kavrin::bridgeTable().call(app, "GetMediaInfo", kavrin::Json::array({feed}));
    analysedFeed.push_back(secondsSince(start));
    feedRequests = server.requestTargets().size() - before;
    if (!answer || answer->value("entries", kavrin::Json::array()).size() != kEpisodes) {
      std::fprintf(stderr, "GetMediaInfo did not list the feed's %d episodes: %s\n", kEpisodes,
                   answer ? kavrin::dumpJson(*answer).substr(0, 400).c_str() : answer.error().c_str());
      return 1;
    }
  }

  const double b = median(bare);
  const double a = median(analysed);
  const double f = median(fresh);
  const double bm = median(bareMissing);
  const double am = median(analysedMissing);
  const double bf = median(bareFeed);
  const double af = median(analysedFeed);
  std::printf("rounds: %d\nload average before: %s, after: %s\n", rounds, loadBefore.c_str(), loadAverage().c_str());
  std::printf("HLS link:     bare yt-dlp median %.3f s, GetMediaInfo median %.3f s, ratio %.3f (target <= 1.10)\n", b,
              a, a / b);
  std::printf("HLS link as a whole fresh process: median %.3f s, ratio %.3f (target <= 1.20)\n", f, f / b);
  std::printf("404 link:     bare yt-dlp median %.3f s, GetMediaInfo median %.3f s, ratio %.3f (target <= 1.10)\n", bm,
              am, am / bm);
  std::printf(
      "500-episode feed: yt-dlp -J --flat-playlist median %.3f s, GetMediaInfo median %.3f s, ratio %.3f "
      "(target <= 1.50); server requests per analysis: %zu\n",
      bf, af, af / bf, feedRequests);
  return 0;
}
