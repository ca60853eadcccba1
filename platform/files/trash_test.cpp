#include "platform/files/trash.h"

#include <cerrno>
#include <chrono>
#include <functional>
#include <set>
#include <unistd.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/files/exclusive_rename.h"
#include "testing/scratch_volume.h"
#include "testing/test_env.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::writeFile;

using testing::namesIn;

// A move into the given trash folder, as the library makes into a located one.
FileResult<> moveIntoTrashDir(const std::string& path, const fs::path& trash,
                              const ExclusiveRenamePrimitive& rename = systemExclusiveRename) {
  return movePathIntoTrash(path, TrashLocation{trash}, rename);
}

ino_t inodeOf(const fs::path& p) {
  struct stat st{};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_ino;
}

class TrashTest : public ::testing::Test {
 protected:
  testing::ScopedTestEnv env;
  fs::path work = fs::canonical(env.root()) / "work";
  fs::path trash = fs::canonical(env.root()) / "data" / "Trash";

  void SetUp() override { fs::create_directories(work); }
};

TEST_F(TrashTest, SameNameTwiceGetsNumberedCopyWithMatchingRecords) {
  const fs::path song = work / "Song.mp3";
  writeFile(song, "first");
  ASSERT_TRUE(deletePathToTrash(song.string()));
  writeFile(song, "second");
  ASSERT_TRUE(deletePathToTrash(song.string()));

  EXPECT_EQ(namesIn(trash), (std::set<std::string>{"files", "info"}));
  EXPECT_EQ(namesIn(trash / "files"), (std::set<std::string>{"Song.mp3", "Song (1).mp3"}));
  EXPECT_EQ(namesIn(trash / "info"), (std::set<std::string>{"Song.mp3.trashinfo", "Song (1).mp3.trashinfo"}));
  EXPECT_EQ(readFile(trash / "files" / "Song.mp3"), "first");
  EXPECT_EQ(readFile(trash / "files" / "Song (1).mp3"), "second");
  for (const char* name : {"Song.mp3.trashinfo", "Song (1).mp3.trashinfo"}) {
    std::string info = readFile(trash / "info" / name);
    EXPECT_TRUE(info.starts_with("[Trash Info]\nPath=" + song.string() + "\nDeletionDate=")) << info;
  }
  EXPECT_TRUE(namesIn(work).empty());
}

TEST_F(TrashTest, RecordPathIsAbsoluteAndPercentEncoded) {
  const fs::path odd = work / "a b%ü.mp3";
  writeFile(odd, "x");
  ASSERT_TRUE(deletePathToTrash(odd.string()));
  std::string info = readFile(trash / "info" / "a b%ü.mp3.trashinfo");
  EXPECT_NE(info.find("Path=" + work.string() + "/a%20b%25%C3%BC.mp3\n"), std::string::npos) << info;
}

TEST_F(TrashTest, NeverOverwritesWhatIsAlreadyInTheTrash) {
  // An item without a record, and a record without an item, both keep
  // their names.
  writeFile(trash / "files" / "Song.mp3", "foreign item");
  writeFile(trash / "info" / "Song (1).mp3.trashinfo", "foreign record");
  writeFile(work / "Song.mp3", "ours");
  ASSERT_TRUE(deletePathToTrash((work / "Song.mp3").string()));
  EXPECT_EQ(readFile(trash / "files" / "Song.mp3"), "foreign item");
  EXPECT_EQ(readFile(trash / "info" / "Song (1).mp3.trashinfo"), "foreign record");
  EXPECT_EQ(readFile(trash / "files" / "Song (2).mp3"), "ours");
  EXPECT_TRUE(fs::exists(trash / "info" / "Song (2).mp3.trashinfo"));
  EXPECT_FALSE(fs::exists(trash / "info" / "Song.mp3.trashinfo"));
}

