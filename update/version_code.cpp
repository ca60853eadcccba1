#include "update/version_code.h"

#include <array>
#include <limits>

#include "text/unicode_text.h"

namespace kavrin {

int atoiSafe(std::string_view text) {
  text = trimView(text);
  if (text.empty()) return 0;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    const int digit = c - '0';
    if (value > (std::numeric_limits<int>::max() - digit) / 10) return 0;
    value = value * 10 + digit;
  }
  return value;
}

int versionCodeFromString(std::string_view version) {
  if (version.starts_with('V')) version.remove_prefix(1);
  if (version.starts_with('v')) version.remove_prefix(1);
  version = trimView(version);
  // Three runs of ASCII digits separated by single dots, nothing else.
  std::array<std::string_view, 3> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::size_t end = i + 1 < parts.size() ? version.find('.', start) : version.size();
    if (end == std::string_view::npos) return 0;
    parts[i] = version.substr(start, end - start);
    if (parts[i].empty()) return 0;
    for (char c : parts[i]) {
      if (c < '0' || c > '9') return 0;
    }
    start = end + 1;
  }
  // A number too long for an int reads as 0; "0" is a readable part, so
  // a part that is not "0" but reads as 0 overflowed.
  std::array<int, 3> n{};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    n[i] = atoiSafe(parts[i]);
    if (n[i] == 0 && parts[i].find_first_not_of('0') != std::string_view::npos) return 0;
  }
  const auto [major, minor, patch] = n;
  if (minor > 99 || patch > 99) return 0;
  if (major > (std::numeric_limits<int>::max() - minor * 100 - patch) / 10000) return 0;
  return major * 10000 + minor * 100 + patch;
}

int sparkleVersionCode(std::string_view text) {
  text = trimView(text);
  if (text.find('.') != std::string_view::npos) return versionCodeFromString(text);
  return atoiSafe(text);
}

}  // namespace kavrin
