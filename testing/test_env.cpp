/*
 * Gives a test its own environment and the helpers to run programs, wait for conditions and handle
 * files. ScopedTestEnv points the process's variables into a fresh folder, and runCommand passes
 * the current environment on, so programs started meanwhile see the same folders. The variables
 * belong to the whole process, so nested instances have to end in reverse order for the outer
 * values to come back.
 */
#include "testing/test_env.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace kavrin::testing {

ScopedTestEnv::ScopedTestEnv() {
  // Asked before TMPDIR is redirected below, so the root lies in the outer temporary folder.
  // mkdtemp then replaces the X's in this very string.
  std::string tmpl = (std::filesystem::temp_directory_path() / "kavrin-test-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = tmpl;
  for (const char* sub : {"home", "tmp", "config", "cache", "data"}) {
    std::filesystem::create_directories(root_ / sub);
  }
  set("HOME", home().string());
  set("TMPDIR", tmp().string());
  set("XDG_CONFIG_HOME", (root_ / "config").string());
  set("XDG_CACHE_HOME", (root_ / "cache").string());
  set("XDG_DATA_HOME", (root_ / "data").string());
}

ScopedTestEnv::~ScopedTestEnv() {
  for (const auto& [name, value] : saved_) {
    // No value means the variable did not exist before; it is removed again rather than left
    // empty.
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
  // A destructor must not throw, so the clean-up reports into an error code that nobody reads.
  std::error_code ec;
  // Make folders a test locked down removable again.
  for (auto it = std::filesystem::recursive_directory_iterator(
           root_, std::filesystem::directory_options::skip_permission_denied, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // permissions() follows links, so links are left out to keep targets outside the root
    // unchanged.
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      // The walk enters a folder only on its next step, so the rights added here also open that
      // folder to the walk itself.
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                   ec);
    }
  }
  std::filesystem::remove_all(root_, ec);
}

void ScopedTestEnv::set(const std::string& name, const std::optional<std::string>& value) {
  // Only the first change of a name saves the old value; a second set() would otherwise save the
  // test's own value as the one to restore.
  if (!saved_.contains(name)) {
    const char* old = std::getenv(name.c_str());
    saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
  }
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
}

double testTimeScale() {
  // Read once per process; changing the variable later has no effect.
  static const double scale = [] {
    const char* text = std::getenv("KAVRIN_TEST_TIME_SCALE");
    if (text == nullptr) return 1.0;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    // Text without a leading number, or a value outside 1 to 100, falls back to 1.0: "abc" and
    // "0.5" both do, while "2.5" counts.
    return end != text && value >= 1.0 && value <= 100.0 ? value : 1.0;
  }();
  return scale;
}

bool processEndsWithin(int pid, std::chrono::nanoseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    // An empty stat means the process is gone. State Z is a zombie, which has ended and only waits
    // for its parent to collect it. The limit is used as given, not scaled as in waitUntil.
    if (stat.empty() || (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z')) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::chrono::nanoseconds threadCpuTime() {
  timespec ts{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

bool waitUntil(const std::function<bool()>& done, std::chrono::nanoseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + scaledLimit(limit);
  // The condition comes before the deadline, so it is tested at least once, and once more after
  // the last sleep.
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

std::filesystem::path toolsDir() { return KAVRIN_TOOLS_DIR; }
std::filesystem::path kavrinCallPath() { return std::filesystem::path(KAVRIN_BINARY_DIR) / "bin" / "kavrin-call"; }
std::filesystem::path kavrinPath() { return std::filesystem::path(KAVRIN_BINARY_DIR) / "bin" / "kavrin"; }
std::filesystem::path sourceDir() { return KAVRIN_SOURCE_DIR; }
std::filesystem::path binaryDir() { return KAVRIN_BINARY_DIR; }

std::vector<std::string> sortedNames(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  // With the error code, a folder that cannot be opened gives an empty list instead of an
  // exception. The order of entries is unspecified, hence the sort.
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

CommandResult runCommand(const std::vector<std::string>& argv, const std::optional<std::string>& input) {
  int inFd = -1;
  if (input) {
    // The whole input is there before the program starts, then ends.
    inFd = ::memfd_create("kavrin-test-input", MFD_CLOEXEC);
    // The child shares this descriptor's offset, which the write left at the end; without the
    // rewind it would read nothing.
    if (inFd < 0 || ::write(inFd, input->data(), input->size()) != static_cast<ssize_t>(input->size()) ||
        ::lseek(inFd, 0, SEEK_SET) != 0) {
      throw std::runtime_error("input failed");
    }
  }
  int outPipe[2];
  int errPipe[2];
  // Close-on-exec keeps these descriptors out of the started program; the copies made by dup2 as
  // 0, 1 and 2 lose the flag and stay open.
  if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  if (inFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, inFd, 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  std::vector<char*> cargv;
  for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The child has its own copies. The write ends have to go as well, since one left open here
  // would keep the loop below from ever seeing end of file.
  if (inFd >= 0) ::close(inFd);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  CommandResult result;
  if (rc != 0) {
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    result.err = "spawn failed";
    return result;
  }
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  int open = 2;
  char buf[65536];
  // Both pipes are drained together and the child is awaited only afterwards: a program that fills
  // one pipe while the other is being read would block forever. The loop lasts until every holder
  // of the write ends has closed them, including children the program left running.
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int k = 0; k < 2; ++k) {
      // A pipe closed with no data left may report POLLHUP without POLLIN, and has to be read to
      // find its end.
      if (fds[k].fd < 0 || (fds[k].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      ssize_t n = ::read(fds[k].fd, buf, sizeof buf);
      if (n > 0) {
        (k == 0 ? result.out : result.err).append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[k].fd);
        // poll skips negative descriptors, so a finished pipe no longer wakes it.
        fds[k].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  // The shell's convention: an end by SIGKILL, signal 9, gives 137.
  if (WIFSIGNALED(status)) result.exitCode = 128 + WTERMSIG(status);
  return result;
}

std::set<std::string> namesIn(const std::filesystem::path& dir) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) names.insert(entry.path().filename().string());
  return names;
}

void writeFile(const std::filesystem::path& path, const std::string& content) {
  // A bare file name has no parent to create.
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  // A file that cannot be opened reads as empty, which processEndsWithin takes as the sign of an
  // ended process.
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace kavrin::testing
