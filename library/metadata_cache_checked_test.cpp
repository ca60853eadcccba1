/*
 * Runs the checked load and write against real files below the test environment's root and judges
 * them by file bytes, folder listings and error texts. Most tests load, alter the folder as
 * another writer or a crash would, then write with the state from that load. The German messages
 * are compared literally or by prefix, so rewording one in the implementation means changing it
 * here too.
 */
#include "library/metadata_cache_checked.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "testing/test_env.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::writeFile;

// The fixture does not create the cache folder: tests that place files themselves create it first,
// the others leave that to the checked write.
class CheckedCacheTest : public ::testing::Test {
 protected:
  testing::ScopedTestEnv env;
  // Members are initialised in declaration order, so env has to stay above folder, and folder
  // above file.
  fs::path folder = env.root() / "config" / "Tarnwick" / "KAVRIN";
  fs::path file = folder / "library_metadata_cache.json";

  // Different keys and sizes let a test tell from the entries or the bytes which write is on disk.
  static LibraryMetadataCache withEntry(const std::string& key, std::int64_t size) {
    LibraryMetadataCache cache;
    cache.entries[key].sizeBytes = size;
    cache.entries[key].modifiedAt = "2024-01-01T00:00:00Z";
    return cache;
  }

  // Sorted because directory iteration has no fixed order. The listing includes dot files, so a
  // leftover temporary shows up in the comparisons.
  std::vector<std::string> folderNames() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// The first load runs before the folder exists, so a missing folder counts as a missing cache and
// not as an error.
TEST_F(CheckedCacheTest, LoadRefusesWhatItCannotTrust) {
  auto missing = loadLibraryMetadataCacheChecked();
  ASSERT_TRUE(missing) << missing.error().message();
  EXPECT_FALSE(missing->state.exists);
  EXPECT_EQ(missing->state.path, file.string());
  EXPECT_TRUE(missing->cache.entries.empty());

  fs::create_directories(folder);
  // The wanted text is a prefix, since the message for damaged files goes on with the decoder's
  // own text. A version given as a string is a type mismatch and counts as damage, while version 7
  // and null entries parse well but fail the structure check.
  struct Case {
    const char* what;
    std::string content;
    std::string want;
  } cases[] = {
      {"empty", "", "Metadaten-Cache ist leer"},
      {"cut short", "{\"version\":5,\"entries\":{", "Metadaten-Cache ist beschädigt: "},
      {"wrong type", "{\"version\":\"5\",\"entries\":{}}", "Metadaten-Cache ist beschädigt: "},
      {"version 7", "{\"version\":7,\"entries\":{}}", "Metadaten-Cache hat eine nicht unterstützte Struktur"},
      {"entries null", "{\"version\":5,\"entries\":null}", "Metadaten-Cache hat eine nicht unterstützte Struktur"},
  };
  for (const auto& c : cases) {
    writeFile(file, c.content);
    auto got = loadLibraryMetadataCacheChecked();
    ASSERT_FALSE(got) << c.what;
    EXPECT_TRUE(got.error().message().starts_with(c.want)) << c.what << ": " << got.error().message();
  }

  fs::remove(file);
  // The link points to a cache that would decode, so the refusal can only come from the link
  // itself; lstat reports the link, not its target.
  writeFile(env.root() / "real.json", encodeLibraryMetadataCache(withEntry("/a.mp4", 1)));
  fs::create_symlink(env.root() / "real.json", file);
  auto linked = loadLibraryMetadataCacheChecked();
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error().message(), "Metadaten-Cache ist keine reguläre Datei");
  fs::remove(file);
  fs::create_directory(file);
  EXPECT_EQ(loadLibraryMetadataCacheChecked().error().message(), "Metadaten-Cache ist keine reguläre Datei");
}

