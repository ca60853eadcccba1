/*
 * Runs renames against real files in a temporary library and checks the answer, the names and
 * bytes left on disk, and the picture or cache entry that belongs to the file. A test writes media
 * and pictures, calls the preview or the rename with the lock of its own App, then looks at the
 * folders again, since an answer alone does not show what moved. Failures in the middle of a
 * rename come from a VolumeOps whose renameEntry is replaced: it returns an error, or swaps a file
 * before or after the real call. The cache test writes its cache file before the rename and reads
 * it back from disk.
 */
#include "library/file_rename.h"

#include <cerrno>
#include <set>

#include <gtest/gtest.h>

#include "library/metadata_cache.h"
#include "library/sidecar_thumbnails.h"
#include "library/container_rename.h"
#include "core/app.h"
#include "core/bridge.h"
#include "testing/library_cache_files.h"
#include "testing/scratch_volume.h"
#include "testing/test_env.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::writeFile;

using testing::namesIn;

class FileRenameTest : public ::testing::Test {
 protected:
  // Declared first because `lib` reads its root while being initialised, and because members are
  // destroyed in reverse order: the App is gone before the environment it ran in.
  testing::ScopedTestEnv env;
  // The plan works on canonical paths and the tests compare path strings, so a temporary root
  // reached through a link has to be resolved here or equal files would compare as different.
  fs::path lib = fs::canonical(env.root()) / "Lib";
  std::unique_ptr<App> app;

  void SetUp() override {
    fs::create_directories(lib);
    app = std::make_unique<App>(AppTestSeams{});
  }
  // The library root is fixed to `lib`, which is what makes a file beside that folder count as
  // outside the library.
  LibraryFileRenameRequest request(const fs::path& file, const std::string& name) {
    return {file.string(), lib.string(), name};
  }
};

TEST_F(FileRenameTest, KeepsTheStoredExtensionAndCleansTheName) {
  writeFile(lib / "Alt.MP4", "video");
  // The typed name loses its outer blanks, then an extension equal to the file's own but for
  // letter case; the stored one is put back: " Neu.mp4 " becomes "Neu" and then "Neu.MP4".
  // Trimming alone does not count as sanitizing.
  auto preview = PreviewLibraryFileRename(app->libraryLock(), request(lib / "Alt.MP4", " Neu.mp4 "));
  EXPECT_TRUE(preview.valid) << preview.message;
  EXPECT_TRUE(preview.changed);
  EXPECT_FALSE(preview.sanitized);
  EXPECT_EQ(preview.newName, "Neu.MP4");
  EXPECT_EQ(preview.targetPath, (lib / "Neu.MP4").string());
  // A preview must leave the disk as it was; the rename below starts from the same file.
  EXPECT_TRUE(fs::exists(lib / "Alt.MP4"));

  auto renamed = RenameLibraryFile(app->libraryLock(), request(lib / "Alt.MP4", "Neu.mp4"));
  ASSERT_TRUE(renamed) << renamed.error().message();
  EXPECT_TRUE(renamed->changed);
  EXPECT_EQ(renamed->oldPath, (lib / "Alt.MP4").string());
  EXPECT_EQ(renamed->newPath, (lib / "Neu.MP4").string());
  EXPECT_EQ(renamed->name, "Neu.MP4");
  EXPECT_EQ(renamed->baseName, "Neu");
  EXPECT_EQ(namesIn(lib), std::set<std::string>{"Neu.MP4"});
  EXPECT_EQ(readFile(lib / "Neu.MP4"), "video");
}

