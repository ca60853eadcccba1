#pragma once

// Why a run of a child process failed: the code its Error carries.

#include <string>
#include <system_error>

#include "base/error.h"

namespace kavrin {

enum class CommandErrorKind {
  NotStarted = 1,  // the program could not be started (or the command was misused)
  ExitStatus,  // exited with a non-zero status
  Signaled,    // ended by a signal (a cancelled run ends this way)
  Output,      // an output writer refused the output
  WaitDelay,   // output streams were still open a wait delay after the exit
};

const std::error_category& commandErrorCategory();
std::error_code make_error_code(CommandErrorKind kind);

// A token that had ended before the start fails the run with the token's
// own error (ErrorKind::canceled or timedOut); nothing ran.
// A run's failure: its text ("exit status 1", "signal: killed", ...) with the
// kind as its code, and the errno behind a failed spawn as its cause.
Error commandError(CommandErrorKind kind, std::string text, int osError = 0);
// The kind of a run's failure (NotStarted for an error that is no run's).
CommandErrorKind commandErrorKind(const Error& error);

}  // namespace kavrin

template <>
struct std::is_error_code_enum<kavrin::CommandErrorKind> : std::true_type {};
