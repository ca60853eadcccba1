// Reads arbitrary bytes as the library's metadata cache file. A cache that
// is read must be written and read back to the same cache.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "library/metadata_cache.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto cache = kavrin::decodeLibraryMetadataCache(bytes);
  if (!cache) return 0;
  const auto written = kavrin::encodeLibraryMetadataCache(*cache);
  auto back = kavrin::decodeLibraryMetadataCache(written);
  if (!back || back->entries != cache->entries) std::abort();
  return 0;
}