TEST_F(CheckedCacheTest, WriteReplacesOnlyTheFileItRead) {
  // No file at the load: the write creates it.
  auto first = loadLibraryMetadataCacheChecked();
  ASSERT_TRUE(first);
  // The folder is still missing here, so this also covers its creation by the write.
  ASSERT_TRUE(writeLibraryMetadataCacheChecked(withEntry("/a.mp4", 1), first->state));
  EXPECT_EQ(folderNames(), std::vector<std::string>{"library_metadata_cache.json"});

  // A file read and then rewritten: exactly one file stays, the new one.
  auto second = loadLibraryMetadataCacheChecked();
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_TRUE(second->state.exists);
  EXPECT_EQ(second->cache.entries, withEntry("/a.mp4", 1).entries);
  auto written = writeLibraryMetadataCacheChecked(withEntry("/b.mp4", 2), second->state);
  ASSERT_TRUE(written) << written.error().message();
  EXPECT_EQ(folderNames(), std::vector<std::string>{"library_metadata_cache.json"});
  EXPECT_EQ(readFile(file), encodeLibraryMetadataCache(withEntry("/b.mp4", 2)));
  struct stat st{};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Replaced between load and write: refused, and only the temporary goes.
  auto third = loadLibraryMetadataCacheChecked();
  ASSERT_TRUE(third);
  const std::string other = encodeLibraryMetadataCache(withEntry("/other.mp4", 3));
  // Writing beside the cache and renaming over it gives the path another inode, as a second writer
  // would; the snapshot in third then no longer matches.
  writeFile(folder / "replacement", other);
  fs::rename(folder / "replacement", file);
  auto refused = writeLibraryMetadataCacheChecked(withEntry("/c.mp4", 4), third->state);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "Metadaten-Cache wurde seit dem Lesen verändert");
  // The rename used up "replacement", so a single name proves that the refused write left no
  // temporary.
  EXPECT_EQ(folderNames(), std::vector<std::string>{"library_metadata_cache.json"});
  EXPECT_EQ(readFile(file), other);

  // No file at the load, but one appears before the write: it is kept.
  fs::remove(file);
  auto empty = loadLibraryMetadataCacheChecked();
  ASSERT_TRUE(empty);
  // The state says that no file existed, so the write has to fail at the replacement instead of
  // overwriting this one.
  writeFile(file, other);
  auto taken = writeLibraryMetadataCacheChecked(withEntry("/d.mp4", 5), empty->state);
  ASSERT_FALSE(taken);
  EXPECT_TRUE(isAlreadyExists(taken.error())) << taken.error().message();
  EXPECT_EQ(readFile(file), other);
  EXPECT_EQ(folderNames(), std::vector<std::string>{"library_metadata_cache.json"});

  // A state from another path is refused.
  auto moved = loadLibraryMetadataCacheChecked();
  ASSERT_TRUE(moved);
  // Only the path is altered; the snapshot still fits the file, so the refusal comes from the path
  // comparison.
  moved->state.path = (folder / "elsewhere.json").string();
  EXPECT_EQ(writeLibraryMetadataCacheChecked(withEntry("/e.mp4", 6), moved->state).error().message(),
            "Pfad des Metadaten-Caches hat sich geändert");
}

// A write that died after moving the old file aside and before publishing
// the new one leaves the backup (and its synced temporary) but no cache
// file; the next load takes the backup back.
TEST_F(CheckedCacheTest, AnInterruptedWriteLeavesAUsableCache) {
  fs::create_directories(folder);
  const std::string old = encodeLibraryMetadataCache(withEntry("/old.mp4", 1));
  // Backup and temporary hold different entries, so the checks below show that the load takes the
  // backup and not the unpublished new bytes.
  writeFile(folder / ".kavrin-library-cache-backup-123", old);
  writeFile(folder / ".kavrin-library-cache-456", encodeLibraryMetadataCache(withEntry("/new.mp4", 2)));
  auto loaded = loadLibraryMetadataCacheChecked();
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_TRUE(loaded->state.exists);
  EXPECT_EQ(loaded->cache.entries, withEntry("/old.mp4", 1).entries);
  EXPECT_EQ(readFile(file), old);
  // The backup is moved into place, not copied, so its name is gone after the load.
  EXPECT_FALSE(fs::exists(folder / ".kavrin-library-cache-backup-123"));
  // And the checked write goes on from there; the temporary the crash left
  // goes with it.
  ASSERT_TRUE(writeLibraryMetadataCacheChecked(withEntry("/next.mp4", 3), loaded->state));
  EXPECT_EQ(readFile(file), encodeLibraryMetadataCache(withEntry("/next.mp4", 3)));
  for (const auto& name : folderNames()) EXPECT_FALSE(name.starts_with(".kavrin-library-cache-")) << name;
}

