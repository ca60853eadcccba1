#pragma once

// The processes a test or benchmark started, read from /proc: which run,
// their command lines, their CPU time and their memory. A process may end
// while it is read; what it no longer has reads as empty.

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace kavrin::testing {

// The process and its descendants, the process first.
std::vector<pid_t> processTree(pid_t root);
// The first descendant whose program is named `name` (its file name), or -1.
pid_t descendantNamed(pid_t root, const std::string& name);
// The command line of a process, its arguments separated by NUL; empty once
// it has gone.
std::string commandLine(pid_t pid);
// Every process whose command line mentions `needle`.
std::vector<pid_t> processesMentioning(const std::string& needle);
// User and system time of a process in clock ticks; 0 once it has gone.
long long cpuTicks(pid_t pid);

// Memory of a process in MiB, from /proc/PID/smaps_rollup: PSS (shared pages
// split among the processes that map them), the private part (USS), RSS,
// and the anonymous memory (what the process allocated itself: its heaps,
// stacks and written library data). PSS and USS change with whatever else
// runs on the machine and maps the same libraries; the anonymous part does
// not, so it tells two builds apart on a shared machine.
struct Memory {
  double pss = 0;
  double uss = 0;
  double rss = 0;
  double anon = 0;
  Memory& operator+=(const Memory& o) {
    pss += o.pss;
    uss += o.uss;
    rss += o.rss;
    anon += o.anon;
    return *this;
  }
};
Memory memoryOf(pid_t pid);
// The memory of the process and everything it started.
Memory memoryOfTree(pid_t root);

// The load average as /proc/loadavg gives it: "1 5 15".
std::string loadAverage();

}  // namespace kavrin::testing
