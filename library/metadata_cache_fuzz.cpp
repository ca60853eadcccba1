// Reads arbitrary bytes as the library's metadata cache file. A cache that
// is read must be written and read back to the same cache; and where the
// quick reader of the written form takes the bytes (as one entry, a stretch
// of the entry table or a key), the general reader must read the same.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/json.h"
#include "library/metadata_cache.h"
#include "library/metadata_cache_plain_read.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (auto plain = kavrin::readPlainLibraryCacheEntry(bytes)) {
    auto general =
        kavrin::decodeLibraryMetadataCache("{\"version\":6,\"entries\":{\"/k\":" + std::string(bytes) + "}}");
    if (!general || general->entries.size() != 1 || general->entries.begin()->second != *plain) std::abort();
  }
  if (auto plain = kavrin::readPlainJsonString(bytes)) {
    const kavrin::Json general = kavrin::parseJsonText(bytes);
    if (!general.is_string() || general.get<std::string>() != *plain) std::abort();
  }
  std::map<std::string, kavrin::libraryMetadataCacheEntry> members;
  kavrin::LibraryCacheEntriesReader reader(members);
  if (reader.take(bytes, true)) {
    auto general = kavrin::decodeLibraryMetadataCache("{\"version\":6,\"entries\":{" + std::string(bytes) + "}}");
    if (!general || general->entries != members) std::abort();
  }

  auto cache = kavrin::decodeLibraryMetadataCache(bytes);
  if (!cache) return 0;
  const auto written = kavrin::encodeLibraryMetadataCache(*cache);
  auto back = kavrin::decodeLibraryMetadataCache(written);
  if (!back || back->entries != cache->entries) std::abort();
  return 0;
}