TEST_F(TrashTest, NameTakenDuringTheMoveIsSkippedAndItsRecordWithdrawn) {
  writeFile(work / "Song.mp3", "ours");
  int calls = 0;
  auto racing = [&](const std::string& from, const std::string& to, unsigned flags) {
    // Someone else puts an item under the first free name just before us.
    if (calls++ == 0) {
      writeFile(to, "theirs");
      return EEXIST;
    }
    return systemExclusiveRename(from, to, flags);
  };
  ASSERT_TRUE(moveIntoTrashDir((work / "Song.mp3").string(), trash, racing));
  EXPECT_EQ(readFile(trash / "files" / "Song.mp3"), "theirs");
  EXPECT_EQ(readFile(trash / "files" / "Song (1).mp3"), "ours");
  EXPECT_EQ(namesIn(trash / "info"), (std::set<std::string>{"Song (1).mp3.trashinfo"}));
}

TEST_F(TrashTest, MoveToAnotherFileSystemFailsAndChangesNothing) {
  writeFile(work / "Song.mp3", "ours");
  auto crossDevice = [](const std::string&, const std::string&, unsigned) { return EXDEV; };
  auto moved = moveIntoTrashDir((work / "Song.mp3").string(), trash, crossDevice);
  ASSERT_FALSE(moved);
  EXPECT_TRUE(isCrossDevice(moved.error())) << moved.error().message();
  EXPECT_EQ(moved.error().message(),
            "Die Datei liegt auf einem anderen Laufwerk als der Papierkorb; die Datei bleibt, wo sie ist. Lösche die "
            "Datei im Dateimanager endgültig oder verschiebe sie auf ein anderes Laufwerk.");
  EXPECT_EQ(moved.error().details().rfind("rename ", 0), 0u) << moved.error().details();
  EXPECT_EQ(readFile(work / "Song.mp3"), "ours");
  EXPECT_TRUE(namesIn(trash / "files").empty());
  EXPECT_TRUE(namesIn(trash / "info").empty());
}

// A rename that never works at all (this primitive refuses every rename):
// files still go by a hard link; a folder, which cannot be linked, stays
// where it is, and neither its record nor the claim of its name is left.
TEST_F(TrashTest, WithoutExclusiveRenameFilesAreLinkedAndFoldersRefused) {
  auto unsupported = [](const std::string&, const std::string&, unsigned) { return EINVAL; };
  writeFile(work / "Song.mp3", "ours");
  const ino_t inode = inodeOf(work / "Song.mp3");
  ASSERT_TRUE(moveIntoTrashDir((work / "Song.mp3").string(), trash, unsupported));
  EXPECT_EQ(inodeOf(trash / "files" / "Song.mp3"), inode);
  EXPECT_FALSE(fs::exists(work / "Song.mp3"));

  fs::create_directories(work / "Album");
  writeFile(work / "Album" / "a.mp3", "a");
  auto refused = moveIntoTrashDir((work / "Album").string(), trash, unsupported);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "Dieses Laufwerk erlaubt kein sicheres Verschieben in den Papierkorb; der Ordner bleibt, wo er ist. Lösche "
            "den Ordner im Dateimanager endgültig oder verschiebe ihn auf ein anderes Laufwerk.");
  EXPECT_EQ(readFile(work / "Album" / "a.mp3"), "a");
  EXPECT_EQ(namesIn(trash / "info"), (std::set<std::string>{"Song.mp3.trashinfo"}));
  EXPECT_EQ(namesIn(trash / "files"), (std::set<std::string>{"Song.mp3"}));
}

TEST_F(TrashTest, FolderMovesWhole) {
  writeFile(work / "Album" / "a.mp3", "a");
  ASSERT_TRUE(deletePathToTrash((work / "Album").string()));
  EXPECT_EQ(readFile(trash / "files" / "Album" / "a.mp3"), "a");
  writeFile(work / "Album" / "b.mp3", "b");
  ASSERT_TRUE(deletePathToTrash((work / "Album").string()));
  EXPECT_EQ(readFile(trash / "files" / "Album (1)" / "b.mp3"), "b");
}

