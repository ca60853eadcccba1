#include "library/no_replace_moves.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "testing/test_env.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::writeFile;

using testing::namesIn;

ino_t inodeOf(const fs::path& p) {
  struct stat st{};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_ino;
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// The entry of a folder whose name equals `name` without regard to ASCII case.
std::optional<fs::path> caseInsensitiveEntry(const fs::path& path) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(path.parent_path(), ec)) {
    if (lower(entry.path().filename().string()) == lower(path.filename().string())) return entry.path();
  }
  return std::nullopt;
}

// Emulates a case-insensitive volume: a name finds its entry in any case,
// and an exclusive rename refuses a target that exists in any case.
struct CaseInsensitiveVolume {
  fs::path folder;
  std::vector<std::string> renameTargets;
  VolumeOps ops() {
    VolumeOps v;
    v.lstatEntry = [this](int, const std::string& name, struct stat& st) {
      auto entry = caseInsensitiveEntry(folder / name);
      if (!entry) return ENOENT;
      return ::lstat(entry->c_str(), &st) == 0 ? 0 : errno;
    };
    v.renameEntry = [this](int dir, const std::string& from, const std::string& to, unsigned flags) {
      renameTargets.push_back(to);
      if (caseInsensitiveEntry(folder / to)) return EEXIST;
      return systemExclusiveRenameAt(dir, from, dir, to, flags);
    };
    return v;
  }
};

class MovesTest : public ::testing::Test {
 protected:
  testing::ScopedTestEnv env;
  fs::path work = fs::canonical(env.root()) / "work";
  CheckedFolder folder;

  void SetUp() override {
    fs::create_directories(work);
    auto checked = snapshotLibraryRenameDirectory(work.string());
    ASSERT_TRUE(checked) << checked.error().message();
    folder = *checked;
  }
  fileSnapshot snap(const fs::path& p) {
    auto s = snapshotRegularFile(p.string());
    EXPECT_TRUE(s) << p;
    return s ? *s : fileSnapshot{};
  }
  std::string at(const char* name) const { return (work / name).string(); }
};

TEST_F(MovesTest, RenameOntoAnExistingNameFailsAndKeepsBothFiles) {
  writeFile(work / "a.mp3", "a");
  writeFile(work / "b.mp3", "b");
  auto plain = renamePathNoReplaceDarwin(at("a.mp3"), at("b.mp3"));
  ASSERT_FALSE(plain);
  EXPECT_TRUE(isAlreadyExists(plain.error()));
  EXPECT_EQ(plain.error().operation(), "rename");
  EXPECT_TRUE(plain.error().message().starts_with("rename " + at("a.mp3") + " " + at("b.mp3") + ": "))
      << plain.error().message();
  EXPECT_NE(plain.error().message().find("exists"), std::string::npos);

  auto moved = moveLibraryPathNoReplace(at("a.mp3"), at("b.mp3"), snap(work / "a.mp3"), folder);
  ASSERT_FALSE(moved);
  EXPECT_TRUE(isAlreadyExists(moved.error()));
  EXPECT_EQ(readFile(work / "a.mp3"), "a");
  EXPECT_EQ(readFile(work / "b.mp3"), "b");
}

TEST_F(MovesTest, MoveOntoASecondLinkOfTheSameFileIsATakenName) {
  writeFile(work / "a.mp3", "a");
  fs::create_hard_link(work / "a.mp3", work / "b.mp3");
  auto moved = moveLibraryPathNoReplace(at("a.mp3"), at("b.mp3"), snap(work / "a.mp3"), folder);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().message(), "Dieser Dateiname ist bereits vorhanden.");
  EXPECT_TRUE(moved.error().has(ErrorKind::nameTaken));
  EXPECT_EQ(namesIn(work), (std::set<std::string>{"a.mp3", "b.mp3"}));
}

