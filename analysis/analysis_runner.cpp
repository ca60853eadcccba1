/*
 * Runs one external command for an analysis and sorts its failure into canceled, timed out or the
 * command's own error. The limit comes from the test seams or a fixed default, and the text
 * helpers write it into the time-out message. While the command runs, its registration in the
 * analysis slot lets a cancel from another thread stop it.
 */
#include "analysis/analysis_runner.h"

#include <fmt/format.h>

#include "analysis/analysis_slot.h"
#include "base/run_tool.h"
#include "base/tools.h"

namespace kavrin {

std::chrono::milliseconds analysisCommandTimeout(const AppTestSeams& seams) {
  return seams.analysisCommandTimeout.value_or(kAnalysisCommandTimeout);
}

std::chrono::milliseconds playlistListingTimeout(const AppTestSeams& seams) {
  return seams.playlistListingTimeout.value_or(kPlaylistListingTimeout);
}

std::string analysisDurationText(std::chrono::milliseconds duration) {
  long long ms = duration.count();
  // Zero has its own branch because the millisecond branch below would write it as "0ms".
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
    // Padding to three digits keeps the place value: 1050 ms leaves a fraction of 50, which
    // becomes "050", loses its last zero and gives "1.05s".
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

std::expected<ToolOutput, Error> runAnalysisCommandCombinedOutput(AnalysisSlot& slot, const AppTestSeams& seams,
                                                                  const std::string& program,
                                                                  const std::vector<std::string>& args,
                                                                  std::string& output, const CancelToken& parent) {
  auto canceled = [] { return std::unexpected(Error(std::string(kAnalysisCanceledErrorText), ErrorKind::canceled)); };
  // Answering before the slot is touched means that a refused run does not replace the current
  // holder.
  if (parent.done()) return canceled();

  const auto limit = analysisCommandTimeout(seams);
  // Taken before the start, so a run stopped by the runner's own limit finds this moment already
  // passed when its error is sorted below.
  const auto ownDeadline = std::chrono::steady_clock::now() + limit;
  // Bound to the parent: a cancel of the analysis that strikes between the
  // check above and the start still ends this run; the run holds the
  // analysis slot while it lasts.
  auto ran = runTool({.program = program,
                      .args = args,
                      .token = parent,
                      .limit = limit,
                      .env = kavrinToolEnv(),
                      .out = collectInto(output),
                      .err = StreamTarget::sameAsStdout(),
                      .hold = [&slot](std::function<void()> cancel) -> std::shared_ptr<void> {
                        return std::make_shared<AnalysisSlotRegistration>(slot, std::move(cancel));
                      }});
  if (ran) return ran;
  // Only the runner's own limit is a time-out; a parent that ended (also by
  // its own deadline) cancelled the run.
  if (ran.error().has(ErrorKind::timedOut) && std::chrono::steady_clock::now() >= ownDeadline) {
    return std::unexpected(Error(analysisTimeoutErrorText(limit), ErrorKind::timedOut));
  }
  // With a limit of 90 s and a parent whose deadline strikes after 10 s, a timedOut error arrives
  // 80 s before ownDeadline, so it skips the branch above and ends here.
  if (isCanceledOrTimedOut(ran.error())) return canceled();
  return ran;
}

bool CancelAnalysis(AnalysisSlot& slot) { return slot.cancelRunningAnalysis(); }

}  // namespace kavrin
