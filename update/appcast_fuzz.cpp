// Scans arbitrary documents as the appcast. The first four bytes give the
// version code asked for, so old, current and absurd versions are all tried.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "update/appcast.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  int target = 0;
  if (size >= sizeof target) {
    std::memcpy(&target, data, sizeof target);
    data += sizeof target;
    size -= sizeof target;
  }
  const std::string_view document(reinterpret_cast<const char*>(data), size);
  (void)kavrin::appcastOffersVersion(document, target);
  return 0;
}