TEST_F(MovesTest, FallbackWithoutExclusiveRenameLinksFilesAndRefusesFolders) {
  auto unsupported = [](const std::string&, const std::string&, unsigned) { return EINVAL; };
  writeFile(work / "a.mp3", "a");
  const ino_t inode = inodeOf(work / "a.mp3");
  ASSERT_TRUE(renamePathNoReplaceDarwin(at("a.mp3"), at("b.mp3"), unsupported));
  EXPECT_EQ(namesIn(work), (std::set<std::string>{"b.mp3"}));
  EXPECT_EQ(inodeOf(work / "b.mp3"), inode);

  // The link refuses a taken name too.
  writeFile(work / "c.mp3", "c");
  auto taken = renamePathNoReplaceDarwin(at("c.mp3"), at("b.mp3"), unsupported);
  ASSERT_FALSE(taken);
  EXPECT_TRUE(isAlreadyExists(taken.error()));
  EXPECT_TRUE(taken.error().message().starts_with("link " + at("c.mp3") + " " + at("b.mp3") + ": "));
  EXPECT_EQ(readFile(work / "b.mp3"), "a");
  EXPECT_EQ(readFile(work / "c.mp3"), "c");

  fs::create_directories(work / "Album");
  auto folderMove = renamePathNoReplaceDarwin(at("Album"), at("Other"), unsupported);
  ASSERT_FALSE(folderMove);
  EXPECT_EQ(folderMove.error().message(), "rename " + at("Album") + " " + at("Other") +
                                              ": sicheres Umbenennen von Ordnern wird von diesem Dateisystem nicht "
                                              "unterstützt; der Ordner bleibt, wo er ist");
  EXPECT_TRUE(fs::is_directory(work / "Album"));
  EXPECT_FALSE(fs::exists(work / "Other"));

  // Any other refusal is not a reason to fall back.
  auto denied = [](const std::string&, const std::string&, unsigned) { return EACCES; };
  auto refused = renamePathNoReplaceDarwin(at("c.mp3"), at("d.mp3"), denied);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code(), std::errc::permission_denied);
  EXPECT_TRUE(fs::exists(work / "c.mp3"));
}

TEST_F(MovesTest, MoveRevalidatesFileAndFolder) {
  writeFile(work / "a.mp3", "aaaa");
  const fileSnapshot before = snap(work / "a.mp3");
  // Replaced after the snapshot: nothing moves.
  writeFile(work / "x", "bbbb");
  fs::rename(work / "x", work / "a.mp3");
  auto moved = moveLibraryPathNoReplace(at("a.mp3"), at("b.mp3"), before, folder);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().message(), "Datei wurde seit der Prüfung ersetzt oder verändert");
  EXPECT_EQ(namesIn(work), (std::set<std::string>{"a.mp3"}));

  auto outside = moveLibraryPathNoReplace(at("a.mp3"), (work / "sub" / "b.mp3").string(), snap(work / "a.mp3"), folder);
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().message(), "Quell- und Zielpfad liegen nicht im geprüften Ordner");

  CheckedFolder stale = folder;
  stale.identity->inode += 1;
  auto swapped = moveLibraryPathNoReplace(at("a.mp3"), at("b.mp3"), snap(work / "a.mp3"), stale);
  ASSERT_FALSE(swapped);
  EXPECT_EQ(swapped.error().message(), "Ordner wurde seit der Prüfung ersetzt");

  ASSERT_TRUE(moveLibraryPathNoReplace(at("a.mp3"), at("b.mp3"), snap(work / "a.mp3"), folder));
  EXPECT_EQ(readFile(work / "b.mp3"), "bbbb");
}

TEST_F(MovesTest, CaseOnlyRenameOnACaseSensitiveVolumeIsAPlainRename) {
  writeFile(work / "a.mp4", "x");
  ASSERT_TRUE(moveLibraryPathNoReplace(at("a.mp4"), at("A.mp4"), snap(work / "a.mp4"), folder));
  EXPECT_EQ(namesIn(work), (std::set<std::string>{"A.mp4"}));
}

