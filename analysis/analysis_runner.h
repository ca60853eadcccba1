#pragma once

// The one way the analysis runs a short yt-dlp command: inside the
// application's single cancellable analysis slot, under a time limit, with
// standard output and standard error joined into one text in arrival order.

#include <chrono>
#include <string>
#include <vector>

#include "shell/cancel_token.h"

namespace kavrin {

class App;

inline constexpr std::chrono::milliseconds kAnalysisCommandTimeout{90000};
inline constexpr std::chrono::milliseconds kPlaylistListingTimeout{120000};

// The limits in force for an App (its test seams may shorten them).
std::chrono::milliseconds analysisCommandTimeout(const App& app);
std::chrono::milliseconds playlistListingTimeout(const App& app);

// A duration as the logs and error texts write it: "1m30s", "2s", "1.5s",
// "250ms", "1h0m0s".
std::string analysisDurationText(std::chrono::milliseconds duration);

// "analyse-timeout: die Analyse hat laenger als 1m30s gedauert" for the limit.
std::string analysisTimeoutErrorText(std::chrono::milliseconds limit);

// The cancellation error's text.
inline constexpr std::string_view kAnalysisCanceledErrorText = "operation canceled";

enum class AnalysisRunStatus {
  Ok,
  Failed,    // the command failed on its own (not started, exit status, signal)
  Canceled,  // CancelAnalysis or the parent token
  TimedOut,  // the runner's own limit passed; the process group was killed
};

struct AnalysisCommandOutput {
  std::string output;  // always what was collected, also after a failure
  AnalysisRunStatus status = AnalysisRunStatus::Ok;
  std::string errorText;  // empty for Ok

  bool failed() const { return status != AnalysisRunStatus::Ok; }
  bool canceled() const { return status == AnalysisRunStatus::Canceled; }
};

// Runs one command. With `parent` (the analysis's token, or a job's) already
// ended nothing starts and the answer is Canceled. Otherwise the command runs
// in its own process group with the tool environment, bound to a token
// derived from `parent` with the command time limit, and holds the analysis
// slot for its run (released only if it still holds it). A parent that ends,
// CancelAnalysis and the limit all kill the whole group.
AnalysisCommandOutput runAnalysisCommandCombinedOutput(App& app, const std::string& program,
                                                       const std::vector<std::string>& args,
                                                       const CancelToken& parent = {});

// The page's cancel button: ends every analysis in flight and stops whatever
// holds the slot; false (and nothing changed) when there was nothing.
bool CancelAnalysis(App& app);

}  // namespace kavrin
