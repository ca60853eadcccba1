#include "testing/fake_services.h"

namespace kavrin::testing {

void RecordingEmitter::emitEvent(std::string_view name, const Json& payload) const {
  std::lock_guard lock(mu_);
  events_.push_back({std::string(name), payload});
}

std::vector<RecordingEmitter::Event> RecordingEmitter::events() const {
  std::lock_guard lock(mu_);
  return events_;
}

std::expected<std::filesystem::path, Error> FolderStateFolder::stateFilePath(std::string_view name) const {
  return folder_ / std::string(name);
}

}  // namespace kavrin::testing