TEST_F(MovesTest, CaseOnlyRenameOnACaseInsensitiveVolumeGoesThroughAReservedName) {
  writeFile(work / "a.mp4", "x");
  const ino_t inode = inodeOf(work / "a.mp4");
  CaseInsensitiveVolume volume{work, {}};
  ASSERT_TRUE(moveLibraryPathNoReplace(at("a.mp4"), at("A.mp4"), snap(work / "a.mp4"), folder, volume.ops()));
  EXPECT_EQ(namesIn(work), (std::set<std::string>{"A.mp4"}));
  EXPECT_EQ(inodeOf(work / "A.mp4"), inode);
  ASSERT_EQ(volume.renameTargets.size(), 2u);
  EXPECT_TRUE(volume.renameTargets[0].starts_with(".kavrin-rename-")) << volume.renameTargets[0];
  EXPECT_EQ(volume.renameTargets[1], "A.mp4");
}

// On a volume that folds letter case, the case-only rename parks the file
// under a reserved name; its last step failing moves the file back. Either
// step's failure names the rename asked for, never the reserved name.
TEST_F(MovesTest, CaseOnlyRenameMovesBackWhenTheLastStepFails) {
  writeFile(work / "a.mp4", "x");
  CaseInsensitiveVolume volume{work, {}};
  for (bool parking : {false, true}) {
    SCOPED_TRACE(parking ? "parking fails" : "last step fails");
    VolumeOps ops = volume.ops();
    ops.renameEntry = [caseless = ops.renameEntry, parking](int dir, const std::string& from, const std::string& to,
                                                            unsigned flags) {
      if (parking ? to.starts_with(".kavrin-rename-") : to == "A.mp4") return EACCES;
      return caseless(dir, from, to, flags);
    };
    auto moved = moveLibraryPathNoReplace(at("a.mp4"), at("A.mp4"), snap(work / "a.mp4"), folder, ops);
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error().code(), std::errc::permission_denied);
    EXPECT_EQ(moved.error().message(), "rename " + at("a.mp4") + " " + at("A.mp4") + ": " + std::strerror(EACCES));
    EXPECT_EQ(namesIn(work), (std::set<std::string>{"a.mp4"}));
  }
}

// The former name taken while the file was parked: the move back refuses to
// replace it and says where the checked file is.
TEST_F(MovesTest, CaseOnlyRenameNeverMovesBackOverATakenName) {
  writeFile(work / "a.mp4", "ours");
  CaseInsensitiveVolume volume{work, {}};
  VolumeOps ops = volume.ops();
  const fs::path taken = work / "a.mp4";
  ops.renameEntry = [caseless = ops.renameEntry, taken](int dir, const std::string& from, const std::string& to,
                                                        unsigned flags) {
    if (to != "A.mp4") return caseless(dir, from, to, flags);
    writeFile(taken, "other");
    return EACCES;
  };
  auto moved = moveLibraryPathNoReplace(at("a.mp4"), at("A.mp4"), snap(work / "a.mp4"), folder, ops);
  ASSERT_FALSE(moved);
  const std::string told = moved.error().message();
  EXPECT_TRUE(
      told.starts_with("Groß-/Kleinschreibung konnte nicht geändert und nicht zurückgesetzt werden; geprüfte "
                       "Datei verbleibt unter „.kavrin-rename-"))
      << told;
  EXPECT_TRUE(told.ends_with("“. Benenne sie im Dateimanager zurück und aktualisiere dann die Bibliothek.")) << told;
  EXPECT_EQ(told.find(work.string()), std::string::npos) << told;
  EXPECT_NE(moved.error().details().find(work.string()), std::string::npos) << moved.error().details();
  EXPECT_EQ(readFile(work / "a.mp4"), "other");
  std::set<std::string> names = namesIn(work);
  names.erase("a.mp4");
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(names.begin()->starts_with(".kavrin-rename-")) << *names.begin();
  EXPECT_EQ(readFile(work / *names.begin()), "ours");
}

