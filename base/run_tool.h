#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/cancel_token.h"
#include "base/error.h"
#include "base/process.h"

namespace kavrin {

// One tool run as the program's features start it.
struct ToolRun {
  std::string program;
  std::vector<std::string> args;
  // The caller's token: its end kills the run.
  CancelToken token;
  // The run's own time limit below the token; none without it.
  std::optional<std::chrono::milliseconds> limit;
  // A limit on the tool's own time: how long it has run less the time it
  // waited for a processor. A run past it ends as timed out. Unlike `limit`,
  // a busy machine that lets the tool run only now and then does not end it,
  // while a tool that hangs (sleeps, waits for input) is ended as soon.
  std::optional<std::chrono::milliseconds> ownTimeLimit;
  // The environment as name=value entries; without it the program's own.
  std::optional<std::vector<std::string>> env;
  // How long output is read after the exit (see BackgroundCommand).
  std::optional<std::chrono::milliseconds> waitDelay;
  StreamTarget out = StreamTarget::capture();
  StreamTarget err = StreamTarget::capture();
  // What the tool reads as standard input (see BackgroundCommand::setStdin);
  // -1: /dev/null.
  int in = -1;
  // For a tool whose exit status is part of its answer: a run that ended by
  // itself, whatever its status or signal, answers its output and status.
  bool statusIsAnswer = false;
  // Called with the run's cancel operation just before the start; what it
  // answers is kept until the run has ended (a slot that another part of
  // the program may cancel the run through).
  std::function<std::shared_ptr<void>(std::function<void()> cancel)> hold;
  // Called once the tool has started, before its output is read; not for a
  // run that could not start.
  std::function<void()> started;
};

// What a run that ended well gave (captured streams only).
struct ToolOutput {
  std::string out;
  std::string err;
  int exitCode = 0;  // -1 when a signal ended it (statusIsAnswer only)
  // statusIsAnswer only: the process runtime's failure for a status other
  // than 0 (CommandErrorKind::ExitStatus or Signaled), for a caller that
  // reports how the tool ended.
  std::optional<Error> statusError;
};

// Runs the tool and waits for its end. Fails with:
//  - ErrorKind::canceled when the token was cancelled (before or during the
//    run), ErrorKind::timedOut when the limit, the own-time limit or the token's
//    deadline passed:
//    the token's text ("operation canceled", "deadline exceeded"), the run's
//    own failure, if any, as the cause; such a run counts as failed even
//    when the tool had ended well;
//  - else the process runtime's failure (CommandErrorKind: not started, exit
//    status, signal, refused output, wait delay).
// A caller that needs the output of a failed run collects it through a
// writer target (collectInto).
std::expected<ToolOutput, Error> runTool(const ToolRun& run);

// A writer target that appends a stream to `text`.
StreamTarget collectInto(std::string& text);

// True for the two ways a token ends a run.
inline bool isCanceledOrTimedOut(const Error& error) {
  return error.has(ErrorKind::canceled) || error.has(ErrorKind::timedOut);
}

}  // namespace kavrin