// Through the bridge a request whose texts are not texts is refused as a
// bad call, naming the field, and nothing is renamed.
TEST_F(FileRenameTest, ARequestOfTheWrongShapeIsRefusedAndTouchesNothing) {
  writeFile(lib / "Alt.mp4", "video");
  // One field in each request has the wrong JSON type: a number, a boolean and a list. The second
  // request also lacks "libraryRoot", yet the expected text names the field with the wrong type.
  const struct {
    const char* method;
    Json request;
    const char* error;
  } cases[] = {
      {"RenameLibraryFile", Json{{"path", 5}, {"libraryRoot", lib.string()}, {"newBaseName", "Neu"}},
       "Ungültige Umbenennung: \"path\" muss ein Text sein"},
      {"PreviewLibraryFileRename", Json{{"path", (lib / "Alt.mp4").string()}, {"newBaseName", true}},
       "Ungültige Umbenennung: \"newBaseName\" muss ein Text sein"},
      {"RenameLibraryContainer",
       Json{{"path", lib.string()}, {"libraryRoot", lib.string()}, {"newName", Json::array({"Neu"})}},
       "Ungültige Umbenennung: \"newName\" muss ein Text sein"},
  };
  for (const auto& c : cases) {
    // Starts as none, so the badArguments expected below can only have been set by the call
    // itself.
    BridgeFailure failure = BridgeFailure::none;
    auto answer = bridgeTable().call(*app, c.method, Json::array({c.request}), &failure);
    ASSERT_FALSE(answer) << c.method;
    EXPECT_EQ(answer.error(), c.error);
    EXPECT_EQ(failure, BridgeFailure::badArguments);
  }
  EXPECT_EQ(namesIn(lib), std::set<std::string>{"Alt.mp4"});
}

// A name over the file system's limit is refused in German before
// anything is touched, naming what keeps its name and what to do; a name
// that just fits is taken.
TEST_F(FileRenameTest, ANameOverTheFileSystemsLimitIsRefusedInGerman) {
  writeFile(lib / "Mix" / "Song.mp3", "one");
  // A picture with the bare stem; the last step of this test depends on which form its name takes
  // after the rename.
  writeFile(lib / "Mix" / "_thumbs" / "Song.jpg", "t");
  const std::string text =
      "Der Name ist für dieses Laufwerk zu lang (höchstens 255 Bytes); die Datei behält ihren Namen. Wähle einen "
      "kürzeren Namen.";
  // 230 letters and eleven "ä" make 252 bytes: with ".mp3" one too many.
  for (const std::string& name :
       {std::string(200, 'a') + std::string(30, 'b') + "äääääääääää", std::string(300, 'x')}) {
    auto preview = PreviewLibraryFileRename(app->libraryLock(), request(lib / "Mix" / "Song.mp3", name));
    EXPECT_FALSE(preview.valid);
    EXPECT_EQ(preview.message, text);
    auto renamed = RenameLibraryFile(app->libraryLock(), request(lib / "Mix" / "Song.mp3", name));
    ASSERT_FALSE(renamed);
    EXPECT_EQ(renamed.error().message(), text);
    // A folder name gets no extension, so the first name would still fit here; doubling it puts
    // both names over the limit.
    auto folder = RenameLibraryContainer(
        app->libraryLock(), LibraryContainerRenameRequest{(lib / "Mix").string(), lib.string(), name + name});
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().message(),
              "Der Name ist für dieses Laufwerk zu lang (höchstens 255 Bytes); der Ordner behält seinen Namen. Wähle "
              "einen kürzeren Namen.");
  }
  EXPECT_EQ(namesIn(lib / "Mix"), (std::set<std::string>{"Song.mp3", "_thumbs"}));
  // 251 bytes and ".mp3" make exactly 255, the longest name that is accepted.
  auto fits = RenameLibraryFile(app->libraryLock(), request(lib / "Mix" / "Song.mp3", std::string(251, 'y')));
  ASSERT_TRUE(fits) << fits.error().message();
  // A lone file's picture would normally take the full media name, but 251 + 4 + 4 is 259 bytes.
  // The stem form with ".jpg" makes 255, so the picture keeps that form instead of blocking the
  // rename.
  EXPECT_EQ(namesIn(lib / "Mix" / "_thumbs"), std::set<std::string>{std::string(251, 'y') + ".jpg"});
}