// A writer killed halfway leaves its temporary, unlocked (its lock died
// with it); the next write removes such temporaries, but not one that a
// live writer still holds, nor a backup or another file that merely begins
// the same way.
TEST_F(CheckedCacheTest, TemporariesOfAKilledWriterGoWithTheNextWrite) {
  // The temporary load result lives until the end of the full expression, so the reference to its
  // state stays valid during the write.
  ASSERT_TRUE(writeLibraryMetadataCacheChecked(withEntry("/a.mp4", 1), loadLibraryMetadataCacheChecked()->state));
  // The first two names end in a hex and a decimal number and are unlocked, so they should go.
  // "backup-7" and "notes" share the prefix but are not temporaries, and "4711" is one that gets
  // locked below.
  writeFile(folder / ".kavrin-library-cache-3f9a01c2d4e5b6a7", "half");
  writeFile(folder / ".kavrin-library-cache-2864193", "half, from an earlier version");
  writeFile(folder / ".kavrin-library-cache-backup-7", "kept");
  writeFile(folder / ".kavrin-library-cache-notes", "kept");
  writeFile(folder / ".kavrin-library-cache-4711", "held");
  const int live = ::open((folder / ".kavrin-library-cache-4711").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(live, 0);
  // A flock belongs to the open file description, so it conflicts with a lock tried through
  // another open of the file even within this process.
  ASSERT_EQ(::flock(live, LOCK_EX), 0);

  auto loaded = loadLibraryMetadataCacheChecked();
  ASSERT_TRUE(loaded) << loaded.error().message();
  ASSERT_TRUE(writeLibraryMetadataCacheChecked(withEntry("/b.mp4", 3), loaded->state));
  ::close(live);
  // The lock was held until the write had returned, which is why 4711 survives while the two
  // unlocked temporaries are gone.
  EXPECT_EQ(folderNames(), (std::vector<std::string>{".kavrin-library-cache-4711", ".kavrin-library-cache-backup-7",
                                                     ".kavrin-library-cache-notes", "library_metadata_cache.json"}));
  EXPECT_EQ(readFile(file), encodeLibraryMetadataCache(withEntry("/b.mp4", 3)));
}

TEST_F(CheckedCacheTest, HelpersLeaveNothingBehind) {
  fs::create_directories(folder);
  // The snapshot is taken of an existing folder, hence the create_directories before it.
  auto checked = snapshotLibraryRenameDirectory(folder.string());
  ASSERT_TRUE(checked) << checked.error().message();
  auto reserved = reserveUnusedLibraryRenamePath(*checked, ".kavrin-library-cache-backup-*");
  ASSERT_TRUE(reserved) << reserved.error().message();
  EXPECT_TRUE(fs::path(*reserved).filename().string().starts_with(".kavrin-library-cache-backup-"));
  EXPECT_EQ(fs::path(*reserved).parent_path(), folder);
  // The name was created to prove it free and then removed, so the caller receives a path at which
  // nothing exists.
  EXPECT_FALSE(fs::exists(*reserved));
  EXPECT_TRUE(fs::is_empty(folder));
}

}  // namespace
}  // namespace kavrin
