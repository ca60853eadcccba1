#include "testing/library_cache_files.h"

#include "library/metadata_cache_store.h"

namespace kavrin::testing {

LibraryMetadataCache libraryCacheOnDisk() {
  LibraryMetadataCacheStore fresh;
  LibraryMetadataCache out;
  fresh.read([&](const LibraryMetadataCache& cache) { out = cache; });
  return out;
}

FileResult<> writeLibraryCacheFile(const LibraryMetadataCache& cache) {
  LibraryMetadataCacheStore other;
  return other.update([&](LibraryMetadataCache& file) {
    file.entries = cache.entries;
    return true;
  });
}

}  // namespace kavrin::testing
