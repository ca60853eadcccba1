// Start cost of yt-dlp: the packed tool as the program runs it (the
// interpreter named in its first line) against Debian's interpreter run on
// the same file by hand, and against whatever "python3" comes first on
// PATH (what "#!/usr/bin/env python3" would start: a version manager's
// shim on some machines). Each is timed on "--version", which is the tool
// check's run and the fixed part of every analysis and download.
//
//   bench_ytdlp_start_bench [ROUNDS]
//
// Uses the yt-dlp in the tools folder beside the executable.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/process.h"
#include "base/tools.h"
#include "core/app.h"
#include "testing/test_env.h"

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Milliseconds of one run, or a negative number when it fails.
double timed(const std::string& program, std::vector<std::string> args) {
  kavrin::BackgroundCommand cmd(program, std::move(args));
  cmd.setStdout(kavrin::StreamTarget::capture());
  cmd.setStderr(kavrin::StreamTarget::sameAsStdout());
  const auto start = Clock::now();
  auto result = cmd.run();
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (!result.ok()) {
    std::fprintf(stderr, "%s failed: %s\n%s\n", program.c_str(), result.errorText().c_str(), result.out.c_str());
    return -1;
  }
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  kavrin::testing::ScopedTestEnv env;
  kavrin::App app;
  auto ytdlp = app.toolExecutable("yt-dlp");
  if (!ytdlp) {
    std::fprintf(stderr, "yt-dlp not found beside the executable\n");
    return 1;
  }
  const auto pathPython = kavrin::lookPath("python3");
  struct Way {
    const char* name;
    std::string program;
    std::vector<std::string> args;
    std::vector<double> ms;
  };
  std::vector<Way> ways = {
      {"as the program runs it", *ytdlp, {"--version"}, {}},
      {"/usr/bin/python3 by hand", kavrin::testing::kPython, {*ytdlp, "--version"}, {}},
  };
  if (pathPython) ways.push_back({"first python3 on PATH", "/usr/bin/env", {"python3", *ytdlp, "--version"}, {}});
  for (auto& w : ways) (void)timed(w.program, w.args);  // warms the file cache
  for (int r = 0; r < rounds; ++r) {
    for (auto& w : ways) {
      const double ms = timed(w.program, w.args);
      if (ms < 0) return 1;
      w.ms.push_back(ms);
    }
  }
  std::printf("rounds: %d\nfirst python3 on PATH: %s\n", rounds, pathPython ? pathPython->c_str() : "(none)");
  for (const auto& w : ways) std::printf("yt-dlp --version, %-24s median: %6.1f ms\n", w.name, median(w.ms));
  const double program = median(ways[0].ms);
  std::printf("ratio, as the program runs it / Debian's interpreter by hand: %.2f (target <= 1.05)\n",
              program / median(ways[1].ms));
  if (ways.size() > 2) {
    std::printf("ratio, first python3 on PATH / as the program runs it: %.2f\n", median(ways[2].ms) / program);
  }
  return 0;
}