// A name near the 255-byte limit leaves no room for ".trashinfo" or " (n)":
// the item is shortened in the trash on a character boundary, keeps its
// extension, and its record keeps the whole original path.
TEST_F(TrashTest, LongNamesAreShortenedInTheTrashOnly) {
  std::string stem;
  for (int i = 0; i < 125; ++i) stem += "ä";  // 250 bytes
  const std::string name = stem + ".mp3";     // 254 bytes
  for (const char* content : {"first", "second"}) {
    writeFile(work / name, content);
    auto done = deletePathToTrash((work / name).string());
    ASSERT_TRUE(done) << done.error().message();
  }
  const std::string shortStem = stem.substr(0, 240);  // 241 bytes would end inside an "ä"
  const std::string first = shortStem + ".mp3";
  std::string second = stem.substr(0, 236) + " (1).mp3";
  EXPECT_EQ(namesIn(trash / "files"), (std::set<std::string>{first, second}));
  EXPECT_EQ(namesIn(trash / "info"), (std::set<std::string>{first + ".trashinfo", second + ".trashinfo"}));
  EXPECT_EQ(readFile(trash / "files" / first), "first");
  EXPECT_EQ(readFile(trash / "files" / second), "second");
  std::string encodedStem;
  for (int i = 0; i < 125; ++i) encodedStem += "%C3%A4";
  for (const std::string& item : {first, second}) {
    std::string info = readFile(trash / "info" / (item + ".trashinfo"));
    EXPECT_NE(info.find("\nPath=" + work.string() + "/" + encodedStem + ".mp3\n"), std::string::npos) << info;
  }
  EXPECT_TRUE(namesIn(work).empty());
}

TEST(TrashNames, ShortenedNamesFitTheirRecord) {
  const std::string longStem(300, 'x');
  struct Case {
    std::string name;
    int n;
    std::string want;
  } cases[] = {
      {std::string(245, 'a'), 0, std::string(245, 'a')},
      {std::string(241, 'a') + ".mp4", 1, std::string(237, 'a') + " (1).mp4"},
      {longStem + ".webm", 12, std::string(245 - 5 - 5, 'x') + " (12).webm"},
      // An extension that leaves no room is cut with the rest.
      {"a." + longStem, 0, ("a." + longStem).substr(0, 245)},
      {"." + longStem, 2, ("." + longStem).substr(0, 241) + " (2)"},
      // A cut never splits a character: a 4-byte one is dropped whole.
      {std::string(239, 'a') + "\xF0\x9F\x8E\xAC" + ".mp4", 0, std::string(239, 'a') + ".mp4"},
  };
  for (const auto& c : cases) {
    const std::string got = trashItemName(c.name, c.n);
    EXPECT_EQ(got, c.want) << c.name.size() << " bytes, n=" << c.n;
    EXPECT_LE(got.size(), kMaxTrashItemNameBytes);
  }
}

// A link goes to the trash as itself, also when it points nowhere; what it
// points to stays where it is.
TEST_F(TrashTest, LinksMoveThemselvesEvenWhenDangling) {
  fs::create_symlink(work / "gone.mp3", work / "dangling.mp3");
  writeFile(work / "target.mp3", "kept");
  fs::create_symlink(work / "target.mp3", work / "link.mp3");
  for (const char* name : {"dangling.mp3", "link.mp3"}) {
    auto done = deletePathToTrash((work / name).string());
    ASSERT_TRUE(done) << name << ": " << done.error().message();
    EXPECT_TRUE(fs::is_symlink(trash / "files" / name)) << name;
    EXPECT_TRUE(fs::exists(trash / "info" / (std::string(name) + ".trashinfo"))) << name;
  }
  EXPECT_EQ(namesIn(work), (std::set<std::string>{"target.mp3"}));
  EXPECT_EQ(readFile(work / "target.mp3"), "kept");
}

// The system would see only "Song.mp3" before the NUL byte and trash it.
TEST_F(TrashTest, PathsHoldingANulByteAreRefused) {
  writeFile(work / "Song.mp3", "ours");
  const std::string cut = (work / "Song.mp3").string() + std::string("\0.bak", 5);
  for (auto result : {deletePathToTrash(cut), moveIntoTrashDir(cut, trash)}) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "Pfad ungültig");
  }
  EXPECT_EQ(readFile(work / "Song.mp3"), "ours");
  EXPECT_TRUE(namesIn(trash / "files").empty());
}

