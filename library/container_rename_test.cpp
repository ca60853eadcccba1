/*
 * Runs folder renames against real files in a temporary library and checks the folder names, the
 * returned entries and the metadata cache on disk. Each test starts from the same "Mix" folder
 * with two media files and one picture, and adds the folders, reservation or cache it needs. The
 * cases cover refusals, a running download, the migration of cache entries, a linked configuration
 * folder and the way back after a failed cache write. Tests that need cached metadata write the
 * cache file before the rename and read it from disk afterwards.
 */
#include "library/container_rename.h"

#include <set>

#include <gtest/gtest.h>

#include "library/download_targets.h"
#include "core/app.h"
#include "testing/library_cache_files.h"
#include "testing/test_env.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::writeFile;

using testing::namesIn;

class ContainerRenameTest : public ::testing::Test {
 protected:
  // The declaration order matters: lib is computed from env and mix from lib, and members are
  // initialized from top to bottom. Destruction runs in reverse, so the app is gone before the
  // environment.
  testing::ScopedTestEnv env;
  // Canonical, because the tests compare whole path strings. If the temporary root were reached
  // through a link, keys built here could differ from resolved ones.
  fs::path lib = fs::canonical(env.root()) / "Lib";
  fs::path mix = lib / "Mix";
  std::unique_ptr<App> app;

  // Two media files at different depths plus a picture, which is not counted as media: a
  // successful rename of this folder reports two entries.
  void SetUp() override {
    writeFile(mix / "A.mp3", "a");
    writeFile(mix / "CD2" / "B.mp4", "b");
    writeFile(mix / "_thumbs" / "A.jpg", "t");
    app = std::make_unique<App>(AppTestSeams{});
  }
  LibraryContainerRenameRequest request(const fs::path& folder, const std::string& name) {
    return {folder.string(), lib.string(), name};
  }
};

TEST_F(ContainerRenameTest, RefusalsNameTheirCaseAndMoveNothing) {
  fs::create_directories(lib / "Taken");
  // Spelled with a capital T, unlike the fixture's "_thumbs", so the refusal has to recognise the
  // picture folder regardless of case.
  writeFile(lib / "_Thumbs" / "x.jpg", "t");
  writeFile(lib / "Pictures" / "x.jpg", "t");
  writeFile(mix / "Deep" / "C.mp3", "c");
  struct Case {
    fs::path folder;
    std::string name;
    std::string text;
  };
  const Case cases[] = {
      {mix, "Taken", "Eine Playlist oder Sammlung mit diesem Namen ist bereits vorhanden."},
      {mix, "  ", "Bitte gib einen Namen für die Playlist oder Sammlung ein."},
      {lib / "_Thumbs", "Bilder",
       "Der verwaltete Vorschaubildordner kann nicht als Playlist oder Sammlung umbenannt werden."},
      {mix / "Deep", "Flat", "Der Playlist- oder Sammlungsordner muss direkt innerhalb des Bibliotheksordners liegen."},
      {lib / "Pictures", "Fotos",
       "Der Ordner enthält keine unterstützten Mediendateien und ist keine verwaltete Playlist oder Sammlung. "
       "Aktualisiere die Bibliothek oder benenne den Ordner im Dateimanager um."},
  };
  // Preview and rename must agree on each case, so a refusal the user sees beforehand is the one
  // the rename itself gives.
  for (const auto& c : cases) {
    auto preview = PreviewLibraryContainerRename(app->libraryLock(), request(c.folder, c.name));
    EXPECT_FALSE(preview.valid) << c.text;
    EXPECT_EQ(preview.message, c.text);
    auto renamed = RenameLibraryContainer(app->libraryLock(), request(c.folder, c.name));
    ASSERT_FALSE(renamed) << c.text;
    EXPECT_EQ(renamed.error().message(), c.text);
  }
  // Created after the table, because it lies inside mix and the table's cases for mix are meant to
  // run on a folder without links.
  fs::create_symlink(lib / "Taken", mix / "link");
  auto linked = RenameLibraryContainer(app->libraryLock(), request(mix, "Neu"));
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error().message(),
            "Playlist oder Sammlung kann nicht sicher geprüft werden: Symbolische Verknüpfungen und Reparse-Points "
            "sind in einer verwalteten Playlist oder Sammlung nicht zulässig.");
  EXPECT_EQ(namesIn(lib), (std::set<std::string>{"Mix", "Taken", "_Thumbs", "Pictures"}));
}

TEST_F(ContainerRenameTest, ARunningDownloadIntoTheFolderBlocksTheRename) {
  // The reservation names the subfolder CD2, not mix itself: a download anywhere below the folder
  // has to block it.
  auto release = reserveActiveDownloadTarget(&app->libraryLock(), (mix / "CD2").string());
  auto preview = PreviewLibraryContainerRename(app->libraryLock(), request(mix, "Neu"));
  EXPECT_FALSE(preview.valid);
  EXPECT_EQ(
      preview.message,
      "Die Playlist oder Sammlung kann während eines laufenden Downloads in diesem Ordner nicht umbenannt werden.");
  // Still reserved at this point. Keeping the name moves nothing, so the running download does not
  // stand in the way.
  auto same = RenameLibraryContainer(app->libraryLock(), request(mix, "Mix"));
  // ASSERT rather than EXPECT, because reading a result that holds an error through the arrow is
  // undefined behaviour.
  ASSERT_TRUE(same);
  EXPECT_FALSE(same->changed);
  EXPECT_EQ(same->entries.size(), 2u);
  EXPECT_FALSE(RenameLibraryContainer(app->libraryLock(), request(mix, "Neu")));
  release();
  auto renamed = RenameLibraryContainer(app->libraryLock(), request(mix, "Neu"));
  ASSERT_TRUE(renamed) << renamed.error().message();
  EXPECT_EQ(namesIn(lib), std::set<std::string>{"Neu"});
}

