#include "analysis/analysis_runner.h"

#include <fmt/format.h>

#include "analysis/analysis_slot.h"
#include "shell/app.h"
#include "shell/process.h"
#include "shell/tools.h"

namespace kavrin {

std::chrono::milliseconds analysisCommandTimeout(const App& app) {
  return app.seams().analysisCommandTimeout.value_or(kAnalysisCommandTimeout);
}

std::chrono::milliseconds playlistListingTimeout(const App& app) {
  return app.seams().playlistListingTimeout.value_or(kPlaylistListingTimeout);
}

std::string analysisDurationText(std::chrono::milliseconds duration) {
  long long ms = duration.count();
  if (ms == 0) return "0s";
  std::string sign;
  if (ms < 0) {
    sign = "-";
    ms = -ms;
  }
  if (ms < 1000) return fmt::format("{}{}ms", sign, ms);
  const long long hours = ms / 3600000;
  const long long minutes = (ms / 60000) % 60;
  const long long wholeSeconds = (ms / 1000) % 60;
  const long long fraction = ms % 1000;
  std::string seconds = std::to_string(wholeSeconds);
  if (fraction != 0) {
    std::string digits = fmt::format("{:03}", fraction);
    while (digits.ends_with('0')) digits.pop_back();
    seconds += "." + digits;
  }
  if (hours > 0) return fmt::format("{}{}h{}m{}s", sign, hours, minutes, seconds);
  if (minutes > 0) return fmt::format("{}{}m{}s", sign, minutes, seconds);
  return fmt::format("{}{}s", sign, seconds);
}

std::string analysisTimeoutErrorText(std::chrono::milliseconds limit) {
  return "analyse-timeout: die Analyse hat laenger als " + analysisDurationText(limit) + " gedauert";
}

AnalysisCommandOutput runAnalysisCommandCombinedOutput(App& app, const std::string& program,
                                                       const std::vector<std::string>& args,
                                                       const CancelToken& parent) {
  AnalysisCommandOutput answer;
  if (parent.done()) {
    answer.status = AnalysisRunStatus::Canceled;
    answer.errorText = std::string(kAnalysisCanceledErrorText);
    return answer;
  }

  const auto limit = analysisCommandTimeout(app);
  const auto ownDeadline = std::chrono::steady_clock::now() + limit;
  // Bound to the parent: a cancel of the analysis that strikes between the
  // check above and the registration below still ends this run.
  CancelSource run(parent, limit);
  BackgroundCommand cmd(program, args, run.token());
  cmd.setEnv(kavrinToolEnv());
  cmd.setStdout(StreamTarget::capture());
  cmd.setStderr(StreamTarget::sameAsStdout());

  CommandResult result;
  {
    AnalysisSlotRegistration slot(app, run.canceller());
    result = cmd.run();
  }
  answer.output = std::move(result.out);

  const CancelReason reason = run.token().reason();
  if (reason == CancelReason::DeadlineExceeded && std::chrono::steady_clock::now() >= ownDeadline) {
    answer.status = AnalysisRunStatus::TimedOut;
    answer.errorText = analysisTimeoutErrorText(limit);
  } else if (reason != CancelReason::None || (result.error && (result.error->has(ErrorKind::canceled) || result.error->has(ErrorKind::timedOut)))) {
    answer.status = AnalysisRunStatus::Canceled;
    answer.errorText = std::string(kAnalysisCanceledErrorText);
  } else if (result.error) {
    answer.status = AnalysisRunStatus::Failed;
    answer.errorText = result.error->message();
  }
  // Release the token's deadline timer link promptly.
  run.cancel();
  return answer;
}

bool CancelAnalysis(App& app) { return cancelRunningAnalysis(app); }

}  // namespace kavrin
