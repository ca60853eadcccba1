#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/headless_window_shell.h"

namespace kavrin::testing {

// A window shell without a window that keeps the events a call sends.
class RecordingWindowShell final : public HeadlessWindowShell {
 public:
  struct Event {
    std::string name;
    Json payload;
  };

  void emitEvent(std::string_view name, const Json& payload) override;
  std::vector<Event> events() const;
  // The payloads of the download progress events of one job, in order.
  std::vector<Json> downloadProgress(std::int64_t jobId) const;

 private:
  mutable std::mutex mu_;
  std::vector<Event> events_;
};

}  // namespace kavrin::testing
