/*
 * Reads, replaces and fabricates the library metadata cache file for tests. Each call goes through
 * a store object of its own, so nothing carries over in a store between calls. The library maker
 * writes small stub files, derives the entries from their stat data and hands them to the same
 * writing function.
 */
#include "testing/library_cache_files.h"

#include <fstream>
#include <sys/stat.h>

#include <fmt/format.h>

#include "library/cache_time.h"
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
    // Only the entries are replaced; whatever else the store read into `file` stays as it was.
    file.entries = cache.entries;
    return true;
  });
}

FileResult<> makeCachedLibrary(const std::filesystem::path& root, int files) {
  LibraryMetadataCache cache;
  for (int i = 0; i < files; ++i) {
    // Files 0 to 99 go to "Ordner 000"; file 250 goes to "Ordner 002".
    const std::filesystem::path folder = root / fmt::format("Ordner {:03}", i / 100);
    std::filesystem::create_directories(folder);
    const std::filesystem::path path = folder / fmt::format("Aufnahme {:05}.mp4", i);
    // The temporary stream closes at the end of this statement, so stat below sees the full five
    // bytes.
    std::ofstream(path, std::ios::binary) << "media";
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return std::unexpected(plainFileError("cannot stat " + path.string()));
    libraryMetadataCacheEntry& entry = cache.entries[normalizeLibraryCachePath(path.string())];
    entry.sizeBytes = st.st_size;
    entry.modifiedAt = formatLibraryTimeSeconds(st.st_mtim.tv_sec);
    entry.modifiedAtNano = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    // Lengths run from 60 to 659 seconds and repeat after 600 files.
    entry.probe.DurationSeconds = 60 + i % 600;
    entry.probe.Width = 1280;
    entry.probe.Height = 720;
    entry.probe.FrameRate = 25;
    entry.probe.Title = fmt::format("Aufnahme {:05}", i);
    entry.probe.Artist = fmt::format("Kanal {:02}", i % 40);
    entry.probeStatus = "success";
  }
  return writeLibraryCacheFile(cache);
}

}  // namespace kavrin::testing
