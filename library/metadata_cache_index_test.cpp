#include "library/metadata_cache_index.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/json.h"
#include "base/unique_fd.h"
#include "library/metadata_cache_store.h"
#include "testing/test_env.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::writeFile;

// Folders whose names sort among each other's files: a prefix that is no
// parent ("/m/Lib.x", "/m/Library"), a subfolder between a folder's own
// files, a root-level file.
LibraryMetadataCache mixedFolders() {
  LibraryMetadataCache cache;
  std::int64_t size = 10000;
  for (const char* key : {"/m/Lib/a.mp4", "/m/Lib/b/c.mp4", "/m/Lib/b/d e.mp4", "/m/Lib/c.mp4", "/m/Lib/z/y/x.mp3",
                          "/m/Lib.x/a.mp4", "/m/Library/a.mp4", "/m/a.mp4", "/top.mp4", "/m/Lib\xC3\xA4/a.mp4"}) {
    auto& entry = cache.entries[key];
    entry.sizeBytes = ++size;
    entry.modifiedAt = "2024-01-01T00:00:00Z";
    entry.probe.Title = std::string("title of ") + key;
  }
  return cache;
}

std::map<std::string, libraryMetadataCacheEntry> inside(const LibraryMetadataCache& cache, std::string_view root) {
  std::map<std::string, libraryMetadataCacheEntry> out;
  for (const auto& [key, entry] : cache.entries) {
    if (key != root && libraryCachePathInsideRoot(key, root)) out.emplace(key, entry);
  }
  return out;
}

class LibraryMetadataCacheIndexTest : public ::testing::Test {
 protected:
  testing::ScopedTestEnv env;
  fs::path file = env.root() / "cache.json";

  std::optional<LibraryMetadataCache> readWithin(const std::vector<std::string>& roots) {
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_GE(fd.get(), 0);
    return readIndexedLibraryMetadataCache(fd.get(), static_cast<std::int64_t>(fs::file_size(file)), roots);
  }
};

TEST_F(LibraryMetadataCacheIndexTest, AFolderReadsExactlyItsOwnEntries) {
  const LibraryMetadataCache cache = mixedFolders();
  const std::string text = encodeLibraryMetadataCache(cache);
  writeFile(file, text);
  // Readers that know no index read the whole file as before.
  auto whole = decodeLibraryMetadataCache(text);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->entries, cache.entries);

  for (const char* root : {"/m/Lib", "/m/Lib/b", "/m/Lib/z", "/m/Library", "/m", "/m/Lib\xC3\xA4", "/nothing", "/"}) {
    auto got = readWithin({root});
    ASSERT_TRUE(got) << root;
    EXPECT_EQ(got->entries, inside(cache, root)) << root;
  }
  auto both = readWithin({"/m/Lib.x", "/m/Lib/b"});
  ASSERT_TRUE(both);
  auto want = inside(cache, "/m/Lib.x");
  want.merge(inside(cache, "/m/Lib/b"));
  EXPECT_EQ(both->entries, want);

  LibraryMetadataCache empty;
  writeFile(file, encodeLibraryMetadataCache(empty));
  auto none = readWithin({"/m/Lib"});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->entries.empty());
  EXPECT_TRUE(decodeLibraryMetadataCache(readFile(file)));
}

TEST_F(LibraryMetadataCacheIndexTest, OtherFoldersEntriesAreNeverDecoded) {
  // Another folder's entry made unreadable without moving a byte: the whole
  // file no longer decodes, the listed folder's part still does.
  std::string text = encodeLibraryMetadataCache(mixedFolders());
  const std::string size = "\"sizeBytes\": 10007";  // /m/Library/a.mp4
  const std::size_t at = text.find(size);
  ASSERT_NE(at, std::string::npos);
  text.replace(at, size.size(), "\"sizeBytes\": \"xyz\"");
  writeFile(file, text);
  EXPECT_FALSE(decodeLibraryMetadataCache(text));
  auto got = readWithin({"/m/Lib"});
  ASSERT_TRUE(got);
  EXPECT_EQ(got->entries, inside(mixedFolders(), "/m/Lib"));
  EXPECT_FALSE(readWithin({"/m/Library"}));
}

