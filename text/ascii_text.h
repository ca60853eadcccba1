#pragma once

#include <string>
#include <string_view>

namespace kavrin {

// ASCII-only lower-casing, for flags, extensions, schemes and other
// machine words; user text goes through the Unicode helpers instead.
inline std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace kavrin
