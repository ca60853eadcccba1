// What starting a tool costs in a process that holds much memory, as the
// window's process does (its UI process maps several hundred MiB): the
// program's own start (BackgroundCommand, which runs the child in the
// parent's memory until it executes the tool) against a plain fork and exec
// of the same tool from the same process. Each start is timed from the call
// until the tool has ended; the tool is /bin/true, so the figure is the
// start itself. Beside it, the longest stall that a second thread, touching
// its own memory page by page, saw while the starts ran.
//
//   bench_process_start_bench [ROUNDS] [MIB]
//
// MIB (default 512) is allocated and written before the first start.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/process.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

double programStart() {
  const auto start = Clock::now();
  kavrin::BackgroundCommand command("/bin/true", {});
  auto result = command.run();
  if (result.error) {
    std::fprintf(stderr, "start failed: %s\n", result.error->message().c_str());
    std::exit(1);
  }
  return msSince(start);
}

double plainForkStart() {
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    char* argv[] = {const_cast<char*>("/bin/true"), nullptr};
    ::execv(argv[0], argv);
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return msSince(start);
}

// Runs `starts` while another thread writes its own pages, one page per
// step; returns the starts' times and the longest step that thread saw.
template <class Start>
std::pair<std::vector<double>, double> measure(Start start, int rounds) {
  std::atomic<bool> running = true;
  std::atomic<double> longest = 0;
  std::thread toucher([&] {
    std::vector<char> own(64 << 20);
    std::size_t at = 0;
    while (running) {
      const auto step = Clock::now();
      own[at] = static_cast<char>(at);
      at = (at + 4096) % own.size();
      const double took = msSince(step);
      if (took > longest) longest = took;
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  longest = 0;
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) times.push_back(start());
  running = false;
  toucher.join();
  return {times, longest};
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
  const std::size_t mib = argc > 2 ? static_cast<std::size_t>(std::max(1, std::atoi(argv[2]))) : 512;

  std::vector<char> held(mib << 20);
  std::memset(held.data(), 1, held.size());

  const std::string before = loadAverage();
  (void)programStart();
  (void)plainForkStart();
  auto [program, programStall] = measure(programStart, rounds);
  auto [forked, forkStall] = measure(plainForkStart, rounds);
  const double p = median(program), f = median(forked);
  std::printf("rounds: %d, memory held: %zu MiB\n", rounds, mib);
  std::printf("load average before: %s, after: %s\n", before.c_str(), loadAverage().c_str());
  std::printf("tool start (median, until it has ended): program %.2f ms, plain fork %.2f ms, ratio %.2f\n", p, f,
              p / f);
  std::printf("longest stall of another thread meanwhile: program %.2f ms, plain fork %.2f ms\n", programStall,
              forkStall);
  return held[held.size() / 2] == 1 ? 0 : 1;
}
