/*
 * Runs deletions of single media files and whole playlists against real folders: a test writes a
 * small library under a scratch root, calls the deletion with the App's library lock, then
 * compares what stayed in the library with what reached the trash. The base fixture supplies the
 * library, the home trash path and the App, and the playlist fixture adds a nested folder on top.
 * Two tests hand in their own rename primitive to swap a file in the middle of a move. Refusal
 * tests check the German message as well as the files left behind.
 */
#include "library/library_delete.h"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <set>
#include <unistd.h>

#include <gtest/gtest.h>

#include "library/download_targets.h"
#include "core/app.h"
#include "testing/bridge_table.h"
#include "testing/scratch_volume.h"
#include "testing/test_env.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::writeFile;

using testing::namesIn;

// Members are initialised in this order: the paths are built from env's root. app comes last, so
// it is destroyed first, while the test environment still stands.
class LibraryDeleteTest : public ::testing::Test {
 protected:
  testing::ScopedTestEnv env;
  // Canonical, because the deletion refuses paths that run through a linked folder; a scratch root
  // reached over a link would make ordinary deletions fail.
  fs::path root = fs::canonical(env.root());
  fs::path lib = root / "Lib";
  fs::path trashFiles = root / "data" / "Trash" / "files";
  std::unique_ptr<App> app;

  void SetUp() override {
    fs::create_directories(lib);
    app = std::make_unique<App>(AppTestSeams{});
  }
  // Looks at the home trash only. Files deleted on another volume land in that volume's own trash
  // and do not show up here.
  std::set<std::string> trashed() { return namesIn(trashFiles); }
};

// The file already in the trash keeps its plain name, and the newcomer gets the number in front of
// its extension.
TEST_F(LibraryDeleteTest, SameNameTwiceGetsANumberedNameInTheTrash) {
  writeFile(lib / "Song.mp3", "first");
  ASSERT_TRUE(DeleteLibraryFile(app->libraryLock(), (lib / "Song.mp3").string()));
  writeFile(lib / "Song.mp3", "second");
  ASSERT_TRUE(DeleteLibraryFile(app->libraryLock(), (lib / "Song.mp3").string()));
  EXPECT_EQ(trashed(), (std::set<std::string>{"Song.mp3", "Song (1).mp3"}));
  // The content tells which of the two took the numbered name, so an overwritten or renamed first
  // file would be noticed.
  EXPECT_EQ(readFile(trashFiles / "Song (1).mp3"), "second");
  EXPECT_FALSE(fs::exists(lib / "Song.mp3"));
}

// A library on a second disk deletes into that disk's trash, thumbnails
// included; a rename into the home trash could only fail there.
TEST_F(LibraryDeleteTest, ALibraryOnAnotherFileSystemDeletesIntoItsVolumeTrash) {
  // A separate file system is needed here, since rename cannot cross from one to another and fails
  // with EXDEV.
  testing::Ext4Volume usb(root / "usb");
  KAVRIN_SKIP_IF_UNAVAILABLE(usb);
  const fs::path volumeLib = usb.path() / "Lib";
  writeFile(volumeLib / "Song.mp3", "song");
  writeFile(volumeLib / "_thumbs" / "Song.jpg", "thumb");
  writeFile(volumeLib / "Album" / "a.mp3", "a");
  ASSERT_TRUE(DeleteLibraryFile(app->libraryLock(), (volumeLib / "Song.mp3").string()));
  auto playlist = DeleteLibraryPlaylist(app->libraryLock(), {(volumeLib / "Album" / "a.mp3").string()},
                                        (volumeLib / "Album").string(), volumeLib.string());
  ASSERT_TRUE(playlist) << playlist.error().message();
  // The freedesktop trash folder at the top of a volume carries the user id: for uid 1000 it is
  // ".Trash-1000".
  const fs::path volumeTrash = usb.path() / (".Trash-" + std::to_string(::geteuid()));
  EXPECT_EQ(namesIn(volumeTrash / "files"), (std::set<std::string>{"Song.mp3", "Song.jpg", "a.mp3"}));
  // In a volume's trash, Path is relative to the top of that volume, so usb/Lib/Album/a.mp3 is
  // recorded as Lib/Album/a.mp3. The newlines on both sides make the search match a whole line.
  EXPECT_NE(readFile(volumeTrash / "info" / "a.mp3.trashinfo").find("\nPath=Lib/Album/a.mp3\n"), std::string::npos);
  // Album went with its only file, while the library's own _thumbs folder stays even though its
  // one picture has moved.
  EXPECT_EQ(namesIn(volumeLib), (std::set<std::string>{"_thumbs"}));
  EXPECT_TRUE(trashed().empty());
}