// Another program puts a different file under the new name right after
// the move, on a volume with the exclusive rename and on one without (the
// move over a claim checks what arrived): the move may have happened, and
// the message says so and what to do; the paths wait in the details.
TEST_F(MovesTest, AFileSwappedRightAfterItsMoveIsToldWithWhatToDo) {
  struct Case {
    bool exclusive;
    std::string told;
  } cases[] = {
      {true,
       "Zieldatei entspricht nach dem Umbenennen nicht der geprüften Quelldatei; die Datei trägt womöglich schon den "
       "neuen Namen. Prüfe den Ordner im Dateimanager und aktualisiere dann die Bibliothek."},
      {false,
       "Zieldatei entspricht nicht der geprüften Quelldatei; ein anderes Programm hat sie gerade verändert. Prüfe den "
       "Ordner im Dateimanager und aktualisiere dann die Bibliothek."},
  };
  for (const auto& c : cases) {
    writeFile(work / "a.mp3", "ours");
    ScopedVolumeCallFaults noLinks({.link = c.exclusive ? 0 : EPERM});
    VolumeOps swapping;
    swapping.renameEntry = [&](int dir, const std::string& from, const std::string& to, unsigned flags) {
      if (!c.exclusive && (flags & kRenameNoReplace) != 0) return EINVAL;
      const int err = systemExclusiveRenameAt(dir, from, dir, to, flags);
      if (err == 0 && to == "b.mp3") {
        writeFile(env.root() / "theirs", "theirs");
        fs::rename(env.root() / "theirs", work / "b.mp3");
      }
      return err;
    };
    auto moved = moveLibraryPathNoReplace(at("a.mp3"), at("b.mp3"), snap(work / "a.mp3"), folder, swapping);
    ASSERT_FALSE(moved) << c.exclusive;
    EXPECT_EQ(moved.error().message(), c.told);
    EXPECT_NE(moved.error().details().find(work.string()), std::string::npos) << moved.error().details();
    EXPECT_EQ(readFile(work / "b.mp3"), "theirs");
    fs::remove(work / "b.mp3");
  }
}

TEST_F(MovesTest, CaseOnlyRenameGivesUpWhenNoNameCanBeReserved) {
  writeFile(work / "a.mp4", "x");
  CaseInsensitiveVolume volume{work, {}};
  VolumeOps ops = volume.ops();
  ops.renameEntry = [](int, const std::string&, const std::string&, unsigned) { return EEXIST; };
  auto moved = moveLibraryPathNoReplace(at("a.mp4"), at("A.mp4"), snap(work / "a.mp4"), folder, ops);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().message(), "Es konnte kein sicherer temporärer Dateiname reserviert werden.");
  EXPECT_EQ(namesIn(work), (std::set<std::string>{"a.mp4"}));
}

TEST_F(MovesTest, CopyKeepsModeAndTimeAndNeverReplaces) {
  writeFile(work / "thumb.jpg", "image bytes");
  fs::permissions(work / "thumb.jpg", fs::perms(0640));
  fs::last_write_time(work / "thumb.jpg", fs::last_write_time(work / "thumb.jpg") - std::chrono::hours(3));
  const fileSnapshot source = snap(work / "thumb.jpg");

  auto copy = copyRegularFileNoReplace(at("thumb.jpg"), at("copy.jpg"), source, folder);
  ASSERT_TRUE(copy) << copy.error().message();
  const fileSnapshot published = snap(work / "copy.jpg");
  EXPECT_TRUE(sameRegularFileSnapshot(*copy, published));
  EXPECT_EQ(readFile(work / "copy.jpg"), "image bytes");
  EXPECT_EQ(published.mode & 0777, 0640u);
  EXPECT_EQ(published.modifiedSeconds, source.modifiedSeconds);
  EXPECT_EQ(published.modifiedNanoseconds, source.modifiedNanoseconds);

  writeFile(work / "taken.jpg", "keep me");
  auto taken = copyRegularFileNoReplace(at("thumb.jpg"), at("taken.jpg"), source, folder);
  ASSERT_FALSE(taken);
  EXPECT_TRUE(isAlreadyExists(taken.error()));
  EXPECT_EQ(readFile(work / "taken.jpg"), "keep me");
  EXPECT_EQ(namesIn(work), (std::set<std::string>{"thumb.jpg", "copy.jpg", "taken.jpg"}));

  writeFile(work / "thumb.jpg", "changed bytes");
  auto changed = copyRegularFileNoReplace(at("thumb.jpg"), at("new.jpg"), source, folder);
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error().message(), "Quelldatei wurde seit der Prüfung ersetzt");
  EXPECT_EQ(namesIn(work), (std::set<std::string>{"thumb.jpg", "copy.jpg", "taken.jpg"}));
  EXPECT_EQ(copyRegularFileNoReplace(at("thumb.jpg"), at("new.jpg"), std::nullopt, folder).error().message(),
            "Dateiidentität fehlt");
}

