#pragma once

// The state of one child process that BackgroundCommand shares with its
// cancel action and other threads that may kill it, and the registry of the
// children being waited for, which an orderly exit ends
// (killRegisteredProcessGroups, installTerminationCleanup in base/process.h).

#include <signal.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

namespace kavrin::detail {

using ChildClock = std::chrono::steady_clock;

// Direct system calls: this glibc's <sys/pidfd.h> lacks C linkage for C++.
inline int pidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
inline int pidfdKill(int pidfd, int sig) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0));
}

// What a command shares with its cancel action, the registry of running
// children and other threads that may kill it. The flag `reaped` is the guard
// against pid reuse: once the child is reaped its id (and its group id) may
// be handed to an unrelated process, so nothing is signalled any more. Until
// then the child is at worst a zombie, which keeps both ids reserved; wait()
// leaves it a zombie while it drains the output, so a kill in that phase
// still reaches grandchildren.
struct ChildState {
  std::mutex mu;
  pid_t pid = 0;
  int pidfd = -1;
  bool started = false;
  bool exited = false;  // the exit status is known (the child may still be a zombie)
  bool reaped = false;
  siginfo_t info{};
  std::optional<ChildClock::time_point> killedAt;
  int wakeFd = -1;  // eventfd: tells the waiting loop that a kill happened
  int outFd = -1;   // read ends of the output pipes
  int errFd = -1;
  // Started by the tool supervisor, which is its parent: its exit shows on
  // the pidfd, and the supervisor reaps it when asked, answering the exit
  // status on this channel.
  bool viaSupervisor = false;
  int channel = -1;

  ~ChildState() {
    for (int fd : {pidfd, wakeFd, outFd, errFd, channel}) {
      if (fd >= 0) ::close(fd);
    }
  }

  // Kills the process group and the child; false once it is reaped.
  bool killTree();

  // Learns the exit status without reaping; false while the child runs.
  bool noteExit();

  // Reaps an exited child. With killGroupFirst (every awaited run) the group
  // is killed first, while the zombie still reserves its id: grandchildren
  // that outlived the leader go with it. A child that was killed gets the
  // same, whoever waits for it.
  void reap(bool killGroupFirst);

  // Blocks until the child has exited, then reaps it.
  void reapBlocking();
};

// Keeps the child for killRegisteredProcessGroups while its command lives.
void registerChild(const std::shared_ptr<ChildState>& state);

}  // namespace kavrin::detail
