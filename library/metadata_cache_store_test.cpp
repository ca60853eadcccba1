#include "library/metadata_cache_store.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "testing/library_cache_files.h"
#include "testing/test_env.h"

namespace kavrin {
namespace {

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

}  // namespace
}  // namespace kavrin