TEST_F(MovesTest, RemovalsOnlyTouchTheCheckedFile) {
  writeFile(work / "tmp", "ours");
  const fileSnapshot ours = snap(work / "tmp");
  writeFile(work / "x", "theirs");
  fs::rename(work / "x", work / "tmp");
  EXPECT_FALSE(removeLibraryRenameFileIfIdentity(at("tmp"), ours, folder));
  EXPECT_FALSE(removeLibraryRenameTemporaryIfIdentity(at("tmp"), ours, folder));
  EXPECT_EQ(readFile(work / "tmp"), "theirs");

  // A temporary that grew is still ours by identity, but not by full comparison.
  const fileSnapshot current = snap(work / "tmp");
  writeFile(work / "tmp", "theirs, longer now");
  EXPECT_FALSE(removeLibraryRenameFileIfIdentity(at("tmp"), current, folder));
  EXPECT_TRUE(removeLibraryRenameTemporaryIfIdentity(at("tmp"), current, folder));
  EXPECT_FALSE(fs::exists(work / "tmp"));
}

// A link inside the checked folder must not carry a file out of it, nor
// pull one in: "F/link/../b" cleans to "F/b", but the system follows the
// link first. Every operation acts on one plain name inside the folder only.
TEST_F(MovesTest, OperationsActOnlyOnOnePlainNameInsideTheFolder) {
  const fs::path root = work.parent_path();
  fs::create_directories(root / "other");
  fs::create_symlink("../other", work / "link");
  writeFile(work / "a.mp4", "inside");
  writeFile(root / "x.mp4", "outside");
  const fileSnapshot inside = snap(work / "a.mp4");
  // What a caller would have checked through the link: the outside file.
  const fileSnapshot outside = snap(work / "link" / ".." / "x.mp4");
  const std::set<std::string> rootBefore = namesIn(root);
  const std::string viaLink = at("link") + "/../";
  const std::string withNul = at("b.mp4").insert(work.string().size() + 2, 1, '\0');

  enum Op { Move, Copy, Remove, RemoveTemporary };
  struct Case {
    Op op;
    std::string source;
    std::string target;
    fileSnapshot snapshot;
    const char* want;
  };
  const char* kOutside = "Quell- und Zielpfad liegen nicht im geprüften Ordner";
  const Case cases[] = {
      {Move, at("a.mp4"), viaLink + "b.mp4", inside, kOutside},
      {Move, at("a.mp4"), at("link") + "/b.mp4", inside, kOutside},
      {Move, viaLink + "x.mp4", at("y.mp4"), outside, kOutside},
      {Move, at("a.mp4"), withNul, inside, "Pfad ungültig"},
      {Move, at("a.mp4"), "b.mp4", inside, kOutside},
      {Move, at("a.mp4"), work.string(), inside, kOutside},
      {Copy, at("a.mp4"), viaLink + "c.mp4", inside, kOutside},
      {Copy, viaLink + "x.mp4", at("c.mp4"), outside, kOutside},
      {Remove, viaLink + "x.mp4", "", outside, kOutside},
      {RemoveTemporary, viaLink + "x.mp4", "", outside, kOutside},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source + " -> " + c.target);
    FileResult<> got;
    switch (c.op) {
      case Move:
        got = moveLibraryPathNoReplace(c.source, c.target, c.snapshot, folder);
        break;
      case Copy: {
        auto copied = copyRegularFileNoReplace(c.source, c.target, c.snapshot, folder);
        if (!copied) got = std::unexpected(copied.error());
        break;
      }
      case Remove:
        got = removeLibraryRenameFileIfIdentity(c.source, c.snapshot, folder);
        break;
      case RemoveTemporary:
        got = removeLibraryRenameTemporaryIfIdentity(c.source, c.snapshot, folder);
        break;
    }
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(), c.want);
  }
  EXPECT_EQ(namesIn(work), (std::set<std::string>{"a.mp4", "link"}));
  EXPECT_TRUE(namesIn(root / "other").empty());
  EXPECT_EQ(namesIn(root), rootBefore);
  EXPECT_EQ(readFile(root / "x.mp4"), "outside");

  // The plain name itself moves as before.
  ASSERT_TRUE(moveLibraryPathNoReplace(at("a.mp4"), at("b.mp4"), inside, folder));
  EXPECT_EQ(readFile(work / "b.mp4"), "inside");
}

