/*
 * Stores a copy of each event under one mutex and hands out copies, so a test can look at them
 * while other threads still emit.
 */
#include "testing/recording_shell.h"

#include "download/progress_events.h"

namespace kavrin::testing {

void RecordingWindowShell::emitEvent(std::string_view name, const Json& payload) {
  std::lock_guard lock(mu_);
  events_.push_back({std::string(name), payload});
}

std::vector<RecordingWindowShell::Event> RecordingWindowShell::events() const {
  std::lock_guard lock(mu_);
  return events_;
}

std::vector<Json> RecordingWindowShell::downloadProgress(std::int64_t jobId) const {
  std::lock_guard lock(mu_);
  std::vector<Json> out;
  for (const auto& e : events_) {
    // Payloads of other events are not looked into; a progress payload without a jobId counts as
    // job 0.
    if (e.name == kDownloadProgressEventName && e.payload.value("jobId", std::int64_t{0}) == jobId) {
      out.push_back(e.payload);
    }
  }
  return out;
}

}  // namespace kavrin::testing