// On FAT and exFAT sticks (through FUSE) a name differs from another only
// beyond its letter case, and each spelling looked up gets an inode number
// of its own: a case-only rename still finds the file's own entry by the
// names the folder lists. A name FAT's driver cannot hold is refused before
// anything moves (the driver loses a file renamed to one); exFAT holds it.
TEST_F(FileRenameTest, ACaseOnlyRenameWorksOnFatAndExFatSticks) {
  testing::FatVolume fat(env.root() / "fat", "4M");
  testing::ExFatVolume exfat(env.root() / "exfat", "8M");
  // The volumes are held by reference and must outlive the table; both are locals declared before
  // it. The flag selects which outcome the umlaut rename has to show.
  struct Stick {
    const char* name;
    const testing::FuseImageVolume& volume;
    bool holdsUmlauts;
  } sticks[] = {{"FAT", fat, false}, {"exFAT", exfat, true}};
  for (const Stick& stick : sticks) {
    SCOPED_TRACE(stick.name);
    // A stick that cannot be mounted is passed over on its own so that the other one is still
    // tested. It counts as a failure where a needed install is missing although everything must be
    // installed.
    if (!stick.volume.skipReason().empty()) {
      // Like KAVRIN_SKIP_IF_UNAVAILABLE, for one stick of the table.
      if (stick.volume.missingInstall() && testing::everythingMustBeInstalled()) {
        ADD_FAILURE() << "missing on a machine that install-deps has set up: " << stick.volume.skipReason();
      } else {
        std::printf("skipped %s: %s\n", stick.name, stick.volume.skipReason().c_str());
      }
      continue;
    }
    const fs::path root = stick.volume.path();
    writeFile(root / "single.mp4", "video");
    writeFile(root / "_thumbs" / "single.mp4.jpg", "picture");
    // The fixture's request() would name `lib` as the library root; here the mounted stick is the
    // library.
    auto rename = [&](const fs::path& file, const std::string& name) {
      return RenameLibraryFile(app->libraryLock(), {file.string(), root.string(), name});
    };
    auto renamed = rename(root / "single.mp4", "Single");
    ASSERT_TRUE(renamed) << renamed.error().message();
    // The listing gives the spelling the folder really stores. Asking whether "Single.mp4" exists
    // would prove nothing, as the old spelling answers to it too.
    EXPECT_EQ(namesIn(root), (std::set<std::string>{"Single.mp4", "_thumbs"}));
    EXPECT_EQ(namesIn(root / "_thumbs"), std::set<std::string>{"Single.mp4.jpg"});
    EXPECT_EQ(readFile(root / "Single.mp4"), "video");
    EXPECT_EQ(renamed->thumbnailPath, (root / "_thumbs" / "Single.mp4.jpg").string());

    // Continues with the file from the case-only rename, so the name that must survive a refusal
    // is "Single.mp4".
    auto umlaut = rename(root / "Single.mp4", "Über");
    if (stick.holdsUmlauts) {
      ASSERT_TRUE(umlaut) << umlaut.error().message();
      EXPECT_EQ(namesIn(root), (std::set<std::string>{"Über.mp4", "_thumbs"}));
    } else {
      ASSERT_FALSE(umlaut);
      EXPECT_EQ(umlaut.error().message(),
                "Dieses Laufwerk kann den Namen „Über.mp4“ nicht speichern: Umlaute und andere Sonderzeichen sind "
                "hier nicht möglich; die Datei behält ihren Namen. Wähle einen Namen ohne Umlaute und "
                "Sonderzeichen.");
      EXPECT_EQ(namesIn(root), (std::set<std::string>{"Single.mp4", "_thumbs"}));
      // The name alone is not enough: the content shows that the refusal came before the driver
      // could lose the file.
      EXPECT_EQ(readFile(root / "Single.mp4"), "video");
    }
  }
}

