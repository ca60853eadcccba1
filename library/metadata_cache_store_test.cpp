#include "library/metadata_cache_store.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "library/metadata_cache_changes.h"
#include "library/metadata_cache_checked.h"
#include "testing/library_cache_files.h"
#include "testing/test_env.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;

std::map<std::string, std::int64_t> sizesOnDisk() {
  std::map<std::string, std::int64_t> sizes;
  for (const auto& [key, entry] : testing::libraryCacheOnDisk().entries) sizes[key] = entry.sizeBytes;
  return sizes;
}

// Two copies of the program share one cache: one writes while the other's
// change is under way, and neither loses what the other wrote.
TEST(LibraryMetadataCacheStore, ACopyWritingMeanwhileKeepsItsEntries) {
  testing::ScopedTestEnv env;
  LibraryMetadataCache seed;
  for (const char* key : {"/shared/gone", "/shared/both", "/shared/kept"}) seed.entries[key].sizeBytes = 1;
  ASSERT_TRUE(testing::writeLibraryCacheFile(seed));

  LibraryMetadataCacheStore mine, theirs;
  ASSERT_TRUE(mine.update([&](LibraryMetadataCache& cache) {
    cache.entries.erase("/shared/gone");
    cache.entries["/mine/a"].sizeBytes = 2;
    cache.entries["/shared/both"].sizeBytes = 2;
    EXPECT_TRUE(theirs.update([](LibraryMetadataCache& other) {
      other.entries["/theirs/b"].sizeBytes = 3;
      for (const char* key : {"/shared/gone", "/shared/both", "/shared/kept"}) other.entries[key].sizeBytes = 3;
      return true;
    }));
    return true;
  }));
  // Mine wins where it changed or removed a key; theirs stays everywhere else.
  const std::map<std::string, std::int64_t> merged{
      {"/mine/a", 2}, {"/shared/both", 2}, {"/shared/kept", 3}, {"/theirs/b", 3}};
  EXPECT_EQ(sizesOnDisk(), merged);

  // The other copy's memory is older than the file now: its next change
  // starts from the file.
  ASSERT_TRUE(theirs.update([](LibraryMetadataCache& cache) {
    cache.entries.erase("/theirs/b");
    return true;
  }));
  EXPECT_EQ(sizesOnDisk(),
            (std::map<std::string, std::int64_t>{{"/mine/a", 2}, {"/shared/both", 2}, {"/shared/kept", 3}}));
}

TEST(LibraryMetadataCacheStore, TwoProcessesWritingAtOnceLoseNothing) {
  testing::ScopedTestEnv env;
  constexpr int kWrites = 30;
  // Each change takes a moment, so that the other process writes inside it.
  auto writeMany = [](const std::string& prefix) {
    LibraryMetadataCacheStore store;
    for (int i = 0; i < kWrites; ++i) {
      auto written = store.update([&](LibraryMetadataCache& cache) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        cache.entries[prefix + std::to_string(i)].sizeBytes = i;
        return true;
      });
      if (!written) return false;
    }
    return true;
  };
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(writeMany("/child/") ? 0 : 3);
  EXPECT_TRUE(writeMany("/parent/"));
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  const auto sizes = sizesOnDisk();
  EXPECT_EQ(sizes.size(), 2u * kWrites);
  for (int i = 0; i < kWrites; ++i) {
    EXPECT_TRUE(sizes.contains("/child/" + std::to_string(i))) << i;
    EXPECT_TRUE(sizes.contains("/parent/" + std::to_string(i))) << i;
  }
}

// A cache of many files, as a listing keeps it: every entry with a probe.
LibraryMetadataCache manyEntries(int count) {
  LibraryMetadataCache cache;
  for (int i = 0; i < count; ++i) {
    libraryMetadataCacheEntry& entry = cache.entries[fmt::format("/lib/Folder {:03}/Clip {:05}.mp4", i / 100, i)];
    entry.sizeBytes = 1000 + i;
    entry.modifiedAt = "2026-01-02T03:04:05Z";
    entry.modifiedAtNano = 1767323045000000000 + i;
    entry.probe.Title = fmt::format("Clip {:05}", i);
    entry.probe.Height = 1080;
    entry.probeStatus = "success";
  }
  return cache;
}

