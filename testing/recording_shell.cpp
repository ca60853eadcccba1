#include "testing/recording_shell.h"

namespace kavrin::testing {

void RecordingWindowShell::emitEvent(std::string_view name, const Json& payload) {
  std::lock_guard lock(mu_);
  events_.push_back({std::string(name), payload});
}

std::vector<RecordingWindowShell::Event> RecordingWindowShell::events() const {
  std::lock_guard lock(mu_);
  return events_;
}

}  // namespace kavrin::testing
