/*
 * Takes its answers from text files below /proc, read anew on each call with nothing cached. The
 * tree walk is the base for finding a descendant and for summing memory, and it shares the stat
 * parser with the CPU time. As processes come and go between two reads, a result is pieced
 * together from several moments.
 */
#include "testing/process_usage.h"

#include <dirent.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include "base/file_io.h"

namespace kavrin::testing {
namespace {

std::string readProcFile(const std::string& path) { return readSmallFile(path, 1 << 20).value_or(std::string()); }

// The fields of /proc/PID/stat after the program's name (from the state on).
std::istringstream statFields(pid_t pid) {
  const std::string stat = readProcFile("/proc/" + std::to_string(pid) + "/stat");
  // The name stands in parentheses and may itself hold blanks and ')', so only the last ')' ends
  // it: "42 (a) b) S 1" leaves "S 1".
  const auto close = stat.rfind(')');
  return std::istringstream(close == std::string::npos ? std::string() : stat.substr(close + 2));
}

}  // namespace

std::vector<pid_t> processTree(pid_t root) {
  std::map<pid_t, pid_t> parentOf;
  if (DIR* proc = ::opendir("/proc")) {
    while (dirent* e = ::readdir(proc)) {
      const pid_t pid = std::atoi(e->d_name);
      // Entries that are no process, such as "self", turn into 0 here.
      if (pid <= 0) continue;
      auto rest = statFields(pid);
      char state = 0;
      pid_t parent = 0;
      // A process that ended since the listing has no fields to extract and stays out of the map.
      if (rest >> state >> parent) parentOf[pid] = parent;
    }
    ::closedir(proc);
  }
  std::vector<pid_t> tree{root};
  // The vector grows while it is walked, which gives children, then grandchildren; an index stays
  // valid when push_back reallocates, an iterator would not.
  for (std::size_t i = 0; i < tree.size(); ++i) {
    for (const auto& [pid, parent] : parentOf) {
      if (parent == tree[i]) tree.push_back(pid);
    }
  }
  return tree;
}

std::string commandLine(pid_t pid) { return readProcFile("/proc/" + std::to_string(pid) + "/cmdline"); }

std::vector<pid_t> processesMentioning(const std::string& needle) {
  std::vector<pid_t> found;
  if (DIR* proc = ::opendir("/proc")) {
    while (dirent* e = ::readdir(proc)) {
      const pid_t pid = std::atoi(e->d_name);
      if (pid > 0 && commandLine(pid).find(needle) != std::string::npos) found.push_back(pid);
    }
    ::closedir(proc);
  }
  return found;
}

pid_t descendantNamed(pid_t root, const std::string& name) {
  for (pid_t pid : processTree(root)) {
    if (pid == root) continue;
    const std::string cmdline = commandLine(pid);
    // The first NUL ends argv[0]; kernel threads have an empty command line and are passed over.
    const std::string program = cmdline.substr(0, cmdline.find('\0'));
    if (!program.empty() && std::filesystem::path(program).filename() == name) return pid;
  }
  return -1;
}

long long cpuTicks(pid_t pid) {
  auto rest = statFields(pid);
  std::string field;
  long long utime = 0, stime = 0;
  // Counts fields as proc(5) does: the name is field 2, so the first one read here is 3.
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::atoll(field.c_str());
    if (i == 15) stime = std::atoll(field.c_str());
  }
  return utime + stime;
}

Memory memoryOf(pid_t pid) {
  Memory m;
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  while (std::getline(rollup, line)) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    // atol skips the blanks and stops at the unit: "Pss: 2048 kB" gives 2.0.
    const double mib = static_cast<double>(std::atol(line.c_str() + colon + 1)) / 1024.0;
    // The colon in the prefix keeps lines such as "Pss_Anon:" from matching.
    if (line.rfind("Pss:", 0) == 0) m.pss = mib;
    if (line.rfind("Rss:", 0) == 0) m.rss = mib;
    if (line.rfind("Anonymous:", 0) == 0) m.anon = mib;
    if (line.rfind("Private_Clean:", 0) == 0 || line.rfind("Private_Dirty:", 0) == 0) m.uss += mib;
  }
  return m;
}

Memory memoryOfTree(pid_t root) {
  Memory sum;
  for (pid_t pid : processTree(root)) sum += memoryOf(pid);
  return sum;
}

std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

}  // namespace kavrin::testing
