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
#include "base/exit_removals.h"
#include "base/tool_supervisor.h"
#include "base/unique_fd.h"

extern char** environ;

namespace kavrin {

using tool_supervisor::ExecPlan;
using tool_supervisor::kSpawnFds;
using tool_supervisor::startChild;
using tool_supervisor::SupervisorAnswer;
using tool_supervisor::SupervisorCall;
using tool_supervisor::SupervisorRequest;

namespace {

class CommandErrorCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "command"; }
  std::string message(int value) const override {
    switch (static_cast<CommandErrorKind>(value)) {
      case CommandErrorKind::NotStarted: return "not started";
      case CommandErrorKind::ExitStatus: return "exit status";
      case CommandErrorKind::Signaled: return "signaled";
      case CommandErrorKind::Output: return "output refused";
      case CommandErrorKind::WaitDelay: return "wait delay";
    }
    return "unknown";
  }
};

}  // namespace

const std::error_category& commandErrorCategory() {
  static const CommandErrorCategory category;
  return category;
}

std::error_code make_error_code(CommandErrorKind kind) { return {static_cast<int>(kind), commandErrorCategory()}; }

Error commandError(CommandErrorKind kind, std::string text, int osError) {
  if (osError == 0) return Error(std::move(text), kind);
  return Error(std::generic_category().message(osError), std::error_code(osError, std::generic_category()))
      .wrap(std::move(text), kind);
}

CommandErrorKind commandErrorKind(const Error& error) {
  for (const Error* at = &error; at != nullptr; at = at->cause()) {
    if (at->code().category() == commandErrorCategory()) return static_cast<CommandErrorKind>(at->code().value());
  }
  return CommandErrorKind::NotStarted;
}

using Clock = std::chrono::steady_clock;

namespace {

// Direct system calls: this glibc's <sys/pidfd.h> lacks C linkage for C++.
int pidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
int pidfdKill(int pidfd, int sig) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0));
}

}  // namespace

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

// Asks the supervisor to reap the tool `pid` (which has exited) and answers
// its exit status; one that cannot be learnt counts as killed.
siginfo_t supervisorReap(int channel, pid_t pid);

}  // namespace

namespace detail {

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
  std::optional<Clock::time_point> killedAt;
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

  bool killTree() {
    std::lock_guard lock(mu);
    if (!started || reaped || pid <= 0) return false;
    ::kill(-pid, SIGKILL);
    pidfdKill(pidfd, SIGKILL);
    if (!killedAt) killedAt = Clock::now();
    if (wakeFd >= 0) {
      std::uint64_t one = 1;
      [[maybe_unused]] auto n = ::write(wakeFd, &one, sizeof one);
    }
    return true;
  }

  // Learns the exit status without reaping; false while the child runs.
  bool noteExit() {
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

  // Reaps an exited child. With killGroupFirst (every awaited run) the group
  // is killed first, while the zombie still reserves its id: grandchildren
  // that outlived the leader go with it. A child that was killed gets the
  // same, whoever waits for it.
  void reap(bool killGroupFirst) {
    std::lock_guard lock(mu);
    if (reaped) return;
    if (killGroupFirst || killedAt) ::kill(-pid, SIGKILL);
    if (viaSupervisor) {
      info = supervisorReap(channel, pid);
    } else {
      siginfo_t si{};
      while (::waitid(P_PIDFD, static_cast<id_t>(pidfd), &si, WEXITED) < 0 && errno == EINTR) {
      }
    }
    reaped = true;
  }

  // Blocks until the child has exited, then reaps it.
  void reapBlocking() {
    while (!noteExit()) {
      pollfd p{pidfd, POLLIN, 0};
      ::poll(&p, 1, -1);
    }
    reap(false);
  }
};

}  // namespace detail

namespace {

// The children that are being waited for, so that an orderly exit can end
// their process groups. Entries of commands that are gone drop out when the
// next child registers. Never destroyed: it is used at exit.
struct ChildRegistry {
  std::mutex mu;
  std::vector<std::weak_ptr<detail::ChildState>> children;
};

ChildRegistry& childRegistry() {
  static ChildRegistry* registry = new ChildRegistry();
  return *registry;
}

void registerChild(const std::shared_ptr<detail::ChildState>& state) {
  auto& registry = childRegistry();
  std::lock_guard lock(registry.mu);
  std::erase_if(registry.children, [](const auto& weak) { return weak.expired(); });
  registry.children.push_back(state);
}

std::uint64_t nextCommandId() {
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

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
    out.push_back(dir.empty() ? program : std::string(dir) + "/" + program);
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return out;
}

// ---- The tool supervisor -------------------------------------------------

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

struct SupervisedStart {
  pid_t pid = 0;
  int error = 0;
  int channel = -1;  // the tool's answer channel, ours to close
};

// Has the supervisor start the command; nothing (and no supervisor any
// more) when it cannot be asked.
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
  const int fds[kSpawnFds] = {command.get(), theirs.get(), plan.nullFd, plan.outFd, plan.reportFd, cwd.get(),
                              plan.errFd};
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

}  // namespace

