#pragma once

#include <cstdint>

namespace kavrin {

// Division that rounds toward negative infinity, so that times before 1970
// land on the right day and second.
constexpr std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

}  // namespace kavrin
