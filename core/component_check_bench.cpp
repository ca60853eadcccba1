// Wall time of CheckComponents against the slowest of the four version
// checks it runs, each timed alone (fresh, without the probe cache). The
// page waits for the whole check at every start; with the checks run side by
// side it should cost at most 10 % more than the slowest one.
//
//   bench_component_check_bench [ROUNDS]
//
// Beside the ratio it prints where the rest goes:
//   - the four bare commands started at once by a plain spawn (no probe
//     code): what running them side by side costs on this machine;
//   - the four probes run at once on threads, without the rest of
//     CheckComponents, and how long each probe took among the others;
//   - the load average before and after, since a busy machine stretches
//     every figure.
//
// Uses the tools in the tools folder beside the executable. Home,
// configuration and temporary folders point into a folder it removes.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/tools.h"
#include "core/app.h"
#include "core/component_check.h"
#include "testing/test_env.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kTools = 4;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// The four version commands started at once, output to /dev/null; the time
// until the last has ended.
double bareAtOnce(const std::array<std::string, kTools>& paths, const std::array<const char*, kTools>& tools) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::array<pid_t, kTools> pids{};
  const auto start = Clock::now();
  for (std::size_t i = 0; i < kTools; ++i) {
    const auto args = kavrin::toolHealthcheckArgs(tools[i]);
    std::vector<char*> argv{const_cast<char*>(paths[i].c_str()), const_cast<char*>(args[0].c_str()), nullptr};
    if (::posix_spawn(&pids[i], paths[i].c_str(), &actions, nullptr, argv.data(), environ) != 0) pids[i] = -1;
  }
  for (pid_t pid : pids) {
    if (pid > 0) ::waitpid(pid, nullptr, 0);
  }
  const double ms = msSince(start);
  posix_spawn_file_actions_destroy(&actions);
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  kavrin::testing::ScopedTestEnv env;
  env.set("KAVRIN_DISABLE_DEBUG_LOG", "1");
  kavrin::App app;
  const std::array<const char*, kTools> tools = {"yt-dlp", "ffmpeg", "ffprobe", "deno"};
  std::array<std::string, kTools> paths;
  for (std::size_t i = 0; i < kTools; ++i) {
    auto path = app.toolExecutable(tools[i]);
    if (!path) {
      std::fprintf(stderr, "%s not found beside the executable\n", tools[i]);
      return 1;
    }
    paths[i] = *path;
  }
  const std::string loadBefore = loadAverage();

  std::array<std::vector<double>, kTools> single, amongOthers;
  std::vector<double> whole, bare, probes;
  (void)kavrin::CheckComponents(&app);  // warms the file cache
  (void)bareAtOnce(paths, tools);
  for (int r = 0; r < rounds; ++r) {
    for (std::size_t i = 0; i < kTools; ++i) {
      const auto start = Clock::now();
      if (!kavrin::probeToolExecutableFresh(&app.seams(), tools[i], paths[i]).runs) {
        std::fprintf(stderr, "%s does not pass its version check\n", tools[i]);
        return 1;
      }
      single[i].push_back(msSince(start));
    }
    bare.push_back(bareAtOnce(paths, tools));
    {
      std::array<double, kTools> took{};
      const auto start = Clock::now();
      {
        std::vector<std::jthread> threads;
        for (std::size_t i = 0; i < kTools; ++i) {
          threads.emplace_back([&, i] {
            const auto own = Clock::now();
            (void)kavrin::probeToolExecutableFresh(&app.seams(), tools[i], paths[i]);
            took[i] = msSince(own);
          });
        }
      }
      probes.push_back(msSince(start));
      for (std::size_t i = 0; i < kTools; ++i) amongOthers[i].push_back(took[i]);
    }
    const auto start = Clock::now();
    const auto result = kavrin::CheckComponents(&app);
    whole.push_back(msSince(start));
    if (result.backend.state != kavrin::ComponentState::ready) {
      std::fprintf(stderr, "the back end is not ready: %s\n", result.backend.detail.c_str());
      return 1;
    }
  }

  double slowest = 0;
  std::printf("rounds: %d\nload average before: %s, after: %s\n", rounds, loadBefore.c_str(), loadAverage().c_str());
  std::printf("version check medians (ms):   alone   among the other three\n");
  for (std::size_t i = 0; i < kTools; ++i) {
    const double m = median(single[i]);
    slowest = std::max(slowest, m);
    std::printf("  %-8s                  %7.1f   %7.1f\n", tools[i], m, median(amongOthers[i]));
  }
  const double check = median(whole);
  const double bareMs = median(bare);
  const double probesMs = median(probes);
  std::printf("bare commands at once median: %7.1f ms (%.2f x the slowest alone: what this machine charges)\n", bareMs,
              bareMs / slowest);
  std::printf("probes at once median:        %7.1f ms (%.2f x the bare commands)\n", probesMs, probesMs / bareMs);
  std::printf("CheckComponents median:       %7.1f ms (%.2f x the bare commands)\n", check, check / bareMs);
  std::printf("ratio to the slowest check: %.2f (target <= 1.10)\n", check / slowest);
  return 0;
}