// A full drive: the delete says so and what to do, in words of its own;
// the system's text ("write …/.Trash-0/info/…: No space left on device")
// comes along for the details only, and the file stays where it is.
TEST_F(LibraryDeleteTest, AFullDriveIsNamedAndItsSystemTextGoesToTheDetails) {
  testing::Ext4Volume usb(root / "full");
  KAVRIN_SKIP_IF_UNAVAILABLE(usb);
  const fs::path volumeLib = usb.path() / "Lib";
  writeFile(volumeLib / "Song.mp3", "song");
  const BridgeTable& table = bridgeTable();
  ASSERT_TRUE(table.call(*app, "ListLibraryFiles", Json::array({volumeLib.string()})));
  {
    // Fills the drive to its last block: large pieces, then ever smaller.
    const int fd = ::open((usb.path() / "filler.bin").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const std::string block(64 * 1024, 'x');
    // A short or failed write ends the inner loop and moves on to the next size: once 65536 bytes
    // no longer fit, 4096 are tried, then single bytes, until not even one can be written.
    for (std::size_t piece : {block.size(), std::size_t{4096}, std::size_t{1}}) {
      while (::write(fd, block.data(), piece) == static_cast<ssize_t>(piece)) {
      }
    }
    (void)::fsync(fd);
    ::close(fd);
  }
  // The bridge hands over the message and the details separately, so the test can require the
  // exact message and look for the trash path in the details alone.
  auto refused = table.call(*app, "DeleteLibraryFile", Json::array({(volumeLib / "Song.mp3").string()}));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "Das Laufwerk ist voll; die Datei bleibt, wo sie ist. Gib Speicherplatz frei und versuche es dann erneut.");
  EXPECT_NE(refused.errorDetails().find(".Trash-"), std::string::npos) << refused.errorDetails();
  EXPECT_EQ(readFile(volumeLib / "Song.mp3"), "song");
}

// The listing sends clean paths through real folders only: a ".." or a
// linked folder inside the library would reach media outside it.
TEST_F(LibraryDeleteTest, PathsLeavingTheLibraryThroughDotDotOrALinkedFolderAreRefused) {
  writeFile(root / "outside" / "Private.mp4", "private");
  fs::create_directory_symlink(root / "outside", lib / "linked");
  const std::string text =
      "Der Pfad ist nicht eindeutig oder führt über eine symbolische Verknüpfung; es wurde nichts verändert.";
  // Three spellings of the same outside file: over "..", over the linked folder, and over the link
  // again with a doubled slash and a "." mixed in. The last is joined as text because fs::path's
  // operator/ would treat a part with a leading slash as a new absolute path.
  for (const std::string& path : {(lib / ".." / "outside" / "Private.mp4").string(),
                                  (lib / "linked" / "Private.mp4").string(), lib.string() + "//linked/./Private.mp4"}) {
    auto result = DeleteLibraryFile(app->libraryLock(), path);
    ASSERT_FALSE(result) << path;
    EXPECT_EQ(result.error().message(), text) << path;
    // Here the linked folder is also the playlist folder. Only the refusal counts, as the playlist
    // deletion may word it differently.
    auto playlist = DeleteLibraryPlaylist(app->libraryLock(), {path}, (lib / "linked").string(), lib.string());
    ASSERT_FALSE(playlist) << path;
  }
  EXPECT_EQ(readFile(root / "outside" / "Private.mp4"), "private");
  EXPECT_TRUE(trashed().empty());
}

// A listed media file that is a link goes to the trash as itself; the file
// it points to stays.
TEST_F(LibraryDeleteTest, AMediaFileThatIsALinkMovesItselfToTheTrash) {
  writeFile(root / "outside" / "Real.mp4", "real");
  fs::create_symlink(root / "outside" / "Real.mp4", lib / "Clip.mp4");
  auto done = DeleteLibraryFile(app->libraryLock(), (lib / "Clip.mp4").string());
  ASSERT_TRUE(done) << done.error().message();
  EXPECT_TRUE(fs::is_symlink(trashFiles / "Clip.mp4"));
  // symlink_status looks at the link itself; plain exists would follow it and miss a leftover link
  // whose target is gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(lib / "Clip.mp4")));
  EXPECT_EQ(readFile(root / "outside" / "Real.mp4"), "real");
}