struct FileState {
  ino_t inode = 0;
  off_t size = 0;
  bool operator==(const FileState&) const = default;
};

FileState stateOf(const fs::path& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return {};
  return {st.st_ino, st.st_size};
}

// A change of one file in a cache of 10,000 writes that one entry beside
// the file, not the file again; every reader (a whole read, a folder's
// read, the checked load of a rename) sees it. Once the changes grow large
// the cache is written whole again and the changes file goes.
TEST(LibraryMetadataCacheStore, AChangeWritesOnlyWhatChanged) {
  testing::ScopedTestEnv env;
  const fs::path file = libraryMetadataCachePath().value();
  const fs::path changes = libraryMetadataCacheChangesPath(file);
  const LibraryMetadataCache seed = manyEntries(10000);
  ASSERT_TRUE(testing::writeLibraryCacheFile(seed));
  const FileState whole = stateOf(file);
  ASSERT_GT(whole.size, 1'000'000);

  const std::string key = "/lib/Folder 042/Clip 04217.mp4";
  const std::string gone = "/lib/Folder 099/Clip 09999.mp4";
  LibraryMetadataCacheStore copy;
  ASSERT_TRUE(copy.update([&](LibraryMetadataCache& cache) {
    cache.entries.at(key).probe.Title = "Umbenannt";
    cache.entries.erase(gone);
    return true;
  }));
  EXPECT_EQ(copy.writes().whole, 0);
  EXPECT_GT(copy.writes().bytes, 0);
  EXPECT_LT(copy.writes().bytes, 1000) << "of a file of " << whole.size << " bytes";
  EXPECT_EQ(stateOf(file), whole);
  ASSERT_TRUE(fs::exists(changes));
  EXPECT_LT(fs::file_size(changes), 1200u);

  LibraryMetadataCache expected = seed;
  expected.entries.at(key).probe.Title = "Umbenannt";
  expected.entries.erase(gone);
  EXPECT_EQ(testing::libraryCacheOnDisk().entries, expected.entries);
  LibraryMetadataCacheStore folderReader;
  folderReader.readWithin({"/lib/Folder 042", "/lib/Folder 099"}, [&](const LibraryMetadataCache& cache) {
    EXPECT_FALSE(cache.withoutFolderIndex);
    EXPECT_EQ(cache.entries.size(), 199u);
    EXPECT_EQ(cache.entries.at(key).probe.Title, "Umbenannt");
    EXPECT_FALSE(cache.entries.contains(gone));
  });
  auto checked = loadLibraryMetadataCacheChecked();
  ASSERT_TRUE(checked) << checked.error().message();
  EXPECT_EQ(checked->cache.entries, expected.entries);

  // The same copy's next change is appended too.
  ASSERT_TRUE(copy.update([&](LibraryMetadataCache& cache) {
    cache.entries.at(key).sizeBytes = 7;
    return true;
  }));
  EXPECT_EQ(copy.writes().whole, 0);
  expected.entries.at(key).sizeBytes = 7;
  EXPECT_EQ(testing::libraryCacheOnDisk().entries, expected.entries);

  // Changes of a quarter of the file's size and more: written whole.
  for (int round = 0; copy.writes().whole == 0 && round < 100; ++round) {
    ASSERT_TRUE(copy.update([&](LibraryMetadataCache& cache) {
      for (int i = round * 100; i < round * 100 + 100; ++i) {
        auto& entry = cache.entries.at(fmt::format("/lib/Folder {:03}/Clip {:05}.mp4", i / 100, i));
        entry.probe.Artist = "Neu";
        expected.entries.at(fmt::format("/lib/Folder {:03}/Clip {:05}.mp4", i / 100, i)).probe.Artist = "Neu";
      }
      return true;
    }));
  }
  EXPECT_EQ(copy.writes().whole, 1);
  EXPECT_NE(stateOf(file), whole);
  EXPECT_FALSE(fs::exists(changes));
  EXPECT_EQ(testing::libraryCacheOnDisk().entries, expected.entries);

  // A checked write (a folder rename's) replaces the file whole: the
  // changes beside the old one go with it.
  ASSERT_TRUE(copy.update([&](LibraryMetadataCache& cache) {
    cache.entries.erase(key);
    return true;
  }));
  ASSERT_TRUE(fs::exists(changes));
  auto loaded = loadLibraryMetadataCacheChecked();
  ASSERT_TRUE(loaded);
  EXPECT_FALSE(loaded->cache.entries.contains(key));
  loaded->cache.entries.erase(gone);
  ASSERT_TRUE(writeLibraryMetadataCacheChecked(loaded->cache, loaded->state));
  EXPECT_FALSE(fs::exists(changes));
  expected.entries.erase(key);
  EXPECT_EQ(testing::libraryCacheOnDisk().entries, expected.entries);
}

