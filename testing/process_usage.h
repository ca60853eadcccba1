#pragma once

// What a started program and the processes it started cost, read from
// /proc: their CPU time and their memory. For the benchmarks.

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace kavrin::testing {

// The process and its descendants, the process first.
std::vector<pid_t> processTree(pid_t root);
// The first descendant whose program is named `name` (its file name), or -1.
pid_t descendantNamed(pid_t root, const std::string& name);
// User and system time of a process in clock ticks; 0 once it has gone.
long long cpuTicks(pid_t pid);

// Memory of a process in MiB, from /proc/PID/smaps_rollup: PSS (shared pages
// split among the processes that map them), the private part (USS) and RSS.
struct Memory {
  double pss = 0;
  double uss = 0;
  double rss = 0;
  Memory& operator+=(const Memory& o) {
    pss += o.pss;
    uss += o.uss;
    rss += o.rss;
    return *this;
  }
};
Memory memoryOf(pid_t pid);
// The memory of the process and everything it started.
Memory memoryOfTree(pid_t root);

// The load average as /proc/loadavg gives it: "1 5 15".
std::string loadAverage();

}  // namespace kavrin::testing