// A folder a running download writes into stays: the download would lose
// its transfer when the emptied folder goes.
TEST_F(LibraryDeleteTest, APlaylistARunningDownloadWritesIntoIsRefused) {
  writeFile(lib / "Mix" / "a.mp3", "a");
  // The reserved target is a subfolder of Mix that was never created on disk, so the refusal has
  // to cover targets below the playlist folder and cannot depend on finding them there.
  auto release = reserveActiveDownloadTarget(&app->libraryLock(), (lib / "Mix" / "CD2").string());
  auto refused = DeleteLibraryPlaylist(app->libraryLock(), {(lib / "Mix" / "a.mp3").string()}, (lib / "Mix").string(),
                                       lib.string());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "Die Playlist kann während eines laufenden Downloads in diesem Ordner nicht gelöscht werden.");
  EXPECT_EQ(readFile(lib / "Mix" / "a.mp3"), "a");
  EXPECT_TRUE(trashed().empty());
  // The same call succeeds once the reservation is released, which shows that the reservation
  // alone caused the refusal.
  release();
  auto done = DeleteLibraryPlaylist(app->libraryLock(), {(lib / "Mix" / "a.mp3").string()}, (lib / "Mix").string(),
                                    lib.string());
  ASSERT_TRUE(done) << done.error().message();
  EXPECT_FALSE(fs::exists(lib / "Mix"));
}

TEST_F(LibraryDeleteTest, RefusesWhatIsNoRegularMediaFileAndMovesNothing) {
  fs::create_directories(lib / "Album");
  writeFile(lib / "notes.txt", "keep me");
  writeFile(lib / "settings.json", "{}");
  // The name has a media extension but leads to a device, so the extension alone must not be
  // enough to pass.
  fs::create_symlink("/dev/null", lib / "null.mp3");
  // Album has no media extension either, yet it must get the folder message: the more specific
  // reason wins over the general one. A lone space counts as no path at all.
  const std::pair<std::string, std::string> cases[] = {
      {(lib / "Album").string(), "Es wurde eine Datei erwartet, aber ein Ordner übergeben."},
      {(lib / "gone.mp3").string(),
       "Die Datei ist nicht mehr vorhanden. Prüfe, ob ihr Laufwerk angeschlossen ist, und aktualisiere die "
       "Bibliothek."},
      {(lib / "notes.txt").string(), "Nur reguläre Mediendateien können gelöscht werden."},
      {(lib / "settings.json").string(), "Nur reguläre Mediendateien können gelöscht werden."},
      {(lib / "null.mp3").string(), "Nur reguläre Mediendateien können gelöscht werden."},
      {" ", "Kein gültiger Dateipfad übergeben."},
  };
  for (const auto& [path, text] : cases) {
    auto result = DeleteLibraryFile(app->libraryLock(), path);
    ASSERT_FALSE(result) << path;
    EXPECT_EQ(result.error().message(), text) << path;
  }
  EXPECT_EQ(readFile(lib / "notes.txt"), "keep me");
  EXPECT_TRUE(fs::is_directory(lib / "Album"));
  EXPECT_TRUE(trashed().empty());
}

// The identity check has to run before each attempt, not just once at the start. The first attempt
// fails with EEXIST after the swap, and the check before the next one must notice that the name
// now belongs to another file.
TEST_F(LibraryDeleteTest, AFileSwappedDuringTheMoveIsRefused) {
  writeFile(lib / "Song.mp3", "original");
  writeFile(lib / "_thumbs" / "Song.jpg", "thumb");
  writeFile(root / "intruder", "swapped in");
  int calls = 0;
  // The first attempt finds its trash name taken; meanwhile the file is
  // replaced by another one under the same name.
  ExclusiveRenamePrimitive swapping = [&](const std::string& source, const std::string& target, unsigned flags) {
    // The primitive reports failure by returning an errno value. EEXIST without any move looks
    // like a taken trash name, which makes the deletion try again under another one.
    if (++calls == 1) {
      fs::rename(root / "intruder", lib / "Song.mp3");
      return EEXIST;
    }
    // Later calls really rename, so a deletion that missed the swap would put the intruder into
    // the trash and fail the checks below.
    return systemExclusiveRename(source, target, flags);
  };
  auto result = deleteLibraryFile(app->libraryLock(), (lib / "Song.mp3").string(), swapping);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().message().starts_with("Datei hat sich während des Löschens geändert: "))
      << result.error().message();
  EXPECT_EQ(readFile(lib / "Song.mp3"), "swapped in");
  // A refused media file keeps its thumbnail.
  EXPECT_TRUE(fs::exists(lib / "_thumbs" / "Song.jpg"));
  EXPECT_TRUE(trashed().empty());
}

