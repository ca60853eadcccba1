#include "base/tool_supervisor.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

#include <sanitizer/asan_interface.h>

namespace kavrin::tool_supervisor {

namespace {

// The child below shares the parent's memory until it executes the program
// (see startChild): AddressSanitizer must not mark its stack frames there.
[[noreturn]] __attribute__((no_sanitize_address)) void failChild(int reportFd, int err) {
  [[maybe_unused]] auto n = ::write(reportFd, &err, sizeof err);
  ::_exit(127);
}

// Runs in the child. Every signal is blocked on entry (the parent blocked
// them around the start), so no handler of ours can run here.
[[noreturn]] __attribute__((no_sanitize_address)) void execChild(const ExecPlan& plan) {
  struct sigaction dfl{};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &dfl, nullptr);
  }
  if (::setpgid(0, 0) != 0) failChild(plan.reportFd, errno);
  if (plan.dieWithParent) {
    // Killed when the thread that started it ends, which is the thread that
    // waits for it; so the child cannot outlive a program that was killed.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) failChild(plan.reportFd, errno);
    // The parent may have died before the setting took hold.
    if (::getppid() != plan.parentPid) ::_exit(127);
  }
  // Sources first above the standard three, so no dup2 overwrites another's.
  const int in = ::fcntl(plan.inFd, F_DUPFD_CLOEXEC, 3);
  const int out = ::fcntl(plan.outFd, F_DUPFD_CLOEXEC, 3);
  const int err = plan.errFd < 0 ? -1 : ::fcntl(plan.errFd, F_DUPFD_CLOEXEC, 3);
  if (in < 0 || out < 0 || (plan.errFd >= 0 && err < 0)) failChild(plan.reportFd, errno);
  if (::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err < 0 ? 1 : err, 2) < 0) {
    failChild(plan.reportFd, errno);
  }
  if (plan.cwdFd >= 0 && ::fchdir(plan.cwdFd) != 0) failChild(plan.reportFd, errno);
  if (plan.workingDir != nullptr && ::chdir(plan.workingDir) != 0) failChild(plan.reportFd, errno);
  // No descriptor of ours but the standard three reaches the program, not
  // even one that some library opened without close-on-exec.
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
    for (int fd = 3; fd < 65536; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  int failure = ENOENT;
  bool denied = false;
  for (std::size_t i = 0; i < plan.candidateCount; ++i) {
    ::execve(plan.candidates[i], plan.argv, plan.envp);
    failure = errno;
    if (failure == EACCES) denied = true;
    // As execvp: a file that is missing or not reachable lets the search go on.
    if (failure != ENOENT && failure != ENOTDIR && failure != EACCES && failure != ENODEV && failure != ETIMEDOUT &&
        failure != ESTALE) {
      break;
    }
  }
  failChild(plan.reportFd, denied && (failure == ENOENT || failure == ENOTDIR) ? EACCES : failure);
}

__attribute__((no_sanitize_address)) int childEntry(void* plan) { execChild(*static_cast<const ExecPlan*>(plan)); }

}  // namespace

// Starts the child without copying the parent's address space: it runs in
// the parent's memory, on a stack of its own, and the calling thread waits
// until it has executed the program or ended (CLONE_VFORK). A fork would
// copy the page tables of the whole window process, which takes it tens of
// milliseconds and stalls its other threads meanwhile. The child only makes
// system calls, so sharing the memory is safe; its signal handlers are its
// own copy, which it resets.
pid_t startChild(const ExecPlan& plan) {
  constexpr std::size_t kStackSize = 64 * 1024;
  alignas(64) char stack[kStackSize];
  const pid_t pid =
      ::clone(childEntry, stack + kStackSize, CLONE_VM | CLONE_VFORK | SIGCHLD, const_cast<ExecPlan*>(&plan));
  const int cloneError = errno;
  // The child has left this memory; nothing it did there stays marked.
  ASAN_UNPOISON_MEMORY_REGION(stack, kStackSize);
  errno = cloneError;
  return pid;
}