// The system's top folder has no name to go under in the trash; however it
// is written, it is refused before any move, worded, its path only in the
// details.
TEST_F(TrashTest, TheSystemsTopFolderIsRefusedBeforeAnyMove) {
  auto never = [](const std::string& from, const std::string& to, unsigned) {
    ADD_FAILURE() << "rename " << from << " " << to;
    return EPERM;
  };
  for (const std::string& path : {std::string("/"), (work / "..").string() + "/../../../../../../../.."}) {
    auto moved = moveIntoTrashDir(path, trash, never);
    ASSERT_FALSE(moved) << path;
    EXPECT_EQ(moved.error().message(),
              "Der oberste Ordner des Systems kann nicht in den Papierkorb verschoben werden; der Ordner bleibt, wo "
              "er ist. Wähle eine Datei oder einen Ordner darin.");
    EXPECT_EQ(moved.error().details(), path);
  }
  EXPECT_TRUE(namesIn(trash / "files").empty());
  EXPECT_TRUE(namesIn(trash / "info").empty());
}

// A broken home trash is the user's own trash, not a drive's.
TEST_F(TrashTest, ABrokenHomeTrashIsCalledTheUsersOwn) {
  writeFile(trash / "files", "not a folder");
  writeFile(work / "Song.mp3", "song");
  auto refused = deletePathToTrash((work / "Song.mp3").string());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "Dein Papierkorb ist nicht sicher verwendbar: „Trash/files“ ist kein eigener Ordner; die Datei bleibt, wo "
            "sie ist. Benenne „Trash/files“ im Dateimanager um; beim nächsten Löschen wird dann ein neuer Ordner "
            "angelegt.");
  EXPECT_EQ(readFile(work / "Song.mp3"), "song");
}

TEST_F(TrashTest, HomeTrashWithoutDataHome) {
  env.set("XDG_DATA_HOME", std::nullopt);
  EXPECT_EQ(homeTrashDirectory(), env.home() / ".local" / "share" / "Trash");
  env.set("XDG_DATA_HOME", "relative/ignored");
  EXPECT_EQ(homeTrashDirectory(), env.home() / ".local" / "share" / "Trash");
}

// An item on another file system than the home trash goes to the trash of
// its own volume; a rename into the home trash could only fail there.
class VolumeTrashTest : public ::testing::Test {
 protected:
  testing::ScopedTestEnv env;
  testing::Ext4Volume usb{fs::canonical(env.root()) / "usb"};
  fs::path homeTrash = fs::canonical(env.root()) / "data" / "Trash";
  const std::string uid = std::to_string(::geteuid());

  void SetUp() override { KAVRIN_SKIP_IF_UNAVAILABLE(usb); }
};

TEST_F(VolumeTrashTest, GoesToTheVolumesOwnTrashAndItsRecordRestoresIt) {
  const fs::path song = usb.path() / "Lib" / "Kinder" / "Song.mp3";
  for (const char* content : {"first", "second"}) {
    writeFile(song, content);
    auto done = deletePathToTrash(song.string());
    ASSERT_TRUE(done) << done.error().message();
  }
  const fs::path trashDir = usb.path() / (".Trash-" + uid);
  EXPECT_EQ(fs::status(trashDir).permissions(), fs::perms::owner_all);
  EXPECT_EQ(namesIn(trashDir / "files"), (std::set<std::string>{"Song.mp3", "Song (1).mp3"}));
  EXPECT_FALSE(fs::exists(homeTrash / "files"));
  EXPECT_FALSE(fs::exists(song));
  // The record names the item below the volume's top: restoring it there
  // brings back the first file.
  const std::string info = readFile(trashDir / "info" / "Song.mp3.trashinfo");
  ASSERT_TRUE(info.starts_with("[Trash Info]\nPath=Lib/Kinder/Song.mp3\nDeletionDate=")) << info;
  fs::rename(trashDir / "files" / "Song.mp3", usb.path() / "Lib/Kinder/Song.mp3");
  EXPECT_EQ(readFile(song), "first");
}

