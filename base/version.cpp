/*
 * Turns a test revision into text: 0 adds no suffix, 1 to 9999 is written after a T, and any other
 * number is marked invalid.
 */
#include "base/version.h"

#include <fmt/format.h>

namespace kavrin {

std::string formatAppDisplayVersion(std::string_view version, int revision) {
  if (revision == 0) return std::string(version);
  if (revision < 0 || revision > 9999) return fmt::format("{}-INVALID", version);
  return fmt::format("{}-T{}", version, revision);
}

std::string formatAppTestRevisionLabel(int revision) {
  if (revision == 0) return "none";
  if (revision < 0 || revision > 9999) return "invalid";
  return fmt::format("T{}", revision);
}

}  // namespace kavrin
