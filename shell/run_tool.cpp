/*
 * Runs one tool to its end under a cancel token, with an optional time limit on top, and sorts the
 * outcome into output, command error or stop.
 */
#include "shell/run_tool.h"

namespace kavrin {

// The target keeps a reference, so the string must outlive the run that writes to it.
StreamTarget collectInto(std::string& text) {
  return StreamTarget::writer([&text](std::string_view bytes) -> std::optional<std::string> {
    text.append(bytes);
    return std::nullopt;
  });
}

std::expected<ToolOutput, Error> runTool(const ToolRun& run) {
  const CancelSource source = run.limit ? CancelSource(run.token, std::chrono::nanoseconds(*run.limit))
                                        : CancelSource(run.token);
  const CancelToken token = source.token();
  BackgroundCommand command(run.program, run.args, token);
  if (run.env) command.setEnv(*run.env);
  if (run.waitDelay) command.setWaitDelay(*run.waitDelay);
  command.setStdout(run.out);
  command.setStderr(run.err);
  CommandResult result;
  {
    // What the hook returns is held just while the command runs and let go before the outcome is
    // judged.
    const std::shared_ptr<void> held = run.hold ? run.hold(source.canceller()) : nullptr;
    result = command.run();
  }
  // Settles the token's reason now and releases its deadline timer.
  const bool ended = token.done();
  if (ended) {
    const Error stopped = token.error();
    // Once the token has ended the run counts as stopped, even if the command itself reported no
    // error.
    if (!result.error) return std::unexpected(stopped);
    return std::unexpected(result.error->wrap(stopped.message(), stopped.code()));
  }
  source.cancel();
  if (result.error) return std::unexpected(*result.error);
  return ToolOutput{std::move(result.out), std::move(result.err)};
}

}  // namespace kavrin
