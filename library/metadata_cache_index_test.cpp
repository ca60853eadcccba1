// The cache file read by folder: a stored file of the current format is
// read with only the listed folder's entries decoded, the others are kept
// as their text and written back so that the file is byte for byte what a
// whole rewrite gives; what the index cannot judge goes to the whole decoder.
#include <gtest/gtest.h>

#include "base/file_io.h"
#include "library/metadata_cache.h"
#include "library/metadata_cache_store.h"
#include "testing/library_cache_files.h"
#include "testing/test_env.h"

namespace kavrin {
namespace {

libraryMetadataCacheEntry entryOf(std::int64_t size, std::string title) {
  libraryMetadataCacheEntry e;
  e.sizeBytes = size;
  e.modifiedAt = "2026-01-02T03:04:05Z";
  e.modifiedAtNano = 1767323045000000001;
  e.probe.Title = std::move(title);
  e.probe.Height = 720;
  e.probe.FrameRate = 29.97;
  e.probeStatus = "success";
  return e;
}

// Three folders, one of them a prefix of another's name, and a name with
// characters the JSON text escapes.
LibraryMetadataCache storedCache() {
  LibraryMetadataCache cache;
  cache.entries["/lib/a.mp4"] = entryOf(1, "A");
  cache.entries["/lib/sub/b.mp4"] = entryOf(2, "Über \"B\"\n");
  cache.entries["/lib-other/c.mp4"] = entryOf(3, "C");
  cache.entries["/music/\"d\"\t.mp3"] = entryOf(4, "D");
  return cache;
}

TEST(LibraryMetadataCacheIndex, AFileOfTheCurrentFormatIsReadByFolderAndWrittenBackAsAWholeRewriteWould) {
  const LibraryMetadataCache stored = storedCache();
  const std::string bytes = encodeLibraryMetadataCache(stored);
  auto indexed = indexLibraryMetadataCache(bytes);
  ASSERT_TRUE(indexed);
  EXPECT_TRUE(indexed->entries.empty());
  EXPECT_EQ(indexed->undecoded.size(), 4u);

  const std::vector<std::string> lib{"/lib"};
  ASSERT_TRUE(decodeLibraryCacheEntries(*indexed, lib));
  EXPECT_EQ(indexed->entries.size(), 2u);
  EXPECT_EQ(indexed->entries.at("/lib/sub/b.mp4"), stored.entries.at("/lib/sub/b.mp4"));
  EXPECT_TRUE(indexed->undecoded.contains("/lib-other/c.mp4"));
  EXPECT_TRUE(indexed->undecoded.contains("/music/\"d\"\t.mp3"));
  // Unchanged, the file is written as it was.
  EXPECT_EQ(encodeLibraryMetadataCache(*indexed), bytes);

  // A change in the folder: the same bytes as the whole cache changed and encoded.
  indexed->entries.erase("/lib/a.mp4");
  indexed->entries["/lib/e.mp4"] = entryOf(5, "E");
  LibraryMetadataCache whole = stored;
  whole.entries.erase("/lib/a.mp4");
  whole.entries["/lib/e.mp4"] = entryOf(5, "E");
  EXPECT_EQ(encodeLibraryMetadataCache(*indexed), encodeLibraryMetadataCache(whole));

  // Every entry decoded gives what the whole decoder reads.
  ASSERT_TRUE(decodeLibraryCacheEntries(*indexed, {}));
  EXPECT_TRUE(indexed->undecoded.empty());
  EXPECT_EQ(indexed->entries, whole.entries);
}

TEST(LibraryMetadataCacheIndex, WhatTheIndexCannotJudgeGoesToTheWholeDecoder) {
  const std::string current = encodeLibraryMetadataCache(storedCache());
  for (const auto& [name, text, indexed] : std::vector<std::tuple<std::string, std::string, bool>>{
           {"current", current, true},
           {"keys in other letter cases", R"({"Entries": {"/x": {"sizeBytes": 1}}, "VERSION": 6})", true},
           {"an older version", R"({"version": 5, "entries": {}})", false},
           {"no version", R"({"entries": {}})", false},
           {"no entry table", R"({"version": 6})", false},
           {"a null entry table", R"({"version": 6, "entries": null})", false},
           {"cut off", current.substr(0, current.size() / 2), false},
           {"text after the document", current + " x", false},
           {"a bad escape in another folder", R"({"version": 6, "entries": {"/o": {"probe": {"Title": "\q"}}}})",
            false},
           {"invalid UTF-8", "{\"version\": 6, \"entries\": {\"/o\": {\"probe\": {\"Title\": \"\xff\"}}}}", false},
           {"a number that is no JSON", R"({"version": 6, "entries": {"/o": {"sizeBytes": 01}}})", false},
       }) {
    EXPECT_EQ(indexLibraryMetadataCache(text).has_value(), indexed) << name;
  }
}

TEST(LibraryMetadataCacheIndex, ADamagedEntryCountsOnlyWhereItIsRead) {
  testing::ScopedTestEnv env;
  auto path = libraryMetadataCachePath();
  ASSERT_TRUE(path);
  // A stored file whose entry in another folder has a value of the wrong type.
  const std::string text =
      R"({"version": 6, "entries": {"/lib/a.mp4": {"sizeBytes": 1, "modifiedAt": "x", "probe": {}}, )"
      R"("/other/b.mp4": {"sizeBytes": "many", "probe": {}}}})";
  testing::writeFile(*path, text);
  LibraryMetadataCacheStore store;
  const std::vector<std::string> lib{"/lib"}, other{"/other"};
  std::size_t seen = 0;
  store.read(lib, [&](const LibraryMetadataCache& cache) { seen = cache.entries.size(); });
  EXPECT_EQ(seen, 1u);
  // A change to the listed folder keeps the other folder's text as it was.
  ASSERT_TRUE(store.update(lib, [](LibraryMetadataCache& cache) {
    cache.entries["/lib/a.mp4"].sizeBytes = 7;
    return true;
  }));
  auto written = readSmallFile(path->string(), 1 << 20);
  ASSERT_TRUE(written);
  EXPECT_NE(written->find(R"("/other/b.mp4": {"sizeBytes": "many", "probe": {}})"), std::string::npos) << *written;
  // Read where it lies, the damaged entry makes the file unusable, as a
  // whole decoding always found it.
  LibraryMetadataCacheStore fresh;
  fresh.read(other, [&](const LibraryMetadataCache& cache) { seen = cache.entries.size() + cache.undecoded.size(); });
  EXPECT_EQ(seen, 0u);
}

}  // namespace
}  // namespace kavrin
