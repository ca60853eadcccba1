// The library's renames on the disks a library lives on: an ext4 disk, FAT,
// exFAT and NTFS sticks through FUSE, and a drive mounted read-only.

#include <cstdio>
#include <set>

#include <gtest/gtest.h>

#include "library/container_rename.h"
#include "library/file_rename.h"
#include "library/library_delete.h"
#include "core/app.h"
#include "testing/scratch_volume.h"
#include "testing/test_env.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;
using testing::namesIn;
using testing::readFile;
using testing::writeFile;

// Like KAVRIN_SKIP_IF_UNAVAILABLE, for one volume of a table: false when it
// cannot be used here.
template <typename Volume>
bool usable(const Volume& volume, const char* name) {
  if (volume.skipReason().empty()) return true;
  if (volume.missingInstall() && testing::everythingMustBeInstalled()) {
    ADD_FAILURE() << "missing on a machine that install-deps has set up: " << volume.skipReason();
  } else {
    std::printf("skipped %s: %s\n", name, volume.skipReason().c_str());
  }
  return false;
}

class VolumeKindsTest : public ::testing::Test {
 protected:
  testing::ScopedTestEnv env;
  fs::path root = fs::canonical(env.root());
  std::unique_ptr<App> app = std::make_unique<App>(AppTestSeams{});

  FileResult<LibraryFileRenameResult> rename(const fs::path& lib, const fs::path& file, const std::string& name) {
    return RenameLibraryFile(app->libraryLock(), {file.string(), lib.string(), name});
  }
};

// A video's picture goes along with a rename whichever way it is named: by
// the stem alone, as earlier versions wrote pictures, or by the whole name.
// FAT, exFAT and NTFS find "b.MP4" for "b.mp4" or even tell the two apart
// by letter case only; neither makes "b.jpg" a picture no file owns.
TEST_F(VolumeKindsTest, APictureGoesAlongWhicheverWayItIsNamedOnEveryDisk) {
  testing::Ext4Volume ext4(root / "ext4");
  testing::FatVolume fat(root / "fat", "4M");
  testing::ExFatVolume exfat(root / "exfat", "8M");
  testing::NtfsVolume ntfs(root / "ntfs", "8M");
  const struct {
    const char* name;
    const fs::path& lib;
    bool usable;
  } disks[] = {
      {"ext4", ext4.path(), usable(ext4, "ext4")},
      {"FAT", fat.path(), usable(fat, "FAT")},
      {"exFAT", exfat.path(), usable(exfat, "exFAT")},
      {"NTFS", ntfs.path(), usable(ntfs, "NTFS")},
  };
  for (const auto& disk : disks) {
    if (!disk.usable) continue;
    SCOPED_TRACE(disk.name);
    const fs::path& lib = disk.lib;
    writeFile(lib / "b.mp4", "b");
    writeFile(lib / "_thumbs" / "b.jpg", "picture by stem");
    writeFile(lib / "c.mp4", "c");
    writeFile(lib / "_thumbs" / "c.mp4.jpg", "picture by name");

    auto byStem = rename(lib, lib / "b.mp4", "Neu");
    ASSERT_TRUE(byStem) << byStem.error().message();
    EXPECT_EQ(byStem->thumbnailPath, (lib / "_thumbs" / "Neu.mp4.jpg").string());
    auto byName = rename(lib, lib / "c.mp4", "Zwei");
    ASSERT_TRUE(byName) << byName.error().message();
    EXPECT_EQ(byName->thumbnailPath, (lib / "_thumbs" / "Zwei.mp4.jpg").string());

    EXPECT_EQ(namesIn(lib / "_thumbs"), (std::set<std::string>{"Neu.mp4.jpg", "Zwei.mp4.jpg"}));
    EXPECT_EQ(readFile(lib / "_thumbs" / "Neu.mp4.jpg"), "picture by stem");
    EXPECT_EQ(readFile(lib / "_thumbs" / "Zwei.mp4.jpg"), "picture by name");
    EXPECT_EQ(readFile(lib / "Neu.mp4"), "b");
  }
}

