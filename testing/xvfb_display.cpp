#include "testing/xvfb_display.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <cstdlib>
#include <sys/prctl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace kavrin::testing {

namespace {

// The first executable `name` in PATH.
std::string findInPath(const char* name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t from = 0;
  while (from <= dirs.size()) {
    std::size_t to = dirs.find(':', from);
    if (to == std::string::npos) to = dirs.size();
    std::string candidate = dirs.substr(from, to - from) + "/" + name;
    if (to > from && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    from = to + 1;
  }
  return {};
}

}  // namespace

XvfbDisplay::XvfbDisplay(int width, int height) {
  std::string exe = findInPath("Xvfb");
  if (exe.empty()) {
    error_ = "Xvfb not found";
    return;
  }
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    error_ = "pipe failed";
    return;
  }
  std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  std::vector<std::string> args{"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ == 0) {
    // The server ends with the test even when the test is killed (it is
    // tied to the thread that started it). The server writes the display
    // number it chose to fd 3.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(127);
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::dup2(fds[1], 3);  // dup2 clears close-on-exec on the copy
    ::execv(exe.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  if (pid_ < 0) {
    ::close(fds[0]);
    error_ = "Xvfb could not be started";
    return;
  }
  std::string number;
  // The server writes its display number once it listens, or ends (the
  // pipe then reads as closed). On a busy machine that can take well over
  // 20 s; the limit only guards against a server that hangs.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fds[0], POLLIN, 0};
    int n = ::poll(&p, 1, 200);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) continue;
    char buf[32];
    ssize_t got = ::read(fds[0], buf, sizeof buf);
    if (got <= 0) break;
    number.append(buf, static_cast<std::size_t>(got));
    if (number.find('\n') != std::string::npos) break;
  }
  ::close(fds[0]);
  while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
  if (number.empty()) {
    error_ = "Xvfb did not report its display";
    return;
  }
  name_ = ":" + number;
}

XvfbDisplay::~XvfbDisplay() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

void WindowTestEnv::reduceMotion(const ScopedTestEnv& env) {
  // GTK reads the setting from the test's own configuration folder (set
  // above as XDG_CONFIG_HOME), and WebKit answers prefers-reduced-motion by it.
  const auto folder = env.root() / "config" / "gtk-3.0";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "settings.ini") << "[Settings]\ngtk-enable-animations=false\n";
}

}  // namespace kavrin::testing
