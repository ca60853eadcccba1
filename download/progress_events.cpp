#include "download/progress_events.h"

namespace kavrin {

bool isTerminalDownloadPhase(std::string_view phase) {
  return phase == kPhasePaused || phase == kPhaseCanceled || phase == kPhaseFailed || phase == kPhaseFinished;
}

Json toJson(const DownloadProgressEvent& e) {
  Json out = Json::object();
  out["jobId"] = e.jobId;
  putText(out, "runToken", e.runToken);
  putText(out, "phase", e.phase);
  putText(out, "status", e.status);
  if (e.progress != 0) out["progress"] = e.progress;
  putFlag(out, "progressKnown", e.progressKnown);
  putFlag(out, "indeterminate", e.indeterminate);
  putText(out, "detail", e.detail);
  putText(out, "historyEntry", e.historyEntry);
  putText(out, "actualVideoQuality", e.actualVideoQuality);
  if (e.sourceError) out["sourceError"] = *e.sourceError;
  return out;
}

}  // namespace kavrin