// Thumbnails come in two forms: "Song.jpg" is named after the stem and shared by Song.mp3 and
// Song.m4a, while "Song.m4a.jpg" carries the full file name and belongs to that file alone.
TEST_F(LibraryDeleteTest, AThumbnailGoesWithTheLastMediaFileOfItsStem) {
  writeFile(lib / "Song.mp3", "a");
  writeFile(lib / "Song.m4a", "b");
  writeFile(lib / "Other.mp3", "c");
  for (const char* name : {"Song.jpg", "Song.png", "Song.webp", "Other.jpg", "Song.m4a.jpg", "Song.mp3.png"}) {
    writeFile(lib / "_thumbs" / name, "t");
  }

  // A file's own picture goes with it; the stem-only ones stay while
  // another file has the stem.
  ASSERT_TRUE(DeleteLibraryFile(app->libraryLock(), (lib / "Song.m4a").string()));
  EXPECT_EQ(namesIn(lib / "_thumbs"),
            (std::set<std::string>{"Song.jpg", "Song.png", "Song.webp", "Other.jpg", "Song.mp3.png"}));

  // Song.mp3 is now the last file with its stem, so the three shared pictures go along with its
  // own Song.mp3.png. Other.jpg belongs to another stem and stays.
  ASSERT_TRUE(DeleteLibraryFile(app->libraryLock(), (lib / "Song.mp3").string()));
  EXPECT_EQ(namesIn(lib / "_thumbs"), std::set<std::string>{"Other.jpg"});
  EXPECT_EQ(trashed(), (std::set<std::string>{"Song.m4a", "Song.mp3", "Song.jpg", "Song.png", "Song.webp",
                                              "Song.m4a.jpg", "Song.mp3.png"}));
}

// Adds a playlist folder with media on two levels, each level with its own _thumbs folder beside
// the files.
class PlaylistDeleteTest : public LibraryDeleteTest {
 protected:
  fs::path list = lib / "Mix";
  void SetUp() override {
    // GoogleTest calls only the overriding SetUp, so the base one must be called by hand; without
    // it there is no App.
    LibraryDeleteTest::SetUp();
    writeFile(list / "A.mp3", "a");
    writeFile(list / "CD1" / "B.mp4", "b");
    writeFile(list / "CD1" / "_thumbs" / "B.jpg", "tb");
    writeFile(list / "_thumbs" / "A.jpg", "ta");
    writeFile(list / "_thumbs" / "C.jpg", "tc");
    writeFile(list / "C.m4a", "c");  // not part of the deletion
  }
  // Passes the library folder as root and returns the result unchecked, so tests can expect a
  // refusal as well as a success.
  FileResult<> remove(const std::vector<std::string>& paths, const fs::path& folder) {
    return DeleteLibraryPlaylist(app->libraryLock(), paths, folder.string(), lib.string());
  }
};

