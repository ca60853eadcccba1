#pragma once

// The tool supervisor's side of its protocol, and how a child process is
// started without copying the starting process's memory. The supervisor is
// a small program of its own (kavrin-tools, programs/tools_main.cpp) beside the
// program, started with the first tool; where it is missing, a fork of the
// program plays it (base/supervisor_client.cpp). It depends on nothing but
// the C and C++ runtimes, so that its own program stays small.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kavrin::tool_supervisor {

// The supervisor program's file name, looked for beside the program.
inline constexpr std::string_view kProgramName = "kavrin-tools";

// What the child does between its start and exec, prepared completely
// before the start: the child runs in the parent's memory beside the
// parent's other threads and may only make system calls, so its code
// allocates nothing and only reads this.
struct ExecPlan {
  const char* const* candidates = nullptr;  // program files to try, in order
  std::size_t candidateCount = 0;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  int inFd = -1;    // what becomes standard input (/dev/null unless the caller gave a source)
  int outFd = -1;   // what becomes standard output
  int errFd = -1;   // what becomes standard error; -1: the same as standard output
  int cwdFd = -1;   // the folder to start in (the starting program's), -1: stay
  const char* workingDir = nullptr;  // relative to that folder
  bool dieWithParent = false;
  pid_t parentPid = 0;
  int reportFd = -1;  // close-on-exec pipe: an errno value when the start failed
};

// Starts the child of `plan` (see tool_supervisor.cpp); its pid, or -1 with
// errno set.
pid_t startChild(const ExecPlan& plan);

enum class SupervisorCall : std::uint32_t { spawn = 1, reap = 2 };

struct SupervisorRequest {
  SupervisorCall call;
  std::int32_t pid;          // reap: the tool
  std::uint32_t separateErr;  // spawn: standard error has a target of its own
  std::uint32_t dieWithParent;
};

struct SupervisorAnswer {
  std::int32_t pid;    // spawn: the tool's pid, 0 when it could not start
  std::int32_t error;  // spawn: the errno of the failed start
  std::int32_t code;   // reap: si_code and si_status of its end
  std::int32_t status;
};

// The descriptors a spawn request carries, in this order: the command as a
// memory file, the answer channel, standard input, standard output, the start's
// report pipe, the starting program's working folder, and standard error
// when it has its own target.
inline constexpr int kSpawnFds = 7;

// Serves the program at the other end of `socket` until it ends, then
// kills every process below and ends. Only system calls and no allocation:
// it may run in a process forked from one whose other threads hold locks.
[[noreturn]] void runToolSupervisor(int socket);

}  // namespace kavrin::tool_supervisor