// FAT and exFAT (through FUSE) have neither the exclusive rename nor hard
// links: an item still reaches its volume's trash, over an exclusive claim
// of its name, and a taken name there is still never replaced. A volume
// that refuses even that says in German that the item stays, and leaves no
// trash folder, record or claim behind.
TEST_F(VolumeTrashTest, AVolumeWithoutLinksStillTrashesAndOneThatRefusesLeavesNothing) {
  const fs::path trashDir = usb.path() / (".Trash-" + uid);
  {
    ScopedVolumeCallFaults fat({.exclusiveRename = EINVAL, .link = EPERM});
    writeFile(usb.path() / "Lib" / "Lied.mp3", "first");
    writeFile(usb.path() / "Lib" / "Album" / "a.mp3", "a");
    const ino_t inode = inodeOf(usb.path() / "Lib" / "Lied.mp3");
    for (const char* item : {"Lib/Lied.mp3", "Lib/Album"}) {
      auto done = deletePathToTrash((usb.path() / item).string());
      ASSERT_TRUE(done) << item << ": " << done.error().message();
    }
    writeFile(usb.path() / "Lib" / "Lied.mp3", "second");
    ASSERT_TRUE(deletePathToTrash((usb.path() / "Lib" / "Lied.mp3").string()));
    EXPECT_EQ(inodeOf(trashDir / "files" / "Lied.mp3"), inode);
    EXPECT_EQ(readFile(trashDir / "files" / "Lied.mp3"), "first");
    EXPECT_EQ(readFile(trashDir / "files" / "Lied (1).mp3"), "second");
    EXPECT_EQ(readFile(trashDir / "files" / "Album" / "a.mp3"), "a");
    EXPECT_EQ(namesIn(trashDir / "info"),
              (std::set<std::string>{"Lied.mp3.trashinfo", "Lied (1).mp3.trashinfo", "Album.trashinfo"}));
    EXPECT_EQ(namesIn(usb.path() / "Lib"), std::set<std::string>{});
  }
  fs::remove_all(trashDir);

  struct Case {
    const char* item;
    std::string want;
  } cases[] = {
      {"Lib/Lied.mp3",
       "Dieses Laufwerk erlaubt kein sicheres Verschieben in den Papierkorb; die Datei bleibt, wo sie ist. Lösche die "
       "Datei im Dateimanager endgültig oder verschiebe sie auf ein anderes Laufwerk."},
      {"Lib/Album",
       "Dieses Laufwerk erlaubt kein sicheres Verschieben in den Papierkorb; der Ordner bleibt, wo er ist. Lösche den "
       "Ordner im Dateimanager endgültig oder verschiebe ihn auf ein anderes Laufwerk."},
  };
  ScopedVolumeCallFaults refusing({.exclusiveRename = EINVAL, .plainRename = EPERM, .link = EPERM});
  writeFile(usb.path() / "Lib" / "Lied.mp3", "kept");
  writeFile(usb.path() / "Lib" / "Album" / "a.mp3", "a");
  for (const auto& c : cases) {
    auto refused = deletePathToTrash((usb.path() / c.item).string());
    ASSERT_FALSE(refused) << c.item;
    EXPECT_EQ(refused.error().message(), c.want);
    EXPECT_EQ(namesIn(usb.path()), std::set<std::string>{"Lib"}) << c.item;
  }
  EXPECT_EQ(readFile(usb.path() / "Lib" / "Lied.mp3"), "kept");
  EXPECT_EQ(readFile(usb.path() / "Lib" / "Album" / "a.mp3"), "a");

  // A trash that was there before stays, only the record of the failed move goes.
  fs::create_directories(trashDir / "files");
  fs::create_directories(trashDir / "info");
  ASSERT_FALSE(deletePathToTrash((usb.path() / "Lib" / "Lied.mp3").string()));
  EXPECT_TRUE(namesIn(trashDir / "files").empty());
  EXPECT_TRUE(namesIn(trashDir / "info").empty());
}