namespace {

// In the supervisor: only system calls and no allocation, in a process
// that may have been forked from one whose other threads hold locks.

struct SupervisedTool {
  pid_t pid = 0;
  int channel = -1;
  bool reapWanted = false;
};

constexpr std::size_t kMaxSupervisedTools = 4096;
SupervisedTool gTools[kMaxSupervisedTools];

SupervisedTool* supervisedTool(pid_t pid) {
  for (auto& tool : gTools) {
    if (tool.pid == pid) return &tool;
  }
  return nullptr;
}

void answerOn(int channel, const SupervisorAnswer& answer) {
  (void)::send(channel, &answer, sizeof answer, MSG_NOSIGNAL | MSG_DONTWAIT);
}

// The children of this process, from the kernel's list; -1 when unknown.
int supervisorChildren(pid_t* out, int room) {
  static char path[64];
  static char text[65536];
  const pid_t self = ::getpid();
  // "/proc/<pid>/task/<pid>/children", written without a library call.
  char digits[16];
  int n = 0;
  for (pid_t v = self; v > 0 && n < 15; v /= 10) digits[n++] = static_cast<char>('0' + v % 10);
  int at = 0;
  auto put = [&](const char* part) {
    while (*part != '\0' && at < 62) path[at++] = *part++;
  };
  put("/proc/");
  for (int i = n - 1; i >= 0 && at < 62; --i) path[at++] = digits[i];
  put("/task/");
  for (int i = n - 1; i >= 0 && at < 62; --i) path[at++] = digits[i];
  put("/children");
  path[at] = '\0';
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  ssize_t got = 0;
  for (;;) {
    const ssize_t r = ::read(fd, text + got, sizeof text - 1 - static_cast<std::size_t>(got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += r;
  }
  ::close(fd);
  int count = 0;
  pid_t value = 0;
  bool inNumber = false;
  for (ssize_t i = 0; i <= got; ++i) {
    const char c = i < got ? text[i] : ' ';
    if (c >= '0' && c <= '9') {
      value = value * 10 + (c - '0');
      inNumber = true;
    } else if (inNumber) {
      if (count < room) out[count++] = value;
      value = 0;
      inNumber = false;
    }
  }
  return count;
}

// Reaps what has ended: the tools the program asked for (their status goes
// to the program), and the processes that came to this subreaper when
// their parents ended.
void reapEnded() {
  for (auto& tool : gTools) {
    if (tool.pid <= 0 || !tool.reapWanted) continue;
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(tool.pid), &info, WEXITED | WNOHANG) != 0 || info.si_pid == 0) continue;
    answerOn(tool.channel, SupervisorAnswer{tool.pid, 0, info.si_code, info.si_status});
    ::close(tool.channel);
    tool = SupervisedTool{};
  }
  static pid_t children[16384];
  const int count = supervisorChildren(children, static_cast<int>(sizeof children / sizeof children[0]));
  for (int i = 0; i < count; ++i) {
    if (supervisedTool(children[i]) != nullptr) continue;
    siginfo_t info{};
    (void)::waitid(P_PID, static_cast<id_t>(children[i]), &info, WEXITED | WNOHANG);
  }
}

// The end: every process below this one is killed, a generation at a time
// (a process whose parent is killed comes here and goes in the next round).
[[noreturn]] void endEverythingBelow() {
  for (const auto& tool : gTools) {
    if (tool.pid > 0) ::kill(-tool.pid, SIGKILL);
  }
  static pid_t children[16384];
  for (int round = 0; round < 500; ++round) {
    const int count = supervisorChildren(children, static_cast<int>(sizeof children / sizeof children[0]));
    for (int i = 0; i < count; ++i) ::kill(children[i], SIGKILL);
    siginfo_t info{};
    while (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG) == 0 && info.si_pid != 0) info = siginfo_t{};
    if (count == 0 && ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG) != 0 && errno == ECHILD) break;
    const timespec pause{0, 5'000'000};
    ::nanosleep(&pause, nullptr);
  }
  ::_exit(0);
}

// Starts one tool from a spawn request; answers on its channel.
void superviseSpawn(const SupervisorRequest& request, const int* fds, int count) {
  const int channel = fds[1];
  auto fail = [&](int err) { answerOn(channel, SupervisorAnswer{0, err, 0, 0}); };
  if (count < kSpawnFds - 1 || (request.separateErr != 0 && count < kSpawnFds)) return fail(EINVAL);
  struct stat st{};
  if (::fstat(fds[0], &st) != 0 || st.st_size < static_cast<off_t>(4 * sizeof(std::uint32_t))) return fail(EINVAL);
  const std::size_t size = static_cast<std::size_t>(st.st_size);
  void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fds[0], 0);
  if (mapped == MAP_FAILED) return fail(errno);
  const char* blob = static_cast<const char*>(mapped);
  std::uint32_t counts[4];
  std::memcpy(counts, blob, sizeof counts);
  const std::size_t texts = std::size_t{counts[0]} + counts[1] + counts[2] + counts[3];
  // Room for the three pointer lists, each ending in a null pointer.
  const std::size_t listBytes = (texts + 3) * sizeof(char*);
  void* lists = ::mmap(nullptr, listBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (lists == MAP_FAILED) {
    const int err = errno;
    ::munmap(mapped, size);
    return fail(err);
  }
  char** pointers = static_cast<char**>(lists);
  std::size_t at = 4 * sizeof(std::uint32_t);
  bool whole = counts[1] > 0;
  auto next = [&]() -> char* {
    if (at >= size) {
      whole = false;
      return nullptr;
    }
    const char* text = blob + at;
    const void* end = std::memchr(text, '\0', size - at);
    if (end == nullptr) {
      whole = false;
      return nullptr;
    }
    at = static_cast<std::size_t>(static_cast<const char*>(end) - blob) + 1;
    return const_cast<char*>(text);
  };
  char** candidates = pointers;
  for (std::uint32_t i = 0; i < counts[0]; ++i) candidates[i] = next();
  char** argv = candidates + counts[0];
  for (std::uint32_t i = 0; i < counts[1]; ++i) argv[i] = next();
  argv[counts[1]] = nullptr;
  char** envp = argv + counts[1] + 1;
  for (std::uint32_t i = 0; i < counts[2]; ++i) envp[i] = next();
  envp[counts[2]] = nullptr;
  const char* workingDir = counts[3] != 0 ? next() : nullptr;
  if (!whole) {
    ::munmap(lists, listBytes);
    ::munmap(mapped, size);
    return fail(EINVAL);
  }
  ExecPlan plan;
  plan.candidates = candidates;
  plan.candidateCount = counts[0];
  plan.argv = argv;
  plan.envp = envp;
  plan.inFd = fds[2];
  plan.outFd = fds[3];
  plan.reportFd = fds[4];
  plan.cwdFd = fds[5];
  plan.errFd = request.separateErr != 0 ? fds[6] : -1;
  plan.workingDir = workingDir;
  plan.dieWithParent = request.dieWithParent != 0;
  plan.parentPid = ::getpid();
  SupervisedTool* slot = supervisedTool(0);
  pid_t pid = -1;
  int err = EAGAIN;
  if (slot != nullptr) {
    pid = startChild(plan);
    err = errno;
  }
  ::munmap(lists, listBytes);
  ::munmap(mapped, size);
  if (pid <= 0) return fail(err);
  *slot = SupervisedTool{pid, ::fcntl(channel, F_DUPFD_CLOEXEC, 3), false};
  answerOn(channel, SupervisorAnswer{pid, 0, 0, 0});
}

}  // namespace

