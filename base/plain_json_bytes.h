#pragma once

// Eight bytes of a JSON string's text at a time: whether each of them goes
// over as it is (printable ASCII but the quote and the backslash), so that
// long plain runs (paths, titles) are passed over by the word.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kavrin {

inline constexpr std::size_t kPlainJsonWordBytes = 8;

inline bool plainJsonWord(const char* bytes) {
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  constexpr std::uint64_t high = 0x8080808080808080ULL;
  std::uint64_t w;
  std::memcpy(&w, bytes, sizeof w);
  const std::uint64_t quote = w ^ (ones * '"');
  const std::uint64_t backslash = w ^ (ones * '\\');
  // A byte below 0x20, a quote or a backslash (each test exact for whether
  // any byte of the word has it), or one past 0x7F.
  const std::uint64_t marked =
      ((w - ones * 0x20) & ~w) | ((quote - ones) & ~quote) | ((backslash - ones) & ~backslash) | w;
  return (marked & high) == 0;
}

}  // namespace kavrin
