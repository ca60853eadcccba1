#include "base/supervisor_client.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/process.h"
#include "base/unique_fd.h"

extern char** environ;

namespace kavrin {

namespace {

// The tool supervisor: a small process, forked when the first tool starts,
// that starts every tool the program waits for, so that it is the parent of
// each and, as their subreaper (PR_SET_CHILD_SUBREAPER), the parent of
// every process a tool leaves behind: one whose parent has ended comes to it
// instead of to init, whatever group or session it moved to. When the
// program has ended, however it ended (a SIGKILL too), its socket reaches
// its end, and it kills every process below it before it ends itself. The
// program reaps its tools through it (see supervisorReap).
std::atomic<int> gSupervisorSocket{-1};

}  // namespace

namespace tool_supervisor {

namespace {

// The command as the supervisor reads it: four counts (program files,
// arguments, environment entries, working folder 0 or 1), then that many
// NUL-terminated texts in that order.
std::string commandBlob(const ExecPlan& plan) {
  std::uint32_t counts[4] = {static_cast<std::uint32_t>(plan.candidateCount), 0, 0, plan.workingDir ? 1u : 0u};
  for (char* const* a = plan.argv; *a != nullptr; ++a) ++counts[1];
  for (char* const* e = plan.envp; *e != nullptr; ++e) ++counts[2];
  std::string blob(reinterpret_cast<const char*>(counts), sizeof counts);
  auto add = [&blob](const char* text) { blob.append(text, std::strlen(text) + 1); };
  for (std::size_t i = 0; i < plan.candidateCount; ++i) add(plan.candidates[i]);
  for (char* const* a = plan.argv; *a != nullptr; ++a) add(*a);
  for (char* const* e = plan.envp; *e != nullptr; ++e) add(*e);
  if (plan.workingDir) add(plan.workingDir);
  return blob;
}

bool sendWithFds(int socket, const void* data, std::size_t size, const int* fds, int count) {
  iovec iov{const_cast<void*>(data), size};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kSpawnFds)] = {};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  if (count > 0) {
    msg.msg_control = control;
    msg.msg_controllen = CMSG_SPACE(sizeof(int) * static_cast<std::size_t>(count));
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int) * static_cast<std::size_t>(count));
    std::memcpy(CMSG_DATA(c), fds, sizeof(int) * static_cast<std::size_t>(count));
  }
  ssize_t sent;
  do {
    sent = ::sendmsg(socket, &msg, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  return sent == static_cast<ssize_t>(size);
}

bool readAnswer(int channel, SupervisorAnswer& answer) {
  ssize_t got;
  do {
    got = ::recv(channel, &answer, sizeof answer, 0);
  } while (got < 0 && errno == EINTR);
  return got == static_cast<ssize_t>(sizeof answer);
}

}  // namespace

std::optional<SupervisedStart> startThroughSupervisor(int socket, const ExecPlan& plan) {
  const std::string blob = commandBlob(plan);
  UniqueFd command(static_cast<int>(::syscall(SYS_memfd_create, "kavrin-command", MFD_CLOEXEC)));
  if (command.get() < 0) return std::nullopt;
  for (std::size_t done = 0; done < blob.size();) {
    const ssize_t n = ::write(command.get(), blob.data() + done, blob.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    done += static_cast<std::size_t>(n);
  }
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return std::nullopt;
  UniqueFd ours(pair[0]);
  UniqueFd theirs(pair[1]);
  // The program's working folder now, not the one the supervisor was
  // forked in.
  UniqueFd cwd(::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (cwd.get() < 0) return std::nullopt;
  const SupervisorRequest request{SupervisorCall::spawn, 0, plan.errFd >= 0 ? 1u : 0u, plan.dieWithParent ? 1u : 0u};
  const int fds[kSpawnFds] = {command.get(), theirs.get(), plan.inFd, plan.outFd, plan.reportFd, cwd.get(), plan.errFd};
  if (!sendWithFds(socket, &request, sizeof request, fds, plan.errFd >= 0 ? kSpawnFds : kSpawnFds - 1)) {
    return std::nullopt;
  }
  theirs.close();
  SupervisorAnswer answer{};
  if (!readAnswer(ours.get(), answer)) return std::nullopt;
  SupervisedStart out;
  out.pid = answer.pid;
  out.error = answer.error;
  if (out.pid > 0) out.channel = ::fcntl(ours.get(), F_DUPFD_CLOEXEC, 3);  // kept for the reaping
  return out;
}

siginfo_t supervisorReap(int channel, pid_t pid) {
  siginfo_t info{};
  info.si_code = CLD_KILLED;
  info.si_status = SIGKILL;
  const int socket = gSupervisorSocket.load();
  const SupervisorRequest request{SupervisorCall::reap, static_cast<std::int32_t>(pid), 0, 0};
  SupervisorAnswer answer{};
  if (socket >= 0 && channel >= 0 && sendWithFds(socket, &request, sizeof request, nullptr, 0) &&
      readAnswer(channel, answer)) {
    info.si_code = answer.code;
    info.si_status = answer.status;
  }
  return info;
}

}  // namespace tool_supervisor

int toolSupervisorSocket() {
  // Started with the first tool: a program that runs none needs none.
  static std::once_flag started;
  std::call_once(started, startToolSupervisor);
  return gSupervisorSocket.load();
}

namespace {

// The supervisor's own program beside this one's (the window program and
// the probe are installed together with it); "" when there is none, as for
// a test binary.
std::string supervisorProgram() {
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return {};
  std::string path(self, static_cast<std::size_t>(n));
  path.erase(path.rfind('/') + 1);
  path += tool_supervisor::kProgramName;
  return ::access(path.c_str(), X_OK) == 0 ? path : std::string();
}

}  // namespace

void startToolSupervisor() {
  if (gSupervisorSocket.load() >= 0) return;
  // Prepared before the fork: the child only makes system calls.
  const std::string program = supervisorProgram();
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return;
  const std::string socketArg = std::to_string(3);
  char* const argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(socketArg.c_str()), nullptr};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pair[0]);
    if (!program.empty()) {
      // Its own small program: a fork of this one would keep a share of
      // all of its memory for as long as the program runs. The socket goes
      // to descriptor 3 (dup2 clears close-on-exec).
      if (pair[1] == 3 || ::dup2(pair[1], 3) == 3) {
        if (pair[1] == 3) ::fcntl(3, F_SETFD, 0);
        ::execve(program.c_str(), argv, environ);
      }
      // It could not start: this copy serves instead, on the same socket.
    }
    tool_supervisor::runToolSupervisor(pair[1]);
  }
  ::close(pair[1]);
  if (pid < 0) {
    ::close(pair[0]);
    return;
  }
  // Reaped by whoever adopts it: it ends after the program. The program's
  // end of the socket is close-on-exec, so no tool holds it open.
  gSupervisorSocket.store(pair[0]);
}

}  // namespace kavrin
