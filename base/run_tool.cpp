#include "base/run_tool.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string_view>
#include <thread>

#include "base/unique_fd.h"

namespace kavrin {

StreamTarget collectInto(std::string& text) {
  return StreamTarget::writer([&text](std::string_view bytes) -> std::optional<std::string> {
    text.append(bytes);
    return std::nullopt;
  });
}

namespace {

// How long a process has waited for a processor since it started, from
// /proc/PID/schedstat (its second field, in nanoseconds); none once it is
// gone or where the kernel does not keep it.
std::optional<std::chrono::nanoseconds> processorWait(int pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/schedstat", pid);
  UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  char buf[128];
  const ssize_t n = ::read(fd.get(), buf, sizeof buf - 1);
  if (n <= 0) return std::nullopt;
  buf[n] = '\0';
  unsigned long long running = 0;
  unsigned long long waiting = 0;
  if (std::sscanf(buf, "%llu %llu", &running, &waiting) != 2) return std::nullopt;
  return std::chrono::nanoseconds(static_cast<long long>(waiting));
}

// Watches a started run and ends it once its own time (the time since its
// start less the time it waited for a processor) passes the limit. Polled:
// only version checks and short probes set it, and a tenth of a second
// either way does not matter to them.
class OwnTimeWatch {
 public:
  OwnTimeWatch(int pid, std::chrono::milliseconds limit, std::function<void()> cancel)
      : thread_([this, pid, limit, cancel = std::move(cancel)](std::stop_token stop) {
          const auto started = std::chrono::steady_clock::now();
          std::chrono::nanoseconds waited{0};
          bool seen = false;
          std::unique_lock lock(mu_);
          while (!stop.stop_requested()) {
            if (auto w = processorWait(pid)) {
              waited = *w;
              seen = true;
            } else if (seen) {
              return;  // it has ended and been reaped: nothing left to limit
            }
            // Where the kernel keeps no wait times the limit is one of the
            // clock, as a plain time limit is.
            if (std::chrono::steady_clock::now() - started - waited > limit) {
              exceeded_ = true;
              cancel();
              return;
            }
            wake_.wait_for(lock, stop, std::chrono::milliseconds(100), [] { return false; });
          }
        }) {}
  ~OwnTimeWatch() { stop(); }
  void stop() {
    if (thread_.joinable()) {
      thread_.request_stop();
      thread_.join();
    }
  }
  bool exceeded() const { return exceeded_; }

 private:
  std::mutex mu_;
  std::condition_variable_any wake_;
  std::atomic<bool> exceeded_ = false;
  std::jthread thread_;
};

}  // namespace

std::expected<ToolOutput, Error> runTool(const ToolRun& run) {
  // A source of its own only where the run needs one: a run bound to no
  // token at all reads its output to the end (no wait delay by default).
  std::optional<CancelSource> source;
  if (run.limit) {
    source.emplace(run.token, std::chrono::nanoseconds(*run.limit));
  } else if (run.hold || run.ownTimeLimit) {
    source.emplace(run.token);
  }
  const CancelToken token = source ? source->token() : run.token;
  BackgroundCommand command(run.program, run.args, token);
  if (run.env) command.setEnv(*run.env);
  if (run.waitDelay) command.setWaitDelay(*run.waitDelay);
  command.setStdout(run.out);
  command.setStderr(run.err);
  if (run.in >= 0) command.setStdin(run.in);
  CommandResult result;
  std::optional<OwnTimeWatch> ownTime;
  {
    const std::shared_ptr<void> held = run.hold ? run.hold(source->canceller()) : nullptr;
    if (auto failed = command.start()) {
      result.error = std::move(failed);
    } else {
      if (run.ownTimeLimit) ownTime.emplace(command.pid(), *run.ownTimeLimit, source->canceller());
      if (run.started) run.started();
      result = command.wait();
    }
  }
  if (ownTime) {
    ownTime->stop();
    // Only a run that the watch ended counts: one that ended well had
    // finished before its time ran out.
    if (ownTime->exceeded() && result.error) {
      const Error spent("the tool did not answer within its time limit", ErrorKind::timedOut);
      return std::unexpected(result.error->wrap(spent.message(), spent.code()));
    }
  }
  // A watch that fired just as the tool ended well (it had finished) does
  // not turn its answer into a failure.
  const bool endedWellAtTheLimit = ownTime && ownTime->exceeded() && !result.error && !run.token.done();
  if (token.done() && !endedWellAtTheLimit) {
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
