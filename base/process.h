#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/cancel_token.h"
#include "base/command_error.h"
#include "base/error.h"
#include "base/process_line_writer.h"

namespace kavrin {

// Where one output stream of a child goes.
class StreamTarget {
 public:
  enum class Kind {
    Null,          // /dev/null
    Capture,       // collected into the result's text
    Writer,        // handed to a writer as it arrives (on the waiting thread)
    File,          // written straight into an open file (the caller keeps the fd)
    SameAsStdout,  // standard error only: the same pipe/file as standard
                   // output, so lines of the two streams never interleave
  };
  // Receives bytes; answers an error text to stop reading this stream.
  using WriteFn = std::function<std::optional<std::string>(std::string_view bytes)>;

  static StreamTarget null() { return StreamTarget(Kind::Null); }
  static StreamTarget capture() { return StreamTarget(Kind::Capture); }
  static StreamTarget writer(WriteFn fn);
  static StreamTarget writer(ProcessLineWriter& lines);
  static StreamTarget file(int fd);
  static StreamTarget sameAsStdout() { return StreamTarget(Kind::SameAsStdout); }

  Kind kind() const { return kind_; }
  const WriteFn& writeFn() const { return write_; }
  int fd() const { return fd_; }

 private:
  explicit StreamTarget(Kind kind) : kind_(kind) {}
  Kind kind_;
  WriteFn write_;
  int fd_ = -1;
};

struct CommandResult {
  bool started = false;
  bool exited = false;  // the child ended and was reaped
  int exitCode = -1;    // exit status; -1 when ended by a signal or never run
  int termSignal = 0;   // the signal that ended it, else 0
  std::string out;      // standard output (Capture; joined output with SameAsStdout)
  std::string err;      // standard error (Capture)
  std::optional<Error> error;

  bool ok() const { return !error; }
  std::string errorText() const { return error ? error->message() : std::string(); }
};

namespace detail {
struct ChildState;
}

// One child process run the safe way:
//  - the child starts its own process group (its id is the child's pid), so
//    the whole tree can be killed;
//  - a child that is waited for is started by the tool supervisor (see
//    below), its parent and subreaper, so neither it nor anything it starts
//    outlives a killed program; killRegisteredProcessGroups() ends all of
//    them on an orderly exit;
//  - when the leader of a waited-for run is reaped, its process group is
//    killed first: nothing it started outlives the run;
//  - a program path, argument, environment entry or working folder holding a
//    NUL byte is refused with a start error (the system would cut it);
//  - standard input is /dev/null unless the caller gives one (setStdin);
//    no descriptor of ours but the three
//    standard ones reaches the child;
//  - when a token is given and it ends while the child runs, the process
//    group and the process are killed (terminateProcessTree); if the child is
//    still there a wait delay later it is killed once more;
//  - with a token the wait delay defaults to 1 s (the caller may set another);
//    after the child's exit its output is read at most that long (a
//    grandchild may hold the pipe), then the pipes are closed and the run
//    fails with WaitDelay unless it failed otherwise. Without a token and
//    without a wait delay, output is read to its end;
//  - a cancelled or timed-out run fails like any killed child; the caller
//    tells cancellation and time-out apart by asking its token.
//
// Output is read in wait() on the calling thread with one poll loop; writer
// targets are called there, while the caller waits.
// terminateProcessTree() may be called from any thread at any time; it never
// signals a process group whose leader has already been reaped (the id may
// belong to someone else by then).
class BackgroundCommand {
 public:
  BackgroundCommand(std::string program, std::vector<std::string> args, CancelToken token = {});
  ~BackgroundCommand();  // a started child that was never waited for is killed and reaped
  BackgroundCommand(const BackgroundCommand&) = delete;
  BackgroundCommand& operator=(const BackgroundCommand&) = delete;

  // Settings; only before start().
  // The environment as name=value entries; without it the program's own.
  void setEnv(std::vector<std::string> env) { env_ = std::move(env); }
  void setWorkingDir(std::string dir) { workingDir_ = std::move(dir); }
  void setWaitDelay(std::chrono::milliseconds delay) { waitDelay_ = delay; }
  void setStdout(StreamTarget target);
  void setStderr(StreamTarget target);
  // What the child reads as standard input, instead of /dev/null; the
  // caller keeps the descriptor (and closes its copy once the child has
  // started, so that the child sees its end).
  void setStdin(int fd);

  // Starts the child. A program without "/" is looked up in PATH.
  std::optional<Error> start();
  // Reads the output and waits for the child's end; once.
  CommandResult wait();
  // start() and wait().
  CommandResult run();
  // Starts the child and leaves it: a background thread reaps it. Standard
  // output and error go to /dev/null. For programs that are not awaited and
  // must outlive the program (an opened file's viewer): no parent-death
  // signal, no group kill, not registered for the exit.
  std::optional<Error> startDetached();

  const std::string& program() const { return program_; }
  const std::vector<std::string>& args() const { return args_; }
  const CancelToken& token() const { return token_; }
  std::chrono::milliseconds waitDelay() const;
  // The child's process id; 0 before the start.
  int pid() const;
  // A process-wide unique id of this command (to tell holders of a slot apart).
  std::uint64_t id() const { return id_; }

  // Kills the child's process group and the child; see terminateProcessTree.
  bool terminateProcessTree();

 private:
  std::string program_;
  std::vector<std::string> args_;
  CancelToken token_;
  std::optional<std::vector<std::string>> env_;
  std::string workingDir_;
  std::optional<std::chrono::milliseconds> waitDelay_;
  StreamTarget stdout_ = StreamTarget::null();
  StreamTarget stderr_ = StreamTarget::null();
  int stdin_ = -1;
  std::uint64_t id_;
  std::shared_ptr<detail::ChildState> state_;
  CancelRegistration cancelLink_;
  bool waited_ = false;
  bool detached_ = false;
};

// Kills a command's process group (SIGKILL to minus its pid) and the process
// itself. Does nothing for an absent command, one that never started, or one
// whose child has already been reaped. Answers whether it sent the signals.
bool terminateProcessTree(BackgroundCommand* cmd);

// Kills the process group of every child that is still being waited for
// (each once its leader is reaped no more, as terminateProcessTree). Called
// by the program and the harness on their way out; detached starts are not
// among them.
void killRegisteredProcessGroups();

// Makes SIGTERM, SIGINT and SIGHUP end the program the orderly way for its
// children: the process groups it waits for are killed first (a parent-death
// signal reaches only a direct child, not what that child started), then the
// program ends by the same signal. Call once, early in main.
void installTerminationCleanup();

// The tool supervisor: a small process, forked when the first awaited tool
// starts, that starts every tool the program waits for and is their
// subreaper (PR_SET_CHILD_SUBREAPER). So every process below a tool stays
// below it, whatever group or session it moves to, and when the program
// ends, however it ends (a SIGKILL too), it kills all of them before it ends
// itself. The program waits for its tools as before (their pidfds) and
// reaps them through it. Without it (it could not be started) tools start
// from the program itself.
void startToolSupervisor();
// The supervisor's socket, started on first use; -1 when it could not start.
int toolSupervisorSocket();

}  // namespace kavrin
