/*
 * Records events and places state files for tests. One mutex guards the event list, so threads may
 * send while a test reads.
 */
#include "testing/fake_services.h"

namespace kavrin::testing {

void RecordingEmitter::emitEvent(std::string_view name, const Json& payload) const {
  std::lock_guard lock(mu_);
  events_.push_back({std::string(name), payload, {}});
}

void RecordingEmitter::emitPassingEventText(std::string_view name, std::string_view key,
                                            std::string payloadJson) const {
  std::lock_guard lock(mu_);
  // Parsed here, so tests compare both kinds of event as JSON.
  events_.push_back({std::string(name), parseJsonText(payloadJson), std::string(key)});
}

std::vector<RecordingEmitter::Event> RecordingEmitter::events() const {
  std::lock_guard lock(mu_);
  // Returns a copy, which later events do not change.
  return events_;
}

std::expected<std::filesystem::path, Error> FolderStateFolder::stateFilePath(std::string_view name) const {
  return folder_ / std::string(name);
}

}  // namespace kavrin::testing