// The index's bytes as files hold them: one compact line of the table's
// length and each folder's run as [folder, start, end] in the table.
TEST(LibraryMetadataCacheIndex, TheIndexLineKeepsItsShape) {
  LibraryMetadataCache cache;
  for (const char* key : {"/a/1.mp4", "/a/2.mp4", "/b/1.mp4"}) cache.entries[key].sizeBytes = 1;
  const std::string text = encodeLibraryMetadataCache(cache);
  const std::string opening = ",\n  \"entries\": {";
  const std::size_t table = text.find(opening) + opening.size();
  const std::size_t bytes = text.size() - std::string_view("\n  }\n}").size() - table;
  // The first run ends before the comma between the runs, the second
  // starts after it.
  const std::size_t comma = text.find(",\n    \"/b/1.mp4\"") - table;
  EXPECT_EQ(text.substr(0, table), "{\n  \"version\": 6,\n  \"folderIndex\": {\"bytes\":" + std::to_string(bytes) +
                                       ",\"folders\":[[\"/a\",0," + std::to_string(comma) + "],[\"/b\"," +
                                       std::to_string(comma + 1) + "," + std::to_string(bytes) + "]]}" + opening);
}

TEST_F(LibraryMetadataCacheIndexTest, AnIndexThatDoesNotFitItsBytesIsNotUsed) {
  const std::string text = encodeLibraryMetadataCache(mixedFolders());
  Json parsed = Json::parse(text);
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"an earlier version's file", dumpJson(Json{{"version", 6}, {"entries", parsed["entries"]}}, 2)},
      {"cut short", text.substr(0, text.size() - 40)},
      {"grown at the end", text + "\n"},
      {"an entry grown in place",
       [&] {
         std::string t = text;
         t.replace(t.find("\"sizeBytes\": 10001"), 18, "\"sizeBytes\": 100011");
         return t;
       }()},
      {"an index whose length is a text",
       [&] {
         std::string t = text;
         t.replace(t.find("{\"bytes\":"), 9, "{\"bytes\":\"");
         t.replace(t.find(",\"folders\""), 0, "\"");
         return t;
       }()},
      {"an index that is no JSON",
       [&] {
         std::string t = text;
         t.replace(t.find("\"folderIndex\": {"), 16, "\"folderIndex\": [");
         return t;
       }()},
  };
  for (const auto& c : cases) {
    writeFile(file, c.bytes);
    EXPECT_FALSE(readWithin({"/m/Lib"})) << c.what;
  }
}

TEST_F(LibraryMetadataCacheIndexTest, AnEarlierFileIsReadWholeAndWrittenAgainWithItsIndex) {
  const fs::path cacheFile = env.root() / "config" / "Tarnwick" / "KAVRIN" / "library_metadata_cache.json";
  const LibraryMetadataCache cache = mixedFolders();
  Json parsed = Json::parse(encodeLibraryMetadataCache(cache));
  writeFile(cacheFile, dumpJson(Json{{"version", 6}, {"entries", parsed["entries"]}}, 2));

  LibraryMetadataCacheStore store;
  bool flagged = false;
  std::map<std::string, libraryMetadataCacheEntry> seen;
  store.readWithin({"/m/Lib"}, [&](const LibraryMetadataCache& read) {
    flagged = read.withoutFolderIndex;
    for (const auto& [key, entry] : inside(read, "/m/Lib")) seen.emplace(key, entry);
  });
  EXPECT_TRUE(flagged);
  EXPECT_EQ(seen, inside(cache, "/m/Lib"));
  // What the listing does with a flagged file: writes it again, unchanged.
  ASSERT_TRUE(store.update([](LibraryMetadataCache&) { return true; }));
  EXPECT_NE(readFile(cacheFile).find("\"folderIndex\""), std::string::npos);
  EXPECT_EQ(decodeLibraryMetadataCache(readFile(cacheFile))->entries, cache.entries);

  // A second copy of the program reads only the folder's part, unflagged.
  LibraryMetadataCacheStore other;
  other.readWithin({"/m/Lib"}, [&](const LibraryMetadataCache& read) {
    EXPECT_FALSE(read.withoutFolderIndex);
    EXPECT_EQ(read.entries, inside(cache, "/m/Lib"));
  });
  // A write by the first copy is seen by the second.
  ASSERT_TRUE(store.update([](LibraryMetadataCache& c) {
    c.entries.erase("/m/Lib/a.mp4");
    return true;
  }));
  other.readWithin({"/m/Lib"}, [&](const LibraryMetadataCache& read) {
    EXPECT_FALSE(read.entries.contains("/m/Lib/a.mp4"));
    EXPECT_TRUE(read.entries.contains("/m/Lib/c.mp4"));
  });
}

}  // namespace
}  // namespace kavrin