TEST_F(VolumeTrashTest, SharedTrashOnlyWithStickyBitAndOwnFolderOnlyWhenPlain) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::string trashDir;  // empty: refused
  } cases[] = {
      {"sticky .Trash",
       [&] {
         fs::create_directories(usb.path() / ".Trash");
         fs::permissions(usb.path() / ".Trash", fs::perms::all | fs::perms::sticky_bit);
       },
       ".Trash/" + uid},
      {".Trash without sticky bit", [&] { fs::create_directories(usb.path() / ".Trash"); }, ".Trash-" + uid},
      {".Trash a link to a sticky folder",
       [&] {
         fs::create_directories(usb.path() / "elsewhere");
         fs::permissions(usb.path() / "elsewhere", fs::perms::all | fs::perms::sticky_bit);
         fs::create_directory_symlink(usb.path() / "elsewhere", usb.path() / ".Trash");
       },
       ".Trash-" + uid},
      {"own trash a link",
       [&] {
         fs::create_directories(usb.path() / "elsewhere");
         fs::create_directory_symlink(usb.path() / "elsewhere", usb.path() / (".Trash-" + uid));
       },
       ""},
      {"own trash a file", [&] { writeFile(usb.path() / (".Trash-" + uid), ""); }, ""},
      {"own trash of another user",
       [&] {
         fs::create_directories(usb.path() / (".Trash-" + uid));
         ASSERT_EQ(::chown((usb.path() / (".Trash-" + uid)).c_str(), ::geteuid() + 4711, ::getegid()), 0);
       },
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& entry : fs::directory_iterator(usb.path())) fs::remove_all(entry.path());
    c.prepare();
    const fs::path song = usb.path() / "Lib" / "Song.mp3";
    writeFile(song, "ours");
    auto done = deletePathToTrash(song.string());
    if (c.trashDir.empty()) {
      ASSERT_FALSE(done);
      EXPECT_EQ(done.error().message(),
                "Auf diesem Laufwerk kann kein Papierkorb angelegt werden; die Datei bleibt, wo sie ist. Prüfe die "
                "Schreibrechte im obersten Ordner des Laufwerks und versuche es dann erneut.");
      EXPECT_EQ(readFile(song), "ours");
      EXPECT_FALSE(fs::exists(usb.path() / "elsewhere" / "files"));
    } else {
      ASSERT_TRUE(done) << done.error().message();
      EXPECT_EQ(readFile(usb.path() / c.trashDir / "files" / "Song.mp3"), "ours");
      EXPECT_TRUE(fs::exists(usb.path() / c.trashDir / "info" / "Song.mp3.trashinfo"));
    }
  }
  EXPECT_FALSE(fs::exists(homeTrash / "files"));
}

// A stick someone else prepared: the trash's own folders must be folders of
// this user on the stick. A linked "info" (to another file system, as a
// folder of the home would be) or "files", or a "files" that is a file, is
// refused in German before anything is written or moved, in the own trash
// as in the shared one.
TEST_F(VolumeTrashTest, LinkedOrForeignTrashFoldersAreRefusedAndNothingMoves) {
  const fs::path outside = fs::canonical(env.root()) / "autostart";  // another file system than the stick
  const fs::path onStick = usb.path() / "elsewhere";
  const std::string own = ".Trash-" + uid;
  const std::string shared = ".Trash/" + uid;
  struct Case {
    std::string name;
    std::string trash;  // below the stick
    std::function<void(const fs::path&)> prepare;
    std::string shown;
  } cases[] = {
      {"info linked elsewhere", own, [&](const fs::path& t) { fs::create_directory_symlink(outside, t / "info"); },
       own + "/info"},
      {"files linked elsewhere", own, [&](const fs::path& t) { fs::create_directory_symlink(onStick, t / "files"); },
       own + "/files"},
      {"files a plain file", own, [&](const fs::path& t) { writeFile(t / "files", ""); }, own + "/files"},
      {"info of another user", own,
       [&](const fs::path& t) {
         fs::create_directories(t / "info");
         ASSERT_EQ(::chown((t / "info").c_str(), ::geteuid() + 4711, ::getegid()), 0);
       },
       own + "/info"},
      {"shared trash's info linked", shared,
       [&](const fs::path& t) { fs::create_directory_symlink(outside, t / "info"); }, shared + "/info"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& entry : fs::directory_iterator(usb.path())) fs::remove_all(entry.path());
    fs::remove_all(outside);
    fs::create_directories(outside);
    fs::create_directories(onStick);
    const fs::path trashDir = usb.path() / c.trash;
    fs::create_directories(trashDir);
    if (c.trash == shared) fs::permissions(usb.path() / ".Trash", fs::perms::all | fs::perms::sticky_bit);
    fs::permissions(trashDir, fs::perms::owner_all);
    c.prepare(trashDir);
    const fs::path song = usb.path() / "Lib" / "Song.mp3";
    writeFile(song, "ours");
    auto done = deletePathToTrash(song.string());
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().message(), "Der Papierkorb dieses Laufwerks ist nicht sicher verwendbar: „" + c.shown +
                                          "“ ist kein eigener Ordner; die Datei bleibt, wo sie ist. Benenne „" +
                                          c.shown +
                                          "“ im Dateimanager um; beim nächsten Löschen wird dann ein neuer Ordner "
                                          "angelegt.");
    EXPECT_EQ(readFile(song), "ours");
    EXPECT_EQ(namesIn(outside), std::set<std::string>{});
    EXPECT_EQ(namesIn(onStick), std::set<std::string>{});
  }
  EXPECT_FALSE(fs::exists(homeTrash / "files"));
}