TEST_F(FileRenameTest, RefusalsAnswerInThePreviewAndFailTheRename) {
  writeFile(lib / "Song.mp3", "one");
  writeFile(lib / "Taken.mp3", "two");
  writeFile(lib / "notes.txt", "n");
  writeFile(fs::path(env.root()) / "Outside.mp3", "o");
  // A picture left behind by a file of the new name: this file's picture
  // cannot go along, and the answer names it.
  writeFile(lib / "Clip.mp4", "clip");
  // Clip.mp4 is the one media file with this stem, so its picture would become "Film.mp4.jpg", the
  // very name taken on the next line.
  writeFile(lib / "_thumbs" / "Clip.jpg", "clip picture");
  writeFile(lib / "_thumbs" / "Film.mp4.jpg", "left behind");
  struct Case {
    fs::path file;
    std::string name;
    std::string text;
  };
  // ".mp3" is refused like blanks because nothing is left once the file's own extension is taken
  // off. The last file has a media extension, so its place is the reason for the refusal.
  const Case cases[] = {
      {lib / "Song.mp3", "Taken", "Dieser Dateiname ist bereits vorhanden."},
      {lib / "Clip.mp4", "Film",
       "Das Vorschaubild „Clip.jpg“ kann nicht mitgenommen werden: „Film.mp4.jpg“ ist schon vergeben; die Datei "
       "behält ihren Namen. Wähle einen anderen Namen."},
      {lib / "Song.mp3", "   ", "Bitte gib einen Dateinamen ein."},
      {lib / "Song.mp3", ".mp3", "Bitte gib einen Dateinamen ein."},
      {lib / "notes.txt", "x", "Dieser Dateityp kann in der Bibliothek nicht umbenannt werden."},
      {fs::path(env.root()) / "Outside.mp3", "x", "Die Datei liegt außerhalb des Bibliotheksordners."},
  };
  // Preview and rename get the same request and must give the same text, so what the user reads
  // beforehand is what the rename would answer.
  for (const auto& c : cases) {
    auto preview = PreviewLibraryFileRename(app->libraryLock(), request(c.file, c.name));
    EXPECT_FALSE(preview.valid) << c.text;
    EXPECT_EQ(preview.message, c.text);
    auto renamed = RenameLibraryFile(app->libraryLock(), request(c.file, c.name));
    ASSERT_FALSE(renamed) << c.text;
    EXPECT_EQ(renamed.error().message(), c.text);
  }
  // These files outlast all the refusals above, so a single check at the end covers every case of
  // the table.
  EXPECT_EQ(readFile(lib / "Song.mp3"), "one");
  EXPECT_EQ(readFile(lib / "Taken.mp3"), "two");
  EXPECT_EQ(readFile(lib / "_thumbs" / "Clip.jpg"), "clip picture");
  EXPECT_EQ(readFile(lib / "_thumbs" / "Film.mp4.jpg"), "left behind");

  // Typing the current name is no error: the rename succeeds with `changed` false and equal paths,
  // and the preview explains it in its message.
  auto same = RenameLibraryFile(app->libraryLock(), request(lib / "Song.mp3", "Song"));
  ASSERT_TRUE(same);
  EXPECT_FALSE(same->changed);
  EXPECT_EQ(same->newPath, same->oldPath);
  EXPECT_EQ(PreviewLibraryFileRename(app->libraryLock(), request(lib / "Song.mp3", "Song")).message,
            "Der Dateiname bleibt unverändert.");
}

// A file gone meanwhile: the preview says so in words and what to do; the
// system's text (an operation and the path) is for the details alone.
TEST_F(FileRenameTest, APreviewWordsTheDrivesRefusalAndKeepsTheSystemTextForTheDetails) {
  auto preview = PreviewLibraryFileRename(app->libraryLock(), request(lib / "Weg.mp4", "Neu"));
  EXPECT_FALSE(preview.valid);
  EXPECT_EQ(preview.message,
            "Die Datei oder ihr Ordner wurde inzwischen verschoben, umbenannt oder gelöscht; die Datei behält ihren "
            "Namen. Aktualisiere die Bibliothek und versuche es dann erneut.");
  EXPECT_NE(preview.details.find((lib / "Weg.mp4").string()), std::string::npos) << preview.details;
  // An empty `details` is omitted from the JSON, hence the default; here the text has to arrive
  // unchanged.
  EXPECT_EQ(toJson(preview).value("details", ""), preview.details);
  // A refusal of the program's own has no details.
  writeFile(lib / "Song.mp3", "one");
  EXPECT_EQ(PreviewLibraryFileRename(app->libraryLock(), request(lib / "Song.mp3", "  ")).details, "");
}