// A volume as FAT and exFAT are through FUSE: no exclusive rename, no hard
// links. Files and folders still move, over an exclusive claim of the new
// name, and a taken name is never replaced; a volume that refuses even the
// plain rename leaves the entry and no claim.
TEST_F(MovesTest, WithoutExclusiveRenameOrLinksEntriesMoveOverAClaim) {
  ScopedVolumeCallFaults fat({.exclusiveRename = EINVAL, .link = EPERM});
  writeFile(work / "a.mp3", "a");
  writeFile(work / "taken.mp3", "taken");
  writeFile(work / "Album" / "x.mp3", "x");
  fs::create_directories(work / "Empty");
  const ino_t file = inodeOf(work / "a.mp3");
  const ino_t folderInode = inodeOf(work / "Album");

  ASSERT_TRUE(moveLibraryPathNoReplace(at("a.mp3"), at("b.mp3"), snap(work / "a.mp3"), folder));
  EXPECT_EQ(inodeOf(work / "b.mp3"), file);
  auto taken = moveLibraryPathNoReplace(at("b.mp3"), at("taken.mp3"), snap(work / "b.mp3"), folder);
  ASSERT_FALSE(taken);
  EXPECT_TRUE(isAlreadyExists(taken.error())) << taken.error().message();
  ASSERT_TRUE(renamePathNoReplaceDarwin(at("Album"), at("Alben")));
  EXPECT_EQ(inodeOf(work / "Alben"), folderInode);
  EXPECT_EQ(readFile(work / "Alben" / "x.mp3"), "x");
  // Even an empty folder under the new name is someone else's.
  auto emptyTaken = renamePathNoReplaceDarwin(at("Alben"), at("Empty"));
  ASSERT_FALSE(emptyTaken);
  EXPECT_TRUE(isAlreadyExists(emptyTaken.error())) << emptyTaken.error().message();
  EXPECT_EQ(namesIn(work), (std::set<std::string>{"b.mp3", "taken.mp3", "Alben", "Empty"}));
  EXPECT_EQ(readFile(work / "taken.mp3"), "taken");
  EXPECT_TRUE(fs::is_empty(work / "Empty"));

  // FAT through FUSE never renames a folder over another, not even over the
  // empty claim: the folder still takes the free name, and a taken one stays.
  auto noFolderOverFolder = [](const std::string& from, const std::string& to, unsigned flags) {
    struct stat st{};
    if (flags == 0 && ::lstat(to.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return EPERM;
    return systemExclusiveRename(from, to, flags);
  };
  ASSERT_TRUE(renamePathNoReplaceDarwin(at("Alben"), at("Alben 2"), noFolderOverFolder));
  ASSERT_TRUE(renamePathNoReplaceDarwin(at("Alben 2"), at("Alben"), noFolderOverFolder));
  EXPECT_EQ(inodeOf(work / "Alben"), folderInode);
  auto stillTaken = renamePathNoReplaceDarwin(at("Alben"), at("Empty"), noFolderOverFolder);
  ASSERT_FALSE(stillTaken);
  EXPECT_TRUE(isAlreadyExists(stillTaken.error())) << stillTaken.error().message();

  // And its rename of a folder makes a new, empty one: what the folder held
  // would be lost. A probe folder finds that out first; the folder stays
  // whole where it is, and no probe is left.
  auto losingContent = [&](const std::string& from, const std::string& to, unsigned flags) {
    struct stat st{};
    const bool folderMove = flags == 0 && ::lstat(from.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    const int err = noFolderOverFolder(from, to, flags);
    if (err == 0 && folderMove) {
      for (const auto& entry : fs::directory_iterator(to)) fs::remove_all(entry.path());
    }
    return err;
  };
  auto lost = renamePathNoReplaceDarwin(at("Alben"), at("Alben 3"), losingContent);
  ASSERT_FALSE(lost);
  EXPECT_EQ(lost.error().message(), "rename " + at("Alben") + " " + at("Alben 3") +
                                        ": sicheres Umbenennen von Ordnern wird von diesem Dateisystem nicht "
                                        "unterstützt; der Ordner bleibt, wo er ist");
  EXPECT_EQ(readFile(work / "Alben" / "x.mp3"), "x");

  // FAT through FUSE also stamps a renamed entry with the time of the rename:
  // the file keeps the time it had.
  auto stamping = [](const std::string& from, const std::string& to, unsigned flags) {
    const int err = systemExclusiveRename(from, to, flags);
    if (err == 0) ::utimensat(AT_FDCWD, to.c_str(), nullptr, 0);
    return err;
  };
  fs::last_write_time(work / "b.mp3", fs::last_write_time(work / "b.mp3") - std::chrono::hours(48));
  const fileSnapshot dated = snap(work / "b.mp3");
  ASSERT_TRUE(renamePathNoReplaceDarwin(at("b.mp3"), at("d.mp3"), stamping));
  ASSERT_TRUE(renamePathNoReplaceDarwin(at("d.mp3"), at("b.mp3"), stamping));
  EXPECT_TRUE(sameRegularFileSnapshot(snap(work / "b.mp3"), dated));

  // A file changed after its check is not moved, and its claim goes again.
  const fileSnapshot before = snap(work / "b.mp3");
  writeFile(work / "b.mp3", "changed");
  ASSERT_FALSE(moveLibraryPathNoReplace(at("b.mp3"), at("c.mp3"), before, folder));
  EXPECT_EQ(namesIn(work), (std::set<std::string>{"b.mp3", "taken.mp3", "Alben", "Empty"}));

  ScopedVolumeCallFaults refusing({.exclusiveRename = EINVAL, .plainRename = EPERM, .link = EPERM});
  struct Case {
    const char* from;
    const char* to;
    std::string want;
  } cases[] = {
      {"b.mp3", "c.mp3",
       "sicheres Umbenennen von Dateien wird von diesem Dateisystem nicht unterstützt; die Datei bleibt, wo sie ist"},
      {"Alben", "Other",
       "sicheres Umbenennen von Ordnern wird von diesem Dateisystem nicht unterstützt; der Ordner bleibt, wo er ist"},
  };
  for (const auto& c : cases) {
    auto refused = renamePathNoReplaceDarwin(at(c.from), at(c.to));
    ASSERT_FALSE(refused) << c.from;
    EXPECT_EQ(refused.error().message(), "rename " + at(c.from) + " " + at(c.to) + ": " + c.want);
    EXPECT_TRUE(isVolumeRefusal(refused.error()));
    EXPECT_TRUE(refused.error().has(std::errc::operation_not_permitted));  // the system's answer stays reachable
  }
  EXPECT_EQ(namesIn(work), (std::set<std::string>{"b.mp3", "taken.mp3", "Alben", "Empty"}));
}

// Where the volume cannot rename exclusively, the move inside the folder
// links and removes the name, still relative to the folder.
TEST_F(MovesTest, MoveWithoutExclusiveRenameLinksInsideTheFolder) {
  writeFile(work / "a.mp3", "a");
  const ino_t inode = inodeOf(work / "a.mp3");
  VolumeOps ops;
  ops.renameEntry = [](int, const std::string&, const std::string&, unsigned) { return EINVAL; };
  ASSERT_TRUE(moveLibraryPathNoReplace(at("a.mp3"), at("b.mp3"), snap(work / "a.mp3"), folder, ops));
  EXPECT_EQ(namesIn(work), (std::set<std::string>{"b.mp3"}));
  EXPECT_EQ(inodeOf(work / "b.mp3"), inode);
}

}  // namespace
}  // namespace kavrin