namespace {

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

}  // namespace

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

StreamTarget StreamTarget::writer(ProcessLineWriter& lines) {
  return writer([&lines](std::string_view bytes) { return lines.write(bytes).error; });
}

StreamTarget StreamTarget::file(int fd) {
  StreamTarget t(Kind::File);
  t.fd_ = fd;
  return t;
}

BackgroundCommand::BackgroundCommand(std::string program, std::vector<std::string> args,
                                     CancelToken token)
    : program_(std::move(program)), args_(std::move(args)), token_(std::move(token)),
      id_(nextCommandId()) {}

BackgroundCommand::~BackgroundCommand() {
  cancelLink_.reset();
  if (state_ && state_->started && !waited_) {
    state_->killTree();
    state_->reapBlocking();
  }
}

void BackgroundCommand::setStdout(StreamTarget target) {
  if (target.kind() == StreamTarget::Kind::SameAsStdout) target = StreamTarget::null();
  stdout_ = std::move(target);
}

void BackgroundCommand::setStderr(StreamTarget target) { stderr_ = std::move(target); }

std::chrono::milliseconds BackgroundCommand::waitDelay() const {
  if (waitDelay_) return *waitDelay_;
  return token_.neverEnds() ? std::chrono::milliseconds(0) : std::chrono::milliseconds(1000);
}

int BackgroundCommand::pid() const {
  if (!state_) return 0;
  std::lock_guard lock(state_->mu);
  return state_->pid;
}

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
  if (env_) {
    envp.reserve(env_->size() + 1);
    for (auto& e : *env_) envp.push_back(e.data());
    envp.push_back(nullptr);
    plan.envp = envp.data();
  }
  plan.nullFd = nullFd;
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
  if (got == static_cast<ssize_t>(sizeof execError)) {
    reapUnstarted(false);
    return commandError(CommandErrorKind::NotStarted,
                        fmt::format("fork/exec {}: {}", program_, std::strerror(execError)), execError);
  }
  int pidfd = pidfdOpen(pid);
  if (pidfd < 0) {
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
    state->channel = supervised ? ::fcntl(channel.get(), F_DUPFD_CLOEXEC, 3) : -1;
    state->outFd = std::exchange(out.read, -1);
    state->errFd = std::exchange(err.read, -1);
  }
  // The write ends close here (PipeEnds), so EOF arrives when the child and
  // everything that inherited them are gone.
  state_ = state;
  if (!detached_) registerChild(state);
  if (!token_.neverEnds()) {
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
  waited_ = true;
  result.started = true;

  struct Stream {
    int fd;
    const StreamTarget* target;
    std::string* capture;
  };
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
      auto at = *exitedAt + delay;
      if (now >= at) {
        for (auto& s : streams) closeStream(s);
        waitDelayExpired = true;
        continue;
      }
      timeout = msUntil(now, at);
    }

    std::array<pollfd, 4> fds{};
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
    fds[n] = {state_->wakeFd, POLLIN, 0};
    role[n++] = 3;
    int rc = ::poll(fds.data(), n, timeout);
    if (rc < 0) {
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
        if (state_->noteExit()) exitedAt = Clock::now();
      } else {
        Stream& s = streams[static_cast<std::size_t>(role[i])];
        ssize_t got = ::read(s.fd, buf.data(), buf.size());
        if (got > 0) {
          std::string_view bytes(buf.data(), static_cast<std::size_t>(got));
          if (s.target->kind() == StreamTarget::Kind::Capture) {
            s.capture->append(bytes);
          } else if (s.target->writeFn()) {
            if (auto e = s.target->writeFn()(bytes)) {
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
  if (info.si_code == CLD_EXITED) {
    result.exitCode = info.si_status;
    if (result.exitCode != 0) {
      result.error = commandError(CommandErrorKind::ExitStatus, fmt::format("exit status {}", result.exitCode));
    }
  } else {
    result.termSignal = info.si_status;
    result.error = commandError(CommandErrorKind::Signaled,
                                fmt::format("signal: {}", lowerSignalName(info.si_status)));
  }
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

bool BackgroundCommand::terminateProcessTree() {
  return state_ ? state_->killTree() : false;
}

bool terminateProcessTree(BackgroundCommand* cmd) {
  return cmd != nullptr && cmd->terminateProcessTree();
}

void killRegisteredProcessGroups() {
  std::vector<std::shared_ptr<detail::ChildState>> running;
  {
    auto& registry = childRegistry();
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
      struct sigaction dfl {};
      dfl.sa_handler = SIG_DFL;
      sigemptyset(&dfl.sa_mask);
      ::sigaction(sig, &dfl, nullptr);
      ::raise(sig);
      ::_exit(128 + sig);
    }).detach();
  } catch (const std::system_error&) {
    return;  // without a watcher the default ending stays
  }
  struct sigaction action {};
  action.sa_handler = onTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &action, nullptr);
}

}  // namespace kavrin
