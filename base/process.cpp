/*
 * Runs an external program and turns its end into a CommandResult, sending its output to a string,
 * a callback, a descriptor or nowhere. A start gathers descriptors, argument and environment
 * pointers into a plan, launches it through the supervisor or from the calling thread, and
 * publishes the pid, pidfd and pipe read ends in a shared ChildState. Waiting then polls those
 * descriptors in one loop until the child has ended and its output is closed, and reaps it. The
 * cancel callback and the detached reaper thread hold that state too, so it can outlive the
 * command object. A command starts successfully once and is waited for once.
 */
#include "base/process.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sched.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

#include <fmt/format.h>
#include <sanitizer/asan_interface.h>

#include "base/clean_path.h"
#include "base/child_registry.h"
#include "base/supervisor_client.h"
#include "base/tool_supervisor.h"
#include "base/unique_fd.h"

extern char** environ;

namespace kavrin {

using tool_supervisor::ExecPlan;
using tool_supervisor::kSpawnFds;
using tool_supervisor::startChild;

using Clock = std::chrono::steady_clock;
using detail::pidfdOpen;
using detail::registerChild;
using tool_supervisor::startThroughSupervisor;
using tool_supervisor::SupervisedStart;
using tool_supervisor::supervisorReap;

namespace {

// Only uniqueness matters here, no other data is ordered by the counter, so relaxed order is
// enough. Ids begin at 1.
std::uint64_t nextCommandId() {
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

// Gives the text after "signal: " in a result: SIGKILL reads "killed", and a number without a
// description falls back to "signal N".
std::string lowerSignalName(int sig) {
  const char* d = ::sigdescr_np(sig);
  if (d == nullptr) return fmt::format("signal {}", sig);
  std::string s(d);
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool usesPipe(StreamTarget::Kind kind) {
  return kind == StreamTarget::Kind::Capture || kind == StreamTarget::Kind::Writer;
}

int msUntil(Clock::time_point now, Clock::time_point at) {
  if (at <= now) return 0;
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at - now).count() + 1;
  return ms > 1'000'000 ? 1'000'000 : static_cast<int>(ms);
}

// The files to try for a program: itself when it names a path, else each
// folder of PATH (this process's, as execvp does) joined with it.
std::vector<std::string> programCandidates(const std::string& program) {
  if (program.find('/') != std::string::npos) return {program};
  const char* pathEnv = std::getenv("PATH");
  std::string_view rest = pathEnv != nullptr ? pathEnv : "/bin:/usr/bin";
  std::vector<std::string> out;
  for (;;) {
    auto colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    // An empty entry means the current folder, as in a shell: for "tool", a PATH of
    // "/usr/bin::/bin" gives "/usr/bin/tool", "tool" and "/bin/tool", in that order.
    out.push_back(dir.empty() ? program : std::string(dir) + "/" + program);
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return out;
}

}  // namespace

namespace {

// Which text of a command holds a NUL byte, if any: the system would see only
// the part before it.
std::optional<std::string> nulByteHolder(const std::string& program, const std::vector<std::string>& args,
                                         const std::optional<std::vector<std::string>>& env,
                                         const std::string& workingDir) {
  if (holdsNulByte(program)) return "program path";
  for (const auto& a : args) {
    if (holdsNulByte(a)) return "argument";
  }
  if (env) {
    for (const auto& e : *env) {
      if (holdsNulByte(e)) return "environment entry";
    }
  }
  if (holdsNulByte(workingDir)) return "working folder";
  return std::nullopt;
}

// Owns both ends of a pipe, -1 meaning none. Each early return of start() thus closes what was
// opened; an end that is to live on must be taken out by setting it to -1.
struct PipeEnds {
  int read = -1;
  int write = -1;
  ~PipeEnds() {
    if (read >= 0) ::close(read);
    if (write >= 0) ::close(write);
  }
};

}  // namespace

StreamTarget StreamTarget::writer(WriteFn fn) {
  StreamTarget t(Kind::Writer);
  t.write_ = std::move(fn);
  return t;
}

// Holds the line writer by reference, so it must outlive the run. Only the error of each write is
// passed on; it makes wait() stop reading that stream.
StreamTarget StreamTarget::writer(ProcessLineWriter& lines) {
  return writer([&lines](std::string_view bytes) { return lines.write(bytes).error; });
}

StreamTarget StreamTarget::file(int fd) {
  StreamTarget t(Kind::File);
  t.fd_ = fd;
  return t;
}

BackgroundCommand::BackgroundCommand(std::string program, std::vector<std::string> args, CancelToken token)
    : program_(std::move(program)), args_(std::move(args)), token_(std::move(token)), id_(nextCommandId()) {}

// A child that was started but not waited for is killed and reaped here, so destruction blocks
// until it has gone. After wait() or a detached start `waited_` is set and the child is left
// alone.
BackgroundCommand::~BackgroundCommand() {
  cancelLink_.reset();
  if (state_ && state_->started && !waited_) {
    state_->killTree();
    state_->reapBlocking();
  }
}

// Standard output cannot follow itself, so that kind is turned into the null target.
void BackgroundCommand::setStdout(StreamTarget target) {
  if (target.kind() == StreamTarget::Kind::SameAsStdout) target = StreamTarget::null();
  stdout_ = std::move(target);
}

void BackgroundCommand::setStderr(StreamTarget target) { stderr_ = std::move(target); }

void BackgroundCommand::setStdin(int fd) { stdin_ = fd; }

// Zero means no limit in wait(): output is then read until every holder of the pipe has closed it.
// A token that can end brings a limit of one second unless a delay was set.
std::chrono::milliseconds BackgroundCommand::waitDelay() const {
  if (waitDelay_) return *waitDelay_;
  return token_.neverEnds() ? std::chrono::milliseconds(0) : std::chrono::milliseconds(1000);
}

int BackgroundCommand::pid() const {
  if (!state_) return 0;
  std::lock_guard lock(state_->mu);
  return state_->pid;
}

// `state_` is set only once the child runs. A failure before that leaves it empty, the local
// owners close their descriptors, and start() may be called again.
std::optional<Error> BackgroundCommand::start() {
  if (state_) return commandError(CommandErrorKind::NotStarted, "exec: already started");
  if (token_.done()) return token_.error();
  if (auto holder = nulByteHolder(program_, args_, env_, workingDir_)) {
    return commandError(CommandErrorKind::NotStarted, fmt::format("exec: {} holds a NUL byte", *holder));
  }

  auto state = std::make_shared<detail::ChildState>();
  state->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (state->wakeFd < 0) {
    return commandError(CommandErrorKind::NotStarted, fmt::format("eventfd: {}", std::strerror(errno)));
  }

  PipeEnds out, err;
  auto makePipe = [](PipeEnds& p) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    p.read = fds[0];
    p.write = fds[1];
    return true;
  };
  if (usesPipe(stdout_.kind()) && !makePipe(out)) {
    return commandError(CommandErrorKind::NotStarted, fmt::format("pipe: {}", std::strerror(errno)));
  }
  if (usesPipe(stderr_.kind()) && !makePipe(err)) {
    return commandError(CommandErrorKind::NotStarted, fmt::format("pipe: {}", std::strerror(errno)));
  }

  // Carries the errno of a failed exec back from the child. Both ends are close-on-exec, so a
  // successful exec closes the child's copy and the read below sees the end of the pipe instead of
  // a number.
  int reportFds[2];
  if (::pipe2(reportFds, O_CLOEXEC) != 0) {
    return commandError(CommandErrorKind::NotStarted, fmt::format("pipe: {}", std::strerror(errno)));
  }
  UniqueFd reportRead(reportFds[0]);
  UniqueFd reportWrite(reportFds[1]);
  UniqueFd devNull(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (devNull.get() < 0) {
    return commandError(CommandErrorKind::NotStarted, fmt::format("open /dev/null: {}", std::strerror(errno)));
  }
  const int nullFd = devNull.get();
  auto target = [&](const StreamTarget& t, const PipeEnds& p) {
    switch (t.kind()) {
      case StreamTarget::Kind::File:
        return t.fd();
      case StreamTarget::Kind::Capture:
      case StreamTarget::Kind::Writer:
        return p.write;
      case StreamTarget::Kind::SameAsStdout:
        return -1;
      case StreamTarget::Kind::Null:
        break;
    }
    return nullFd;
  };

  ExecPlan plan;
  const std::vector<std::string> candidates = programCandidates(program_);
  // The plan holds bare pointers into these vectors and into the member strings, so none of them
  // may change or go before the child has been started.
  std::vector<const char*> candidateTexts;
  candidateTexts.reserve(candidates.size());
  for (const auto& c : candidates) candidateTexts.push_back(c.c_str());
  plan.candidates = candidateTexts.data();
  plan.candidateCount = candidateTexts.size();
  std::vector<char*> argv;
  argv.reserve(args_.size() + 2);
  argv.push_back(program_.data());
  for (auto& a : args_) argv.push_back(a.data());
  argv.push_back(nullptr);
  plan.argv = argv.data();
  std::vector<char*> envp;
  plan.envp = environ;
  // A given list replaces the inherited environment as a whole; an empty one gives the child no
  // variables at all.
  if (env_) {
    envp.reserve(env_->size() + 1);
    for (auto& e : *env_) envp.push_back(e.data());
    envp.push_back(nullptr);
    plan.envp = envp.data();
  }
  plan.inFd = stdin_ >= 0 ? stdin_ : nullFd;
  plan.outFd = target(stdout_, out);
  plan.errFd = target(stderr_, err);
  plan.workingDir = workingDir_.empty() ? nullptr : workingDir_.c_str();
  plan.dieWithParent = !detached_;
  plan.parentPid = ::getpid();
  plan.reportFd = reportWrite.get();

  // A tool the program waits for is started by the supervisor, which is
  // then its parent and its subreaper; one that must outlive the program
  // (a detached start), or any when there is no supervisor, by this thread.
  pid_t pid = -1;
  int forkError = 0;
  UniqueFd channel;
  std::optional<SupervisedStart> supervised;
  if (!detached_) {
    if (const int socket = toolSupervisorSocket(); socket >= 0) {
      supervised = startThroughSupervisor(socket, plan);
      // No answer from the supervisor leaves `supervised` empty and falls through to the direct
      // start. An answer without a usable pid becomes -1, so that one check below covers both ways
      // of starting.
      if (supervised) {
        pid = supervised->pid > 0 ? supervised->pid : -1;
        forkError = supervised->error;
        channel = UniqueFd(supervised->channel);
      }
    }
  }
  if (!supervised) {
    // Blocked around the start so that no handler of ours runs in the child
    // before it has reset them; the child unblocks everything itself.
    sigset_t all, previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    pid = startChild(plan);
    forkError = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  }
  // The copy in this process has to go before the read below: while it is open the pipe has a
  // writer, and after a successful exec that read would never end.
  reportWrite.close();
  if (pid < 0) {
    return commandError(CommandErrorKind::NotStarted,
                        fmt::format("fork/exec {}: {}", program_, std::strerror(forkError)), forkError);
  }
  // Ends a child that has not become a run: reaped here or by the supervisor.
  auto reapUnstarted = [&](bool kill) {
    if (kill) {
      ::kill(-pid, SIGKILL);
      ::kill(pid, SIGKILL);
    }
    if (supervised) {
      (void)supervisorReap(channel.get(), pid);
      return;
    }
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  };
  int execError = 0;
  ssize_t got;
  do {
    got = ::read(reportRead.get(), &execError, sizeof execError);
  } while (got < 0 && errno == EINTR);
  // A whole int is the errno of an exec that failed, such as ENOENT for a program that is not
  // there. An end of pipe, with 0 bytes, means the program is running.
  if (got == static_cast<ssize_t>(sizeof execError)) {
    reapUnstarted(false);
    return commandError(CommandErrorKind::NotStarted,
                        fmt::format("fork/exec {}: {}", program_, std::strerror(execError)), execError);
  }
  int pidfd = pidfdOpen(pid);
  if (pidfd < 0) {
    // Saved first, since the calls that kill and reap the child may overwrite errno.
    int e = errno;
    reapUnstarted(true);
    return commandError(CommandErrorKind::NotStarted, fmt::format("pidfd_open: {}", std::strerror(e)), e);
  }
  {
    std::lock_guard lock(state->mu);
    state->pid = pid;
    state->pidfd = pidfd;
    state->started = true;
    state->viaSupervisor = supervised.has_value();
    // A duplicate, because `channel` closes its own descriptor when this function returns. The
    // minimum of 3 keeps it clear of the standard streams.
    state->channel = supervised ? ::fcntl(channel.get(), F_DUPFD_CLOEXEC, 3) : -1;
    // Taking the read ends out leaves -1 behind, so PipeEnds closes only the write ends.
    state->outFd = std::exchange(out.read, -1);
    state->errFd = std::exchange(err.read, -1);
  }
  // The write ends close here (PipeEnds), so EOF arrives when the child and
  // everything that inherited them are gone.
  state_ = state;
  if (!detached_) registerChild(state);
  if (!token_.neverEnds()) {
    // Linked only after the pid and pidfd are in place, so a cancellation finds a child to kill.
    // The lambda shares ownership of the state and does not touch the command object.
    cancelLink_ = token_.onCancel([state] { state->killTree(); });
  }
  return std::nullopt;
}

CommandResult BackgroundCommand::wait() {
  CommandResult result;
  if (!state_ || !state_->started) {
    result.error = commandError(CommandErrorKind::NotStarted, "exec: not started");
    return result;
  }
  if (waited_) {
    result.error = commandError(CommandErrorKind::NotStarted, "exec: Wait was already called");
    return result;
  }
  // Set before any waiting: from here on this call does the reaping, and neither a second wait()
  // nor the destructor may do it again.
  waited_ = true;
  result.started = true;

  struct Stream {
    int fd;
    const StreamTarget* target;
    std::string* capture;
  };
  // Takes the read ends over from the shared state, so that they are closed here alone. A stream
  // without a pipe has -1 and counts as closed from the start.
  std::array<Stream, 2> streams{{{std::exchange(state_->outFd, -1), &stdout_, &result.out},
                                 {std::exchange(state_->errFd, -1), &stderr_, &result.err}}};
  std::optional<std::string> outputError;
  bool waitDelayExpired = false;
  bool killedAgain = false;
  std::optional<Clock::time_point> exitedAt;
  const auto delay = waitDelay();
  std::vector<char> buf(64 * 1024);

  auto closeStream = [](Stream& s) {
    if (s.fd >= 0) ::close(s.fd);
    s.fd = -1;
  };
  auto openStreams = [&] { return (streams[0].fd >= 0) + (streams[1].fd >= 0); };

  for (;;) {
    // The child stays a zombie (not reaped) until the output is drained.
    const bool exited = exitedAt.has_value();
    if (exited && openStreams() == 0) break;
    const auto now = Clock::now();
    int timeout = -1;
    if (!exited) {
      std::optional<Clock::time_point> killedAt;
      {
        std::lock_guard lock(state_->mu);
        killedAt = state_->killedAt;
      }
      // A tree still running after the delay is killed once more: with a kill at 0 ms and a delay
      // of 1000 ms, the second comes at 1000 ms. `killedAgain` keeps later passes from repeating
      // it.
      if (killedAt && !killedAgain && delay.count() > 0) {
        auto at = *killedAt + delay;
        if (now >= at) {
          state_->killTree();
          killedAgain = true;
        } else {
          timeout = msUntil(now, at);
        }
      }
    } else if (delay.count() > 0) {
      // The child has ended, but a process that inherited the pipe can hold it open. Once the
      // delay since the exit is over both streams are closed, and the next pass leaves the loop.
      auto at = *exitedAt + delay;
      if (now >= at) {
        for (auto& s : streams) closeStream(s);
        waitDelayExpired = true;
        continue;
      }
      timeout = msUntil(now, at);
    }

    std::array<pollfd, 4> fds{};
    // Closed streams take no slot, so a slot's index does not tell its source. With only stderr
    // open and the child running, the roles are 1, 2, 3.
    std::array<int, 4> role{};  // 0,1 stream index; 2 pidfd; 3 wake
    nfds_t n = 0;
    for (int k = 0; k < 2; ++k) {
      if (streams[k].fd >= 0) {
        fds[n] = {streams[k].fd, POLLIN, 0};
        role[n++] = k;
      }
    }
    if (!exited) {
      fds[n] = {state_->pidfd, POLLIN, 0};
      role[n++] = 2;
    }
    // Always watched, so that another thread can end a poll that has no timeout; the next pass
    // then reads `killedAt` again and sets the deadline that follows from it.
    fds[n] = {state_->wakeFd, POLLIN, 0};
    role[n++] = 3;
    int rc = ::poll(fds.data(), n, timeout);
    if (rc < 0) {
      // The next pass works the timeout out again from the fixed deadline, so signals do not
      // lengthen the wait.
      if (errno == EINTR) continue;
      // Cannot watch the descriptors any more: stop reading, wait for the end.
      for (auto& s : streams) closeStream(s);
      while (!state_->noteExit()) {
        pollfd p{state_->pidfd, POLLIN, 0};
        ::poll(&p, 1, -1);
      }
      exitedAt = Clock::now();
      continue;
    }
    for (nfds_t i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (role[i] == 3) {
        std::uint64_t v;
        [[maybe_unused]] auto r = ::read(state_->wakeFd, &v, sizeof v);
      } else if (role[i] == 2) {
        // Once the exit is noted the pidfd is no longer polled; it stays readable, and would
        // otherwise wake each pass at once.
        if (state_->noteExit()) exitedAt = Clock::now();
      } else {
        Stream& s = streams[static_cast<std::size_t>(role[i])];
        // One read of at most 64 KiB per ready stream and pass, so that neither stream starves the
        // other. A hang-up without data comes here too and reads as 0, which closes the stream.
        ssize_t got = ::read(s.fd, buf.data(), buf.size());
        if (got > 0) {
          std::string_view bytes(buf.data(), static_cast<std::size_t>(got));
          if (s.target->kind() == StreamTarget::Kind::Capture) {
            s.capture->append(bytes);
          } else if (s.target->writeFn()) {
            if (auto e = s.target->writeFn()(bytes)) {
              // The first error of either stream is kept, and the other stream is still read.
              if (!outputError) outputError = std::move(e);
              // Stop reading; a child that writes on gets a broken pipe.
              closeStream(s);
            }
          }
        } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
          closeStream(s);
        }
      }
    }
  }
  // Whatever the leader left running in its group ends with the run.
  state_->reap(true);
  cancelLink_.reset();

  siginfo_t info;
  {
    std::lock_guard lock(state_->mu);
    info = state_->info;
  }
  result.exited = true;
  // `si_status` is the exit code in this case and the signal number in the other: a code of 3
  // gives "exit status 3", signal 9 gives "signal: killed".
  if (info.si_code == CLD_EXITED) {
    result.exitCode = info.si_status;
    if (result.exitCode != 0) {
      result.error = commandError(CommandErrorKind::ExitStatus, fmt::format("exit status {}", result.exitCode));
    }
  } else {
    result.termSignal = info.si_status;
    result.error = commandError(CommandErrorKind::Signaled, fmt::format("signal: {}", lowerSignalName(info.si_status)));
  }
  // The child's own failure goes first, then an output error, then the expired delay; a later one
  // never replaces an earlier one.
  if (!result.error && outputError) result.error = commandError(CommandErrorKind::Output, *outputError);
  if (!result.error && waitDelayExpired) {
    result.error = commandError(CommandErrorKind::WaitDelay, "exec: WaitDelay expired before I/O complete");
  }
  return result;
}

CommandResult BackgroundCommand::run() {
  if (auto e = start()) {
    CommandResult result;
    result.error = std::move(e);
    return result;
  }
  return wait();
}

// Drops both outputs, since nobody would read a pipe, and starts without the supervisor. Setting
// `waited_` makes wait() refuse and the destructor leave the child running, and without the link a
// later cancellation no longer ends it. The thread shares the state and reaps the child, so that
// no zombie stays while this program lives.
std::optional<Error> BackgroundCommand::startDetached() {
  stdout_ = StreamTarget::null();
  stderr_ = StreamTarget::null();
  detached_ = true;
  if (auto e = start()) return e;
  waited_ = true;
  cancelLink_.reset();
  std::thread([state = state_] { state->reapBlocking(); }).detach();
  return std::nullopt;
}

// Answers false when nothing was started.
bool BackgroundCommand::terminateProcessTree() { return state_ ? state_->killTree() : false; }

bool terminateProcessTree(BackgroundCommand* cmd) { return cmd != nullptr && cmd->terminateProcessTree(); }

}  // namespace kavrin