// stem-only picture an older version wrote stays for the title's files.
// A lone file's stem-only picture becomes the renamed file's own; one beside
// the media keeps that form unless the new stem is another file's too. A
// picture shared with another file (the same file under two names) is
// copied, never taken away.
TEST_F(FileRenameTest, EachFileKeepsItsOwnPictureThroughARename) {
  writeFile(lib / "Song.mp3", "a");
  writeFile(lib / "Song.m4a", "b");
  writeFile(lib / "Solo.mp3", "c");
  // Song.mp3 has a picture under its full name as well, and that one wins. This file must still be
  // there after the rename.
  writeFile(lib / "_thumbs" / "Song.jpg", "older");
  writeFile(lib / "_thumbs" / "Song.mp3.jpg", "mp3");
  writeFile(lib / "_thumbs" / "Song.m4a.png", "m4a");
  writeFile(lib / "_thumbs" / "Solo.png", "solo");

  auto hit = RenameLibraryFile(app->libraryLock(), request(lib / "Song.mp3", "Hit"));
  ASSERT_TRUE(hit) << hit.error().message();
  EXPECT_EQ(hit->thumbnailPath, (lib / "_thumbs" / "Hit.mp3.jpg").string());
  EXPECT_EQ(readFile(lib / "_thumbs" / "Hit.mp3.jpg"), "mp3");
  // The other file with the stem "Song" keeps finding its own picture after Song.mp3 has left.
  EXPECT_EQ(findSidecarThumbnail((lib / "Song.m4a").string()), (lib / "_thumbs" / "Song.m4a.png").string());
  // No other media file has the stem "Solo", so the picture changes form: "Solo.png" becomes
  // "Alone.mp3.png".
  auto solo = RenameLibraryFile(app->libraryLock(), request(lib / "Solo.mp3", "Alone"));
  ASSERT_TRUE(solo) << solo.error().message();
  EXPECT_EQ(namesIn(lib / "_thumbs"),
            (std::set<std::string>{"Song.jpg", "Hit.mp3.jpg", "Song.m4a.png", "Alone.mp3.png"}));

  writeFile(lib / "Side" / "Clip.mp4", "v");
  writeFile(lib / "Side" / "Clip.jpg", "beside");
  writeFile(lib / "Side" / "Take.mkv", "other");
  // The picture lies beside the media here. The stem "Scene" is free, so "Clip.jpg" becomes
  // "Scene.jpg" without the media extension.
  auto side = RenameLibraryFile(app->libraryLock(), request(lib / "Side" / "Clip.mp4", "Scene"));
  ASSERT_TRUE(side) << side.error().message();
  EXPECT_EQ(side->thumbnailPath, (lib / "Side" / "Scene.jpg").string());
  // Take.mkv already has the stem "Take", so a plain "Take.jpg" would pass for its picture as
  // well; the full form "Take.mp4.jpg" keeps them apart.
  auto shared = RenameLibraryFile(app->libraryLock(), request(lib / "Side" / "Scene.mp4", "Take"));
  ASSERT_TRUE(shared) << shared.error().message();
  EXPECT_EQ(shared->thumbnailPath, (lib / "Side" / "Take.mp4.jpg").string());
  EXPECT_EQ(findSidecarThumbnail((lib / "Side" / "Take.mkv").string()), "");

  writeFile(lib / "Twin" / "A.mp3", "a");
  writeFile(lib / "Twin" / "_thumbs" / "A.mp3.jpg", "twin");
  // One inode under two names: the picture of A.mp3 is then also the one B.mp3 uses.
  fs::create_hard_link(lib / "Twin" / "_thumbs" / "A.mp3.jpg", lib / "Twin" / "_thumbs" / "B.mp3.jpg");
  writeFile(lib / "Twin" / "B.mp3", "b");
  auto twin = RenameLibraryFile(app->libraryLock(), request(lib / "Twin" / "A.mp3", "C"));
  ASSERT_TRUE(twin) << twin.error().message();
  // All three names remain: C.mp3 got a copy, and the old name was not removed because the file
  // behind it is still in use.
  EXPECT_EQ(namesIn(lib / "Twin" / "_thumbs"), (std::set<std::string>{"A.mp3.jpg", "B.mp3.jpg", "C.mp3.jpg"}));
}

