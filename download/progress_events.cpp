/*
 * Writes a download progress event directly as JSON text and tells which phases end a job. The job
 * number comes first and is always there, so each later field can put a comma before itself
 * without checking whether it is the first.
 */
#include "download/progress_events.h"

#include <iterator>

#include <fmt/format.h>

namespace kavrin {

bool isTerminalDownloadPhase(std::optional<DownloadPhase> phase) {
  return phase == DownloadPhase::paused || phase == DownloadPhase::canceled || phase == DownloadPhase::failed ||
         phase == DownloadPhase::finished;
}

bool isTerminalDownloadPhase(std::string_view phase) {
  // An unknown word has to end up as no phase, which the other overload answers with false.
  return isTerminalDownloadPhase(wireChoiceFromWord<DownloadPhase>(phase));
}

std::string toJsonText(const DownloadProgressEvent& e) {
  std::string out;
  out.reserve(192);
  out += "{\"jobId\":";
  fmt::format_to(std::back_inserter(out), "{}", e.jobId);
  // Only the value is escaped; the key is copied as it is and has to be a plain literal.
  const auto text = [&out](std::string_view key, std::string_view value) {
    if (value.empty()) return;
    out += ",\"";
    out += key;
    out += "\":";
    appendJsonString(out, value);
  };
  const auto flag = [&out](std::string_view key, bool value) {
    if (!value) return;
    out += ",\"";
    out += key;
    out += "\":true";
  };
  text("runToken", e.runToken);
  if (e.phase) text("phase", wireWord(*e.phase));
  if (e.status) text("status", wireWord(*e.status));
  // A percentage of 0 is left out as well, while progressKnown still goes out on its own.
  if (e.progress != 0) {
    out += ",\"progress\":";
    appendJsonNumber(out, e.progress);
  }
  flag("progressKnown", e.progressKnown);
  flag("indeterminate", e.indeterminate);
  text("detail", e.detail);
  const auto number = [&out](std::string_view key, double value) {
    if (value == 0) return;
    out += ",\"";
    out += key;
    out += "\":";
    appendJsonNumber(out, value);
  };
  number("speed", e.speed);
  number("eta", e.eta);
  number("downloadedBytes", e.downloadedBytes);
  text("historyEntry", e.historyEntry);
  text("actualVideoQuality", e.actualVideoQuality);
  if (e.sourceError) {
    out += ",\"sourceError\":";
    out += dumpJson(Json(*e.sourceError));
  }
  out += '}';
  return out;
}

}  // namespace kavrin
