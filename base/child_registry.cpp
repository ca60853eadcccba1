#include "base/child_registry.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <vector>

#include "base/exit_removals.h"
#include "base/process.h"
#include "base/supervisor_client.h"

namespace kavrin {

namespace detail {

bool ChildState::killTree() {
  std::lock_guard lock(mu);
  if (!started || reaped || pid <= 0) return false;
  ::kill(-pid, SIGKILL);
  pidfdKill(pidfd, SIGKILL);
  if (!killedAt) killedAt = ChildClock::now();
  if (wakeFd >= 0) {
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wakeFd, &one, sizeof one);
  }
  return true;
}

bool ChildState::noteExit() {
  std::lock_guard lock(mu);
  if (exited || reaped) return true;
  if (viaSupervisor) {
    // Not our child: its pidfd turns readable once it has exited; the
    // status comes with the reaping.
    pollfd p{pidfd, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) return false;
    exited = true;
    return true;
  }
  siginfo_t si{};
  int rc;
  do {
    rc = ::waitid(P_PIDFD, static_cast<id_t>(pidfd), &si, WEXITED | WNOHANG | WNOWAIT);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) {
    // Nothing left to wait for (someone else reaped it): treat as gone.
    exited = reaped = true;
    info.si_code = CLD_KILLED;
    info.si_status = SIGKILL;
    return true;
  }
  if (si.si_pid == 0) return false;
  exited = true;
  info = si;
  return true;
}

void ChildState::reap(bool killGroupFirst) {
  std::lock_guard lock(mu);
  if (reaped) return;
  if (killGroupFirst || killedAt) ::kill(-pid, SIGKILL);
  if (viaSupervisor) {
    info = tool_supervisor::supervisorReap(channel, pid);
  } else {
    siginfo_t si{};
    while (::waitid(P_PIDFD, static_cast<id_t>(pidfd), &si, WEXITED) < 0 && errno == EINTR) {
    }
  }
  reaped = true;
}

void ChildState::reapBlocking() {
  while (!noteExit()) {
    pollfd p{pidfd, POLLIN, 0};
    ::poll(&p, 1, -1);
  }
  reap(false);
}

namespace {

// The children that are being waited for, so that an orderly exit can end
// their process groups. Entries of commands that are gone drop out when the
// next child registers. Never destroyed: it is used at exit.
struct ChildRegistry {
  std::mutex mu;
  std::vector<std::weak_ptr<ChildState>> children;
};

ChildRegistry& childRegistry() {
  static ChildRegistry* registry = new ChildRegistry();
  return *registry;
}

}  // namespace

void registerChild(const std::shared_ptr<ChildState>& state) {
  auto& registry = childRegistry();
  std::lock_guard lock(registry.mu);
  std::erase_if(registry.children, [](const auto& weak) { return weak.expired(); });
  registry.children.push_back(state);
}

}  // namespace detail

void killRegisteredProcessGroups() {
  std::vector<std::shared_ptr<detail::ChildState>> running;
  {
    auto& registry = detail::childRegistry();
    std::lock_guard lock(registry.mu);
    for (const auto& weak : registry.children) {
      if (auto state = weak.lock()) running.push_back(std::move(state));
    }
  }
  for (const auto& state : running) state->killTree();
}

namespace {

// The write end of the pipe the termination handler signals through.
std::atomic<int> gTerminationPipe{-1};

void onTerminationSignal(int sig) {
  // Only async-signal-safe work here: hand the signal to the watcher.
  const unsigned char byte = static_cast<unsigned char>(sig);
  const int fd = gTerminationPipe.load();
  if (fd >= 0) (void)!::write(fd, &byte, 1);
}

}  // namespace

void installTerminationCleanup() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  gTerminationPipe.store(fds[1]);
  const int readEnd = fds[0];
  try {
    std::thread([readEnd] {
      unsigned char sig = 0;
      while (::read(readEnd, &sig, 1) < 0 && errno == EINTR) {
      }
      killRegisteredProcessGroups();
      removeFilesRegisteredForExit();
      // End as the signal would have ended the program.
      struct sigaction dfl{};
      dfl.sa_handler = SIG_DFL;
      sigemptyset(&dfl.sa_mask);
      ::sigaction(sig, &dfl, nullptr);
      ::raise(sig);
      ::_exit(128 + sig);
    }).detach();
  } catch (const std::system_error&) {
    return;  // without a watcher the default ending stays
  }
  struct sigaction action{};
  action.sa_handler = onTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &action, nullptr);
}

}  // namespace kavrin
