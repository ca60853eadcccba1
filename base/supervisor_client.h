#pragma once

// The program's side of the tool supervisor (base/tool_supervisor.h): it
// asks the supervisor to start a tool and, once the tool has exited, to reap
// it. Starting the supervisor itself is startToolSupervisor (base/process.h).

#include <signal.h>
#include <sys/types.h>

#include <optional>

#include "base/tool_supervisor.h"

namespace kavrin::tool_supervisor {

struct SupervisedStart {
  pid_t pid = 0;
  int error = 0;
  int channel = -1;  // the tool's answer channel, ours to close
};

// Has the supervisor on `socket` start the command; nothing (and no
// supervisor any more) when it cannot be asked.
std::optional<SupervisedStart> startThroughSupervisor(int socket, const ExecPlan& plan);

// Asks the supervisor to reap the tool `pid` (which has exited) and answers
// its exit status; one that cannot be learnt counts as killed.
siginfo_t supervisorReap(int channel, pid_t pid);

}  // namespace kavrin::tool_supervisor