TEST_F(FileRenameTest, AFailedMediaMoveUndoesTheThumbnailStep) {
  writeFile(lib / "Song.mp3", "a");
  writeFile(lib / "Other.mp3", "b");
  writeFile(lib / "Other.m4a", "c");
  writeFile(lib / "_thumbs" / "Song.jpg", "own");
  writeFile(lib / "_thumbs" / "Other.jpg", "shared");
  VolumeOps failingMedia;
  // Media entries fail with EIO while pictures, which end in ".jpg", really move. That puts the
  // failure after the picture step, so there is something to undo.
  failingMedia.renameEntry = [](int dirFd, const std::string& from, const std::string& to, unsigned flags) {
    if (from.ends_with(".mp3")) return EIO;
    return systemExclusiveRenameAt(dirFd, from, dirFd, to, flags);
  };
  // The two names take different paths: the picture of "Song" is moved and has to come back, the
  // one of "Other" is also Other.m4a's, so it is copied and the copy has to go.
  for (const char* name : {"Song", "Other"}) {
    auto renamed = renameLibraryFile(
        app->libraryLock(), {(lib / (std::string(name) + ".mp3")).string(), lib.string(), "Neu"}, failingMedia);
    ASSERT_FALSE(renamed) << name;
    EXPECT_TRUE(renamed.error().message().starts_with("Datei konnte nicht umbenannt werden: "))
        << renamed.error().message();
  }
  // Neither a "Neu.mp3.jpg" nor a missing original may be left from the two attempts.
  EXPECT_EQ(namesIn(lib / "_thumbs"), (std::set<std::string>{"Song.jpg", "Other.jpg"}));
  EXPECT_EQ(readFile(lib / "_thumbs" / "Song.jpg"), "own");
}

TEST_F(FileRenameTest, AFileSwappedDuringTheRenameIsRefusedAndNothingMoves) {
  writeFile(lib / "Song.mp3", "original");
  writeFile(lib / "_thumbs" / "Song.jpg", "thumb");
  writeFile(env.root() / "intruder", "swapped in");
  // While the thumbnail moves, another program puts a different file under
  // the media file's name.
  VolumeOps swapping;
  // Counts the calls so that the swap happens once, during the first move; later calls go straight
  // through.
  int calls = 0;
  swapping.renameEntry = [&](int dirFd, const std::string& from, const std::string& to, unsigned flags) {
    // rename() replaces the target, so "Song.mp3" now names another inode than the one the plan
    // took its snapshot of.
    if (++calls == 1) fs::rename(env.root() / "intruder", lib / "Song.mp3");
    return systemExclusiveRenameAt(dirFd, from, dirFd, to, flags);
  };
  auto renamed = renameLibraryFile(app->libraryLock(), {(lib / "Song.mp3").string(), lib.string(), "Hit"}, swapping);
  ASSERT_FALSE(renamed);
  EXPECT_EQ(renamed.error().message(),
            "Mediendatei hat sich während des Umbenennens geändert; die Datei behält ihren Namen. Aktualisiere die "
            "Bibliothek und versuche es dann erneut.");
  // The message is worded for the user; the technical cause has to be kept in the details.
  EXPECT_FALSE(renamed.error().details().empty());
  EXPECT_GE(calls, 1);
  EXPECT_EQ(namesIn(lib), (std::set<std::string>{"Song.mp3", "_thumbs"}));
  // The foreign file stays under the old name untouched, and the picture that had already moved is
  // back at its old name.
  EXPECT_EQ(readFile(lib / "Song.mp3"), "swapped in");
  EXPECT_EQ(namesIn(lib / "_thumbs"), std::set<std::string>{"Song.jpg"});
  EXPECT_EQ(readFile(lib / "_thumbs" / "Song.jpg"), "thumb");
}

