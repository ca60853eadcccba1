#pragma once

// Stand-ins for the application's small interfaces (base/app_services.h),
// so a part that takes one of them runs in a test without a whole App.

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "base/app_services.h"

namespace kavrin::testing {

// Keeps every event sent, in order; a passing event with its key.
class RecordingEmitter final : public EventEmitter {
 public:
  struct Event {
    std::string name;
    Json payload;
    std::string passingKey;  // "" for an event sent at once
  };

  void emitEvent(std::string_view name, const Json& payload) const override;
  void emitPassingEventText(std::string_view name, std::string_view key, std::string payloadJson) const override;
  bool listening() const override { return listening_; }
  void setListening(bool on) { listening_ = on; }
  std::vector<Event> events() const;

 private:
  mutable std::mutex mu_;
  mutable std::vector<Event> events_;
  std::atomic<bool> listening_{true};
};

// State files in one folder of the test's choosing: `name` inside it.
class FolderStateFolder final : public StateFolder {
 public:
  explicit FolderStateFolder(std::filesystem::path folder) : folder_(std::move(folder)) {}
  std::expected<std::filesystem::path, Error> stateFilePath(std::string_view name) const override;

 private:
  std::filesystem::path folder_;
};

}  // namespace kavrin::testing