[[noreturn]] void runToolSupervisor(int socket) {
  ::setpgid(0, 0);  // out of the terminal's job control signals
  struct sigaction ign{};
  ign.sa_handler = SIG_IGN;
  sigemptyset(&ign.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGTSTP}) ::sigaction(sig, &ign, nullptr);
  struct sigaction dfl{};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(SIGCHLD, &dfl, nullptr);
  sigset_t children;
  sigemptyset(&children);
  sigaddset(&children, SIGCHLD);
  ::sigprocmask(SIG_SETMASK, &children, nullptr);
  const int ended = ::signalfd(-1, &children, SFD_CLOEXEC | SFD_NONBLOCK);
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  for (int fd = 0; fd < 3; ++fd) {
    if (null >= 0) ::dup2(null, fd);
  }
  // Holds nothing of the program's open: not its output pipes (a reader
  // would wait for this process), not its locks.
  const int low = socket < ended ? socket : ended;
  const int high = socket < ended ? ended : socket;
  if (low > 3) ::close_range(3, static_cast<unsigned>(low) - 1, 0);
  if (high > low + 1) ::close_range(static_cast<unsigned>(low) + 1, static_cast<unsigned>(high) - 1, 0);
  ::close_range(static_cast<unsigned>(high) + 1, ~0U, 0);
  ::prctl(PR_SET_NAME, "kavrin-tools", 0, 0, 0);
  ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
  for (;;) {
    pollfd watch[2] = {{socket, POLLIN, 0}, {ended, POLLIN, 0}};
    if (::poll(watch, ended >= 0 ? 2 : 1, ended >= 0 ? -1 : 100) < 0 && errno != EINTR) break;
    if (ended >= 0 && (watch[1].revents & POLLIN) != 0) {
      signalfd_siginfo drained[16];
      while (::read(ended, drained, sizeof drained) > 0) {
      }
    }
    reapEnded();
    if ((watch[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
    SupervisorRequest request{};
    iovec iov{&request, sizeof request};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kSpawnFds)];
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    const ssize_t got = ::recvmsg(socket, &msg, MSG_CMSG_CLOEXEC);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) break;  // the program has ended
    int fds[kSpawnFds];
    int count = 0;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
      if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
      const int n = static_cast<int>((c->cmsg_len - CMSG_LEN(0)) / sizeof(int));
      for (int i = 0; i < n; ++i) {
        int fd;
        std::memcpy(&fd, CMSG_DATA(c) + sizeof(int) * static_cast<std::size_t>(i), sizeof fd);
        if (count < kSpawnFds)
          fds[count++] = fd;
        else
          ::close(fd);
      }
    }
    if (got == static_cast<ssize_t>(sizeof request) && request.call == SupervisorCall::spawn && count >= 2) {
      superviseSpawn(request, fds, count);
    } else if (got == static_cast<ssize_t>(sizeof request) && request.call == SupervisorCall::reap) {
      if (SupervisedTool* tool = supervisedTool(request.pid); tool != nullptr && request.pid > 0) {
        tool->reapWanted = true;
      }
      reapEnded();
    }
    for (int i = 0; i < count; ++i) ::close(fds[i]);
  }
  endEverythingBelow();
}

}  // namespace kavrin::tool_supervisor