// The deletion checks the whole list before the first move, so one bad entry leaves the valid ones
// untouched too.
TEST_F(PlaylistDeleteTest, RefusalsComeBeforeAnythingMoves) {
  writeFile(list / "notes.txt", "n");
  writeFile(lib / "Outside.mp3", "o");
  writeFile(list / "Deep" / "Inner" / "D.mp3", "d");
  const std::string a = (list / "A.mp3").string();
  struct Case {
    std::vector<std::string> paths;
    fs::path folder;
    std::string text;
  };
  // Three cases put the valid A.mp3 first: a deletion that checked and moved file by file would
  // already have trashed it on reaching the bad entry. Deep is refused because it lies two levels
  // below the library, and "Mix/./A.mp3" counts as a repeat of "Mix/A.mp3", so duplicates are
  // found despite different spelling.
  const Case cases[] = {
      {{(list / "Deep" / "Inner" / "D.mp3").string()},
       list / "Deep",
       "Der Playlist-Ordner muss direkt innerhalb des Bibliotheksordners liegen."},
      {{a, (list / "." / "A.mp3").string()}, list, "Eine Playlist-Datei wurde mehrfach übergeben."},
      {{a, (lib / "Outside.mp3").string()},
       list,
       "Mindestens eine Playlist-Datei liegt außerhalb des ausgewählten Playlist-Ordners."},
      {{a, (list / "notes.txt").string()}, list, "Die Playlist enthält einen nicht unterstützten Dateityp."},
      {{}, list, "Für diese Playlist wurden keine lokalen Dateien übergeben."},
  };
  for (const auto& c : cases) {
    auto result = remove(c.paths, c.folder);
    ASSERT_FALSE(result) << c.text;
    EXPECT_EQ(result.error().message(), c.text);
  }
  auto missing = remove({(list / "gone.mp3").string()}, list);
  ASSERT_FALSE(missing);
  // Only the start of this message is fixed, which is why the missing file is not in the table
  // above.
  EXPECT_TRUE(missing.error().message().starts_with("Playlist-Datei ist ungültig: ")) << missing.error().message();
  EXPECT_TRUE(fs::exists(list / "A.mp3"));
  EXPECT_TRUE(trashed().empty());
}

TEST_F(PlaylistDeleteTest, EmptiedFoldersGoAndASharedThumbnailStays) {
  // C.m4a stays, and a C.mp3 in the playlist shares its thumbnail.
  writeFile(list / "C.mp3", "c3");
  // A hidden file counts as content, so Kept must survive after E.mp3 has left it.
  writeFile(list / "Kept" / ".hidden", "h");
  writeFile(list / "Kept" / "E.mp3", "e");
  auto result = remove({(list / "A.mp3").string(), (list / "CD1" / "B.mp4").string(), (list / "C.mp3").string(),
                        (list / "Kept" / "E.mp3").string()},
                       list);
  ASSERT_TRUE(result) << result.error().message();
  // C.jpg is absent: C.mp3 goes, but C.m4a still uses the picture.
  EXPECT_EQ(trashed(), (std::set<std::string>{"A.mp3", "B.mp4", "C.mp3", "E.mp3", "A.jpg", "B.jpg"}));
  // CD1 still had its own _thumbs folder, which had to be emptied and removed before CD1 could go.
  EXPECT_FALSE(fs::exists(list / "CD1"));
  EXPECT_EQ(namesIn(list), (std::set<std::string>{"C.m4a", "_thumbs", "Kept"}));
  EXPECT_EQ(namesIn(list / "_thumbs"), std::set<std::string>{"C.jpg"});
  EXPECT_EQ(namesIn(list / "Kept"), std::set<std::string>{".hidden"});

  // Deleting the rest removes the playlist folder itself.
  fs::remove_all(list / "Kept");
  // C.m4a is now the last file of its stem, so C.jpg goes too. That empties _thumbs, and then Mix
  // itself.
  ASSERT_TRUE(remove({(list / "C.m4a").string()}, list));
  EXPECT_FALSE(fs::exists(list));
}

// Relies on A.mp3 being the first file to move, so that the swap in the first rename call hits the
// file in progress.
TEST_F(PlaylistDeleteTest, AMediaFileSwappedBeforeItsMoveStopsTheDeletion) {
  int calls = 0;
  writeFile(root / "intruder", "other");
  ExclusiveRenamePrimitive swapping = [&](const std::string& source, const std::string& target, unsigned flags) {
    if (++calls == 1) {
      fs::rename(root / "intruder", list / "A.mp3");
      return EEXIST;
    }
    return systemExclusiveRename(source, target, flags);
  };
  auto result =
      deleteLibraryPlaylist(app->libraryLock(), {(list / "A.mp3").string(), (list / "CD1" / "B.mp4").string()},
                            list.string(), lib.string(), swapping);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().message().starts_with("Playlist-Datei hat sich während des Löschens geändert: "))
      << result.error().message();
  EXPECT_EQ(readFile(list / "A.mp3"), "other");
  // B.mp4 is valid and unchanged, but the deletion stops at the first refused file and does not go
  // on to it.
  EXPECT_TRUE(fs::exists(list / "CD1" / "B.mp4"));
  EXPECT_TRUE(trashed().empty());
}

}  // namespace
}  // namespace kavrin