// The desktop's trash leaves system mounts out (a tmpfs, a folder of a disk
// mounted a second time elsewhere): a ".Trash-$uid" there would hide the
// item where no trash view lists or empties it. Such a delete is refused,
// as on a read-only drive, and makes nothing there; a disk of its own still
// has its trash.
TEST(DesktopTrash, AVolumeTheDesktopLeavesOutOrCannotWriteKeepsTheItem) {
  testing::ScopedTestEnv env;
  const fs::path root = fs::canonical(env.root());
  testing::Ext4Volume disk(root / "disk");
  KAVRIN_SKIP_IF_UNAVAILABLE(disk);
  testing::ScratchVolume ram(root / "ram");
  KAVRIN_SKIP_IF_UNAVAILABLE(ram);
  writeFile(disk.path() / "Filme" / "Lib" / "Clip.mp4", "clip");
  fs::create_directories(root / "bind");
  ASSERT_EQ(::mount((disk.path() / "Filme").c_str(), (root / "bind").c_str(), nullptr, MS_BIND, nullptr), 0);
  struct Unmount {
    fs::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmountBind{root / "bind"};
  writeFile(ram.path() / "Lib" / "Song.mp3", "song");
  writeFile(ram.path() / "Album" / "a.mp3", "a");

  const std::string uid = std::to_string(::geteuid());
  const std::string hidden = "Dieses Laufwerk hat keinen Papierkorb, den die Arbeitsoberfläche anzeigt; ";
  const std::string deleteFile =
      " Lösche die Datei im Dateimanager endgültig oder verschiebe sie auf ein anderes Laufwerk.";
  const std::string deleteFolder =
      " Lösche den Ordner im Dateimanager endgültig oder verschiebe ihn auf ein anderes Laufwerk.";
  struct Case {
    fs::path item;
    fs::path top;
    std::string want;
  } cases[] = {
      {ram.path() / "Lib" / "Song.mp3", ram.path(), hidden + "die Datei bleibt, wo sie ist." + deleteFile},
      {ram.path() / "Album", ram.path(), hidden + "der Ordner bleibt, wo er ist." + deleteFolder},
      {root / "bind" / "Lib" / "Clip.mp4", root / "bind", hidden + "die Datei bleibt, wo sie ist." + deleteFile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    auto refused = deletePathToTrash(c.item.string());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), c.want);
    EXPECT_TRUE(fs::exists(c.item));
    EXPECT_FALSE(fs::exists(c.top / (".Trash-" + uid)));
  }

  // The disk itself is shown: its own trash takes the file.
  writeFile(disk.path() / "Lib" / "Film.mp4", "film");
  auto done = deletePathToTrash((disk.path() / "Lib" / "Film.mp4").string());
  ASSERT_TRUE(done) << done.error().message();
  EXPECT_EQ(readFile(disk.path() / (".Trash-" + uid) / "files" / "Film.mp4"), "film");

  // Read-only, with or without a trash there already: named as such.
  writeFile(disk.path() / "Lib" / "Film.mp4", "again");
  ASSERT_TRUE(disk.remount(true));
  for (const fs::path& item : {disk.path() / "Lib" / "Film.mp4", root / "bind" / "Lib" / "Clip.mp4"}) {
    auto readOnly = deletePathToTrash(item.string());
    ASSERT_FALSE(readOnly) << item;
    EXPECT_EQ(readOnly.error().message(),
              "Das Laufwerk ist schreibgeschützt; die Datei bleibt, wo sie ist."
              " Wähle ein beschreibbares Laufwerk oder hebe den Schreibschutz auf.");
  }
  EXPECT_EQ(readFile(disk.path() / "Lib" / "Film.mp4"), "again");
  ASSERT_TRUE(disk.remount(false));
}

