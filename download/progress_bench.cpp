// Throughput of the progress machinery: 100,000 output lines of a recorded
// split video/audio download (structured progress lines with the odd tool
// line between them) through the line dispatch, the tracker and the run's
// emitter. Printed twice: with the self-test's window-less application
// (events reach the progress sink only) and with a window shell, where each
// event is also turned into its JSON text. Each figure is the best of
// five rounds, so a busy machine shows the machinery's cost rather than the
// scheduler's.
#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "download/progress_output.h"
#include "download/progress_runs.h"
#include "download/progress_tracker.h"
#include "core/app.h"
#include "core/headless_window_shell.h"
#include "testing/test_env.h"

namespace {

using namespace kavrin;

constexpr std::size_t kLines = 100000;

std::vector<std::string> recordedLines() {
  std::istringstream in(testing::readFile(testing::sourceDir() / "testing/fixtures/download_progress/dash.txt"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    // Everything up to the merge: progress, destinations, tool chatter.
    if (line.starts_with("[Merger]")) break;
    lines.push_back(line);
  }
  return lines;
}

// Pays what a window shell pays on the download's thread, the payload's JSON
// text, and drops it instead of posting it to the page.
class DroppingShell final : public HeadlessWindowShell {
 public:
  void emitEvent(std::string_view, const Json& payload) override { bytes += dumpJson(payload).size(); }
  void emitEventText(std::string_view, std::string payloadJson) override { bytes += payloadJson.size(); }
  std::size_t bytes = 0;
};

// The calling thread's CPU time: on a busy machine the wall time tells more
// about the other processes than about this machinery.
double threadCpuSeconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

struct Rate {
  double wall = 0;
  double cpu = 0;
};

Rate run(const std::vector<std::string>& lines, bool withWindow, std::size_t& events) {
  App app;
  DroppingShell shell;
  if (withWindow) app.setContext(&shell);
  app.downloadRuns().setDownloadProgressSink([&](const DownloadProgressEvent&) { ++events; });
  std::size_t kept = 0;
  const auto keep = [&](std::string_view) { ++kept; };
  const auto start = std::chrono::steady_clock::now();
  const double cpuStart = threadCpuSeconds();
  std::size_t done = 0;
  while (done < kLines) {
    // A fresh job for every pass over the recording, as each job has its own.
    auto emitter = app.downloadRuns().beginDownloadProgressRun(7, "run");
    DownloadProgressTracker tracker(DownloadMode::video);
    for (const auto& line : lines) {
      if (done++ == kLines) break;
      handleScannedDownloadLine(*emitter, tracker, line, keep);
    }
    app.downloadRuns().endDownloadProgressRun(7, emitter);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = threadCpuSeconds() - cpuStart;
  return {static_cast<double>(kLines) / seconds, static_cast<double>(kLines) / cpu};
}

}  // namespace

int main() {
  const auto lines = recordedLines();
  if (lines.size() < 20) {
    std::fputs("recorded lines missing\n", stderr);
    return 1;
  }
  for (bool withWindow : {false, true}) {
    std::size_t events = 0;
    Rate best;
    for (int round = 0; round < 5; ++round) {
      events = 0;
      const Rate rate = run(lines, withWindow, events);
      best.wall = std::max(best.wall, rate.wall);
      best.cpu = std::max(best.cpu, rate.cpu);
    }
    fmt::print("{} lines ({} events), {}: {:.0f} lines/s, {:.0f} lines per CPU second\n", kLines, events,
               withWindow ? "with window events" : "sink only", best.wall, best.cpu);
  }
  return 0;
}
