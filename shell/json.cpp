#include "shell/json.h"

#include <cstring>

namespace kavrin {
namespace {

// The UTF-16 code unit of "\uXXXX" at `at` (pointing at the backslash), or -1.
int escapedUnitAt(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  int unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    char c = text[i];
    int digit = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

bool isHighSurrogate(int unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(int unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::optional<std::string> replaceLoneSurrogateEscapes(std::string_view text) {
  std::optional<std::string> out;
  std::size_t copied = 0;  // text before this is already in `out`
  std::size_t i = 0;
  while (i < text.size()) {
    const void* found = std::memchr(text.data() + i, '\\', text.size() - i);
    if (found == nullptr) break;
    i = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
    const int unit = escapedUnitAt(text, i);
    if (unit < 0) {
      i += 2;  // any other escape, "\\" included, is two characters
      continue;
    }
    if (isHighSurrogate(unit) && isLowSurrogate(escapedUnitAt(text, i + 6))) {
      i += 12;
      continue;
    }
    if (!isHighSurrogate(unit) && !isLowSurrogate(unit)) {
      i += 6;
      continue;
    }
    if (!out) out.emplace().reserve(text.size());
    out->append(text.substr(copied, i - copied));
    out->append("\\ufffd");
    i += 6;
    copied = i;
  }
  if (out) out->append(text.substr(copied));
  return out;
}

}  // namespace kavrin