// "x-gvfs-notrash" given the usual way, `mount -o …,x-gvfs-notrash`, is
// kept by util-linux beside the kernel's table, which never lists it: the
// desktop's trash leaves that disk out, and so does the delete. The mount
// keeps its options in the test's own table (libmount's LIBMOUNT_UTAB),
// which the delete reads as libmount does.
TEST(DesktopTrash, ADiskMountedWithoutTrashByItsMountOptionsKeepsTheItem) {
  testing::ScopedTestEnv env;
  const fs::path root = fs::canonical(env.root());
  env.set("LIBMOUNT_UTAB", (root / "utab").string());
  testing::Ext4Volume marked(root / "marked", "16M", "x-gvfs-notrash");
  KAVRIN_SKIP_IF_UNAVAILABLE(marked);
  testing::Ext4Volume plain(root / "plain");
  KAVRIN_SKIP_IF_UNAVAILABLE(plain);
  // The kernel's table says nothing of it; util-linux's does.
  EXPECT_EQ(readFile("/proc/self/mountinfo").find("x-gvfs-notrash"), std::string::npos);
  EXPECT_NE(readFile(root / "utab").find("x-gvfs-notrash"), std::string::npos);

  const std::string uid = std::to_string(::geteuid());
  writeFile(marked.path() / "Lib" / "Clip.mp4", "clip");
  auto refused = deletePathToTrash((marked.path() / "Lib" / "Clip.mp4").string());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "Dieses Laufwerk hat keinen Papierkorb, den die Arbeitsoberfläche anzeigt; die Datei bleibt, wo sie ist. "
            "Lösche die Datei im Dateimanager endgültig oder verschiebe sie auf ein anderes Laufwerk.");
  EXPECT_EQ(readFile(marked.path() / "Lib" / "Clip.mp4"), "clip");
  EXPECT_FALSE(fs::exists(marked.path() / (".Trash-" + uid)));

  // The same kind of disk without the option has its trash.
  writeFile(plain.path() / "Lib" / "Clip.mp4", "clip");
  auto done = deletePathToTrash((plain.path() / "Lib" / "Clip.mp4").string());
  ASSERT_TRUE(done) << done.error().message();
  EXPECT_EQ(readFile(plain.path() / (".Trash-" + uid) / "files" / "Clip.mp4"), "clip");
}

TEST(TrashNames, CollisionNamesGoBeforeTheLastExtension) {
  struct Case {
    const char* name;
    int n;
    const char* want;
  } cases[] = {
      {"Song.mp3", 0, "Song.mp3"}, {"Song.mp3", 1, "Song (1).mp3"}, {"Album", 1, "Album (1)"},
      {"a.b.c", 2, "a.b (2).c"},   {"Clip.", 3, "Clip (3)."},
  };
  for (const auto& c : cases) EXPECT_EQ(trashCandidateName(c.name, c.n), c.want) << c.name;
}

TEST_F(TrashTest, BlankAndMissingPathsCountAsDone) {
  for (const char* path : {"", "   ", ".", "/nowhere/at/all.mp3"}) {
    EXPECT_TRUE(deletePathToTrash(path)) << path;
  }
  EXPECT_FALSE(fs::exists(trash));
}

}  // namespace
}  // namespace kavrin
