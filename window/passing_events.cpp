/*
 * Keeps one script per key, the latest, until take() joins them all and empties the list.
 */
#include "window/passing_events.h"

#include <algorithm>

namespace kavrin {

void PassingEvents::hold(std::string_view key, std::string script) {
  auto it = std::find_if(held_.begin(), held_.end(), [key](const auto& entry) { return entry.first == key; });
  if (it != held_.end()) {
    it->second = std::move(script);
  } else {
    held_.emplace_back(std::string(key), std::move(script));
  }
}

std::string PassingEvents::take() {
  std::string out;
  // Nothing is put between scripts, so each must end its own statement: "a()" and "b()" would join
  // as "a()b()".
  for (auto& entry : held_) out += entry.second;
  held_.clear();
  return out;
}

}  // namespace kavrin