// A case-only folder rename on a FAT stick goes through a folder name of
// its own; FAT through FUSE cannot move a folder safely, and the refusal
// names the rename the user asked for, not that internal name.
TEST_F(VolumeKindsTest, ACaseOnlyFolderRenameOnAFatStickNamesNoInternalFolder) {
  testing::FatVolume fat(root / "fat", "4M");
  KAVRIN_SKIP_IF_UNAVAILABLE(fat);
  const fs::path lib = fat.path();
  writeFile(lib / "album" / "a.mp3", "a");
  auto renamed = RenameLibraryContainer(app->libraryLock(), {(lib / "album").string(), lib.string(), "Album"});
  ASSERT_FALSE(renamed);
  EXPECT_EQ(
      renamed.error().message(),
      "Playlist- oder Sammlungsordner konnte nicht umbenannt werden: rename " + (lib / "album").string() + " " +
          (lib / "Album").string() +
          ": sicheres Umbenennen von Ordnern wird von diesem Dateisystem nicht unterstützt; der Ordner bleibt, wo "
          "er ist");
  EXPECT_EQ(namesIn(lib), std::set<std::string>{"album"});
  EXPECT_EQ(readFile(lib / "album" / "a.mp3"), "a");
}

// On a drive mounted read-only every change says so, in the preview
// already, and without the system's own words; nothing moves.
TEST_F(VolumeKindsTest, AReadOnlyDriveIsNamedAsSuch) {
  testing::Ext4Volume disk(root / "disk");
  KAVRIN_SKIP_IF_UNAVAILABLE(disk);
  const fs::path lib = disk.path();
  writeFile(lib / "single.mp4", "video");
  writeFile(lib / "_thumbs" / "single.mp4.jpg", "picture");
  writeFile(lib / "Mix" / "a.mp3", "a");
  ASSERT_TRUE(disk.remount(true));

  const std::string file =
      "Das Laufwerk ist schreibgeschützt; die Datei behält ihren Namen."
      " Wähle ein beschreibbares Laufwerk oder hebe den Schreibschutz auf.";
  for (const char* name : {"Single", "Anders"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(PreviewLibraryFileRename(app->libraryLock(), {(lib / "single.mp4").string(), lib.string(), name}).message,
              file);
    auto renamed = rename(lib, lib / "single.mp4", name);
    ASSERT_FALSE(renamed);
    EXPECT_EQ(renamed.error().message(), file);
  }
  const std::string folder =
      "Das Laufwerk ist schreibgeschützt; der Ordner behält seinen Namen."
      " Wähle ein beschreibbares Laufwerk oder hebe den Schreibschutz auf.";
  EXPECT_EQ(PreviewLibraryContainerRename(app->libraryLock(), {(lib / "Mix").string(), lib.string(), "Neu"}).message,
            folder);
  auto folderRenamed = RenameLibraryContainer(app->libraryLock(), {(lib / "Mix").string(), lib.string(), "mix"});
  ASSERT_FALSE(folderRenamed);
  EXPECT_EQ(folderRenamed.error().message(), folder);
  auto deleted = DeleteLibraryFile(app->libraryLock(), (lib / "single.mp4").string());
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error().message(),
            "Das Laufwerk ist schreibgeschützt; die Datei bleibt, wo sie ist."
            " Wähle ein beschreibbares Laufwerk oder hebe den Schreibschutz auf.");

  EXPECT_EQ(namesIn(lib), (std::set<std::string>{"single.mp4", "_thumbs", "Mix"}));
  EXPECT_EQ(namesIn(lib / "_thumbs"), std::set<std::string>{"single.mp4.jpg"});
  ASSERT_TRUE(disk.remount(false));
}

}  // namespace
}  // namespace kavrin