// Another program puts a different file under the new name right after
// the media moved: the rename cannot tell whether its file still bears the
// new name, and says so with what to do rather than "could not be renamed";
// the path waits in the details.
TEST_F(FileRenameTest, AFileSwappedRightAfterItsMoveIsToldAsMaybeRenamed) {
  writeFile(lib / "Song.mp3", "original");
  writeFile(env.root() / "intruder", "swapped in");
  VolumeOps swapping;
  // Here the swap follows the real move: the call reports success, but "Hit.mp3" is another file
  // by the time the rename compares it with its snapshot.
  swapping.renameEntry = [&](int dirFd, const std::string& from, const std::string& to, unsigned flags) {
    const int err = systemExclusiveRenameAt(dirFd, from, dirFd, to, flags);
    if (err == 0 && to == "Hit.mp3") fs::rename(env.root() / "intruder", lib / "Hit.mp3");
    return err;
  };
  auto renamed = renameLibraryFile(app->libraryLock(), {(lib / "Song.mp3").string(), lib.string(), "Hit"}, swapping);
  ASSERT_FALSE(renamed);
  EXPECT_EQ(renamed.error().message(),
            "Zieldatei entspricht nach dem Umbenennen nicht der geprüften Quelldatei; die Datei trägt womöglich schon "
            "den neuen Namen. Prüfe den Ordner im Dateimanager und aktualisiere dann die Bibliothek.");
  EXPECT_TRUE(renamed.error().details().starts_with((lib / "Hit.mp3").string() + ": ")) << renamed.error().details();
  // No way back is attempted: renaming "Hit.mp3" to the old name would move the other program's
  // file.
  EXPECT_EQ(namesIn(lib), std::set<std::string>{"Hit.mp3"});
}

TEST_F(FileRenameTest, TheCacheEntryMovesToTheNewPath) {
  writeFile(lib / "Song.mp3", "a");
  writeFile(lib / "_thumbs" / "Song.jpg", "jpg");
  LibraryMetadataCache cache;
  libraryMetadataCacheEntry entry;
  entry.probeStatus = "success";
  entry.probe.DurationSeconds = 42;
  // The key must have the form the cache looks up, otherwise the rename finds no entry to carry
  // over.
  cache.entries[normalizeLibraryCachePath((lib / "Song.mp3").string())] = entry;
  ASSERT_TRUE(testing::writeLibraryCacheFile(cache));

  ASSERT_TRUE(RenameLibraryFile(app->libraryLock(), request(lib / "Song.mp3", "Hit")));
  LibraryMetadataCache after = testing::libraryCacheOnDisk();
  // Exactly one entry: the old key has to disappear, not stay beside the new one.
  ASSERT_EQ(after.entries.size(), 1u);
  const auto& [key, moved] = *after.entries.begin();
  EXPECT_EQ(key, (lib / "Hit.mp3").string());
  EXPECT_EQ(moved.probeStatus, "success");
  EXPECT_EQ(moved.probe.DurationSeconds, 42);
  // The probe data is carried over, while size and picture describe the file as it is now: one
  // byte for "a", and the picture under its new name. The seeded entry set neither.
  EXPECT_EQ(moved.sizeBytes, 1);
  EXPECT_EQ(moved.thumbnailPath, (lib / "_thumbs" / "Hit.mp3.jpg").string());
  EXPECT_EQ(moved.thumbnailSignature, fileCacheSignature((lib / "_thumbs" / "Hit.mp3.jpg").string()));
}

}  // namespace
}  // namespace kavrin
