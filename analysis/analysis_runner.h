#pragma once

// The one way the analysis runs a short yt-dlp command: inside the
// application's single cancellable analysis slot, under a time limit, with
// standard output and standard error joined into one text in arrival order.

#include <chrono>
#include <expected>
#include <string>
#include <vector>

#include "analysis/analysis_slot.h"
#include "base/app_services.h"
#include "base/cancel_token.h"
#include "base/error.h"
#include "base/run_tool.h"
#include "base/test_seams.h"

namespace kavrin {

inline constexpr std::chrono::milliseconds kAnalysisCommandTimeout{90000};
inline constexpr std::chrono::milliseconds kPlaylistListingTimeout{120000};

// The limits in force (the test seams may shorten them).
std::chrono::milliseconds analysisCommandTimeout(const AppTestSeams& seams);
std::chrono::milliseconds playlistListingTimeout(const AppTestSeams& seams);

// A duration as the logs and error texts write it: "1m30s", "2s", "1.5s",
// "250ms", "1h0m0s".
std::string analysisDurationText(std::chrono::milliseconds duration);

// "analyse-timeout: die Analyse hat laenger als 1m30s gedauert" for the limit.
std::string analysisTimeoutErrorText(std::chrono::milliseconds limit);

// The cancellation error's text.
inline constexpr std::string_view kAnalysisCanceledErrorText = "operation canceled";

// What every yt-dlp run of the analysis uses: where the tools are, the test
// seams (time limits, HTTPS connect redirections) and the slot that its runs
// hold.
struct AnalysisToolRuns {
  const ToolLocator& tools;
  const AppTestSeams& seams;
  AnalysisSlot& slot;
};

// Runs one command with standard output and standard error joined into
// `output` in arrival order (all that was collected, also after a failure;
// the answer's own streams stay empty). With `parent` (the analysis's
// token, or a job's) already ended nothing starts. Otherwise the command
// runs in its own process group with the tool environment, bound to a token
// derived from `parent` with the command time limit, and holds the analysis
// slot for its run (released only if it still holds it). A parent that
// ends, CancelAnalysis and the limit all kill the whole group. Fails with:
//  - ErrorKind::canceled and kAnalysisCanceledErrorText when CancelAnalysis
//    or the parent ended it (also by the parent's own deadline);
//  - ErrorKind::timedOut and analysisTimeoutErrorText when the runner's own
//    limit passed;
//  - else the command's own failure (not started, exit status, signal).
std::expected<ToolOutput, Error> runAnalysisCommandCombinedOutput(AnalysisSlot& slot, const AppTestSeams& seams,
                                                                  const std::string& program,
                                                                  const std::vector<std::string>& args,
                                                                  std::string& output, const CancelToken& parent = {});

// Whether a run's failure is a cancellation (not the time limit).
inline bool analysisRunCanceled(const std::expected<ToolOutput, Error>& ran) {
  return !ran && ran.error().has(ErrorKind::canceled);
}

// The failure's text, empty for a run that ended well.
inline std::string analysisRunErrorText(const std::expected<ToolOutput, Error>& ran) {
  return ran ? std::string() : ran.error().message();
}

// The page's cancel button: ends every analysis in flight and stops whatever
// holds the slot; false (and nothing changed) when there was nothing.
bool CancelAnalysis(AnalysisSlot& slot);

}  // namespace kavrin
