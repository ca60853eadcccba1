#pragma once

#include <cstdint>
#include <random>

namespace kavrin {

// A number for names that no one may guess or take first (temporary files
// beside a target), from a generator of the calling thread.
inline std::uint32_t randomNumber() {
  thread_local std::mt19937 engine{std::random_device{}()};
  return static_cast<std::uint32_t>(engine());
}

}  // namespace kavrin
