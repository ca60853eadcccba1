#pragma once

// The session's component checks as the diagnostic report reads them: the
// first and the latest result, and the lock that keeps a check and a
// report's tool probes from running at once. App holds it as a base.

#include <mutex>
#include <optional>
#include <utility>

#include "core/component_status.h"

namespace kavrin {

class ComponentCheckMemory {
 public:
  ComponentCheckMemory() = default;
  ComponentCheckMemory(const ComponentCheckMemory&) = delete;
  ComponentCheckMemory& operator=(const ComponentCheckMemory&) = delete;

  // Held for a whole component check, and for one report's tool probes.
  std::mutex componentProbeMu;
  std::mutex componentCheckMu;
  // The first and the latest component check of the session (for the
  // diagnostic report), guarded by componentCheckMu.
  std::optional<ComponentCheckSnapshot> firstComponentCheck;
  std::optional<ComponentCheckSnapshot> latestComponentCheck;

  // Copies of the first and the latest snapshot, taken under componentCheckMu.
  std::pair<std::optional<ComponentCheckSnapshot>, std::optional<ComponentCheckSnapshot>> rememberedComponentChecks() {
    std::lock_guard lock(componentCheckMu);
    return {firstComponentCheck, latestComponentCheck};
  }
};

}  // namespace kavrin
