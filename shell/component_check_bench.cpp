// Wall time of CheckComponents against the slowest of the four version
// checks it runs, each timed alone (fresh, without the probe cache). The
// page waits for the whole check at every start; with the checks run side by
// side it should cost at most 10 % more than the slowest one.
//
//   bench_component_check_bench [ROUNDS]
//
// Uses the tools in the tools folder beside the executable. Home,
// configuration and temporary folders point into a folder it removes.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "shell/app.h"
#include "shell/component_check.h"
#include "shell/tools.h"
#include "testing/test_env.h"

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  kavrin::testing::ScopedTestEnv env;
  env.set("KAVRIN_DISABLE_DEBUG_LOG", "1");
  kavrin::App app;
  const std::array<const char*, 4> tools = {"yt-dlp", "ffmpeg", "ffprobe", "deno"};
  std::array<std::string, 4> paths;
  for (std::size_t i = 0; i < tools.size(); ++i) {
    auto path = kavrin::resolveToolExecutable(&app, tools[i]);
    if (!path) {
      std::fprintf(stderr, "%s not found beside the executable\n", tools[i]);
      return 1;
    }
    paths[i] = *path;
  }

  std::array<std::vector<double>, 4> single;
  std::vector<double> whole;
  (void)kavrin::CheckComponents(&app);  // warms the file cache
  for (int r = 0; r < rounds; ++r) {
    for (std::size_t i = 0; i < tools.size(); ++i) {
      const auto start = Clock::now();
      if (!kavrin::probeToolExecutableFresh(&app, tools[i], paths[i]).runs) {
        std::fprintf(stderr, "%s does not pass its version check\n", tools[i]);
        return 1;
      }
      single[i].push_back(msSince(start));
    }
    const auto start = Clock::now();
    const auto result = kavrin::CheckComponents(&app);
    whole.push_back(msSince(start));
    if (result.backend.state != "ready") {
      std::fprintf(stderr, "the back end is not ready: %s\n", result.backend.detail.c_str());
      return 1;
    }
  }

  double slowest = 0;
  std::printf("rounds: %d\n", rounds);
  for (std::size_t i = 0; i < tools.size(); ++i) {
    const double m = median(single[i]);
    slowest = std::max(slowest, m);
    std::printf("%-8s version check median: %7.1f ms\n", tools[i], m);
  }
  const double check = median(whole);
  std::printf("CheckComponents median:  %7.1f ms\nratio to the slowest check: %.2f (target <= 1.10)\n", check,
              check / slowest);
  return 0;
}
