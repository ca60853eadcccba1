#pragma once

// The page's passing events (a running transfer's progress) on their way.
// Each hop to the page costs the window a wake-up of its thread and a round
// trip to the page's process, however small the event; downloads report in
// turns, each about once a second or, for streams in many pieces, several
// times a second. Held here, the newest of each key goes to the page with
// the others in one script.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kavrin {

// How long a passing event may wait for others: as long as the page waits
// between two drawings of downloads' progress, so each hand-over is drawn
// as it comes, in one frame.
inline constexpr int kPassingEventHoldMs = 2000;

class PassingEvents {
 public:
  // Holds `script` under `key`; it replaces what the key held, in its place.
  void hold(std::string_view key, std::string script);
  // Everything held, in the order the keys came, as one script; nothing is
  // held afterwards.
  std::string take();
  bool empty() const { return held_.empty(); }

 private:
  // A few running downloads at a time: a list is the cheapest lookup.
  std::vector<std::pair<std::string, std::string>> held_;
};

}  // namespace kavrin