// A listing's change of its folder reads and decodes only that folder's
// part of the cache, and appends what changed: another folder's entry that
// no longer decodes stays as it is and breaks nothing.
TEST(LibraryMetadataCacheStore, AFolderSChangeDecodesNoOtherFolder) {
  testing::ScopedTestEnv env;
  const fs::path file = libraryMetadataCachePath().value();
  ASSERT_TRUE(testing::writeLibraryCacheFile(manyEntries(1000)));
  std::string text = testing::readFile(file);
  const std::string size = "\"sizeBytes\": 1500,";  // Folder 005
  const std::size_t at = text.find(size);
  ASSERT_NE(at, std::string::npos);
  text.replace(at, size.size(), "\"sizeBytes\": \"xy\",");
  testing::writeFile(file, text);
  ASSERT_FALSE(decodeLibraryMetadataCache(text));

  const std::string key = "/lib/Folder 002/Clip 00250.mp4";
  LibraryMetadataCacheStore listing;
  ASSERT_TRUE(listing.updateWithin({"/lib/Folder 002"}, [&](LibraryMetadataCache& cache) {
    EXPECT_EQ(cache.entries.size(), 100u);
    cache.entries.at(key).probe.Title = "Neu";
    cache.entries.erase("/lib/Folder 002/Clip 00251.mp4");
    cache.entries["/lib/Folder 002/Clip neu.mp4"].sizeBytes = 3;
    return true;
  }));
  EXPECT_EQ(listing.writes().whole, 0);
  EXPECT_LT(listing.writes().bytes, 1500);
  EXPECT_EQ(testing::readFile(file), text);
  // Its own next read of the folder holds what it wrote.
  listing.readWithin({"/lib/Folder 002"}, [&](const LibraryMetadataCache& cache) {
    EXPECT_EQ(cache.entries.size(), 100u);
    EXPECT_EQ(cache.entries.at(key).probe.Title, "Neu");
  });
  // Once it let go of what it decoded (as after the start page's summary),
  // it reads the folder's part again: what it wrote is there, and its next
  // change is appended too.
  listing.release();
  ASSERT_TRUE(listing.updateWithin({"/lib/Folder 002"}, [&](LibraryMetadataCache& cache) {
    EXPECT_EQ(cache.entries.size(), 100u);
    EXPECT_EQ(cache.entries.at(key).probe.Title, "Neu");
    cache.entries.at(key).sizeBytes = 9;
    return true;
  }));
  EXPECT_EQ(listing.writes().whole, 0);
  EXPECT_EQ(testing::readFile(file), text);
  LibraryMetadataCacheStore other;
  other.readWithin({"/lib/Folder 002"}, [&](const LibraryMetadataCache& cache) {
    EXPECT_EQ(cache.entries.size(), 100u);
    EXPECT_EQ(cache.entries.at(key).probe.Title, "Neu");
    EXPECT_EQ(cache.entries.at(key).sizeBytes, 9);
    EXPECT_FALSE(cache.entries.contains("/lib/Folder 002/Clip 00251.mp4"));
    EXPECT_EQ(cache.entries.at("/lib/Folder 002/Clip neu.mp4").sizeBytes, 3);
  });
}

