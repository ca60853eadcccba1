#include "base/run_tool.h"

#include <optional>

namespace kavrin {

StreamTarget collectInto(std::string& text) {
  return StreamTarget::writer([&text](std::string_view bytes) -> std::optional<std::string> {
    text.append(bytes);
    return std::nullopt;
  });
}

std::expected<ToolOutput, Error> runTool(const ToolRun& run) {
  // A source of its own only where the run needs one: a run bound to no
  // token at all reads its output to the end (no wait delay by default).
  std::optional<CancelSource> source;
  if (run.limit) {
    source.emplace(run.token, std::chrono::nanoseconds(*run.limit));
  } else if (run.hold) {
    source.emplace(run.token);
  }
  const CancelToken token = source ? source->token() : run.token;
  BackgroundCommand command(run.program, run.args, token);
  if (run.env) command.setEnv(*run.env);
  if (run.waitDelay) command.setWaitDelay(*run.waitDelay);
  command.setStdout(run.out);
  command.setStderr(run.err);
  CommandResult result;
  {
    const std::shared_ptr<void> held = run.hold ? run.hold(source->canceller()) : nullptr;
    if (auto failed = command.start()) {
      result.error = std::move(failed);
    } else {
      if (run.started) run.started();
      result = command.wait();
    }
  }
  if (token.done()) {
    const Error stopped = token.error();
    if (!result.error) return std::unexpected(stopped);
    return std::unexpected(result.error->wrap(stopped.message(), stopped.code()));
  }
  // Releases the deadline timer at once.
  if (source) source->cancel();
  if (result.error) {
    const CommandErrorKind kind = commandErrorKind(*result.error);
    const bool endedByItself = kind == CommandErrorKind::ExitStatus || kind == CommandErrorKind::Signaled;
    if (!run.statusIsAnswer || !endedByItself) return std::unexpected(*result.error);
  }
  return ToolOutput{std::move(result.out), std::move(result.err), result.exitCode, std::move(result.error)};
}

}  // namespace kavrin