TEST_F(ContainerRenameTest, CacheKeysAlbumAndThumbnailMoveWithTheFolder) {
  LibraryMetadataCache cache;
  libraryMetadataCacheEntry a;
  // Lower case on purpose: the album counts as the folder's name although the folder is "Mix", so
  // it has to follow the rename. "Other" below does not match and stays.
  a.probe.Album = "mix";
  a.thumbnailPath = (mix / "_thumbs" / "A.jpg").string();
  libraryMetadataCacheEntry b;
  b.probe.Album = "Other";
  // Lies outside the renamed folder, so this path must survive even though its entry's key moves.
  b.thumbnailPath = (lib / "elsewhere.jpg").string();
  libraryMetadataCacheEntry outside;
  cache.entries[(mix / "A.mp3").string()] = a;
  cache.entries[(mix / "CD2" / "B.mp4").string()] = b;
  // "Mixtape" begins with the same letters as "Mix" but is another folder. A migration that
  // compared bare string prefixes would wrongly move this key.
  cache.entries[(lib / "Mixtape" / "C.mp3").string()] = outside;
  ASSERT_TRUE(testing::writeLibraryCacheFile(cache));

  auto renamed = RenameLibraryContainer(app->libraryLock(), request(mix, "Party: Hits"));
  ASSERT_TRUE(renamed) << renamed.error().message();
  // Built from the returned name, since the name on disk may differ from the requested "Party:
  // Hits".
  const fs::path party = lib / renamed->name;
  EXPECT_TRUE(fs::exists(party / "CD2" / "B.mp4"));
  auto after = testing::libraryCacheOnDisk();
  // Still three: the two keys below the folder are replaced, not copied beside the old ones.
  EXPECT_EQ(after.entries.size(), 3u);
  ASSERT_TRUE(after.entries.contains((party / "A.mp3").string()));
  EXPECT_EQ(after.entries[(party / "A.mp3").string()].probe.Album, renamed->name);
  EXPECT_EQ(after.entries[(party / "A.mp3").string()].thumbnailPath, (party / "_thumbs" / "A.jpg").string());
  EXPECT_EQ(after.entries[(party / "CD2" / "B.mp4").string()].probe.Album, "Other");
  EXPECT_EQ(after.entries[(party / "CD2" / "B.mp4").string()].thumbnailPath, (lib / "elsewhere.jpg").string());
  EXPECT_TRUE(after.entries.contains((lib / "Mixtape" / "C.mp3").string()));
  ASSERT_EQ(renamed->entries.size(), 2u);
  EXPECT_EQ(renamed->entries[0].newPath, (party / "A.mp3").string());
  EXPECT_EQ(renamed->entries[0].album, renamed->name);
}

// A configuration folder reached through a link (a home on another disk)
// still takes the migrated cache.
TEST_F(ContainerRenameTest, ALinkedConfigurationFolderTakesTheMigratedCache) {
  const fs::path realConfig = fs::canonical(env.root()) / "real-config";
  fs::create_directories(realConfig);
  fs::create_directory_symlink(realConfig, fs::canonical(env.root()) / "linked-config");
  // Has to be set before the cache is written, so that the file is created through the link.
  env.set("XDG_CONFIG_HOME", (fs::canonical(env.root()) / "linked-config").string());
  LibraryMetadataCache cache;
  cache.entries[(mix / "A.mp3").string()].probe.Album = "Mix";
  ASSERT_TRUE(testing::writeLibraryCacheFile(cache));
  auto renamed = RenameLibraryContainer(app->libraryLock(), request(mix, "Neu"));
  ASSERT_TRUE(renamed) << renamed.error().message();
  EXPECT_EQ(namesIn(lib), std::set<std::string>{"Neu"});
  auto after = testing::libraryCacheOnDisk();
  ASSERT_TRUE(after.entries.contains((lib / "Neu" / "A.mp3").string()));
  EXPECT_EQ(after.entries[(lib / "Neu" / "A.mp3").string()].probe.Album, "Neu");
  // Shows that the cache landed in the folder behind the link.
  EXPECT_FALSE(namesIn(realConfig).empty());
}

TEST_F(ContainerRenameTest, AFailedCacheWriteMovesTheFolderBack) {
  LibraryMetadataCache cache;
  cache.entries[(mix / "A.mp3").string()] = {};
  ASSERT_TRUE(testing::writeLibraryCacheFile(cache));
  auto renamed = renameLibraryContainerWithCacheWriter(
      app->libraryLock(), {mix.string(), lib.string(), "Neu"},
      [](const LibraryMetadataCache&, const libraryMetadataCacheFileState&) -> FileResult<> {
        // Fails without touching the disk, standing for a full disk at the moment the migrated
        // cache is stored.
        return std::unexpected(plainFileError("Platte voll"));
      });
  ASSERT_FALSE(renamed);
  EXPECT_EQ(renamed.error().message(),
            "Metadaten konnten nicht migriert werden; der Ordner wurde sicher zurückgesetzt: Platte voll");
  EXPECT_EQ(namesIn(lib), std::set<std::string>{"Mix"});
  // The old key must remain, as it has to match the folder that is back under its old name.
  EXPECT_TRUE(testing::libraryCacheOnDisk().entries.contains((mix / "A.mp3").string()));
}

}  // namespace
}  // namespace kavrin