// What a crash or an earlier version leaves: a line cut off in its write
// ends what is read (and goes with the next append); a line whose bytes are
// not what was written too; a changes file beside a cache file written whole
// since (by an earlier version, which knows no changes file) is not read.
TEST(LibraryMetadataCacheStore, ChangesACrashOrAnEarlierVersionLeftAreNotTaken) {
  testing::ScopedTestEnv env;
  const fs::path file = libraryMetadataCachePath().value();
  const fs::path changes = libraryMetadataCacheChangesPath(file);
  ASSERT_TRUE(testing::writeLibraryCacheFile(manyEntries(300)));
  auto title = [](const std::string& key) {
    const auto entries = testing::libraryCacheOnDisk().entries;
    auto found = entries.find(key);
    return found == entries.end() ? std::string("(none)") : found->second.probe.Title;
  };
  auto retitle = [](const std::string& key, const std::string& text) {
    LibraryMetadataCacheStore copy;
    return copy.update([&](LibraryMetadataCache& cache) {
      cache.entries[key].probe.Title = text;
      return true;
    });
  };
  const std::string a = "/lib/Folder 001/Clip 00100.mp4";
  const std::string b = "/lib/Folder 002/Clip 00200.mp4";
  ASSERT_TRUE(retitle(a, "eins"));
  const std::string whole = testing::readFile(changes);

  struct Case {
    const char* what;
    std::string tail;
  };
  std::string line;
  libraryMetadataCacheEntry entry;
  entry.probe.Title = "zwei";
  appendLibraryCacheChangeLine(line, b, &entry);
  std::string mixed = line;
  mixed[mixed.find("zwei")] = 'Z';
  const std::vector<Case> cases{
      {"cut off before its line ends", line.substr(0, line.size() - 5)},
      {"whole in length but other bytes", mixed},
      {"cut off in its check sum", line.substr(0, 7)},
  };
  for (const Case& c : cases) {
    testing::writeFile(changes, whole + c.tail);
    EXPECT_EQ(title(a), "eins") << c.what;
    EXPECT_EQ(title(b), "Clip 00200") << c.what;
    // The next append cuts the tail away first, so its line is read.
    ASSERT_TRUE(retitle(b, "drei"));
    EXPECT_EQ(testing::readFile(changes).find(c.tail), std::string::npos) << c.what;
    EXPECT_EQ(title(b), "drei") << c.what;
    EXPECT_EQ(title(a), "eins") << c.what;
    testing::writeFile(changes, whole);
  }

  // An earlier version writes the cache whole, beside the changes file.
  LibraryMetadataCache earlier = manyEntries(300);
  earlier.entries.at(b).probe.Title = "früher";
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  testing::writeFile(file, encodeLibraryMetadataCache(earlier));
  EXPECT_EQ(title(a), "Clip 00100");
  EXPECT_EQ(title(b), "früher");
  // The next change starts a changes file of its own.
  ASSERT_TRUE(retitle(a, "vier"));
  EXPECT_EQ(title(a), "vier");
  EXPECT_EQ(title(b), "früher");
  EXPECT_TRUE(testing::readFile(changes).starts_with(libraryCacheChangesHeader([&] {
    struct stat st{};
    EXPECT_EQ(::stat(file.c_str(), &st), 0);
    return st;
  }())));
}

}  // namespace
}  // namespace kavrin
