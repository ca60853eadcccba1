/*
 * Checks the identity functions against real files, folders, links and a pipe in a scratch folder
 * that the fixture makes for each test. The tests follow the order of use: a path is made
 * canonical, a snapshot is taken, the disk is changed, and a second check must notice the change
 * or let it pass. Expected messages are compared word for word, so a reworded message in the
 * library fails here. Where the system supplies the text, only the kind of error is checked.
 */
#include "library/file_identity.h"

#include <chrono>
#include <sys/stat.h>
#include <thread>

#include <gtest/gtest.h>

#include "testing/test_env.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;
using testing::writeFile;

// The order of the two fields matters: members are initialised as declared, and work reads
// env.root(). The root is made canonical because the functions under test return resolved paths;
// with a link anywhere above the scratch folder the exact comparisons would otherwise fail.
class FileIdentityTest : public ::testing::Test {
 protected:
  testing::ScopedTestEnv env;
  fs::path work = fs::canonical(env.root()) / "work";
  void SetUp() override { fs::create_directories(work); }
};

TEST_F(FileIdentityTest, CanonicalPathRefusals) {
  writeFile(work / "file.mp3", "x");
  fs::create_directories(work / "dir");
  // The link is made without its target, so resolving it must fail although the link itself
  // exists.
  fs::create_symlink(work / "gone", work / "dangling");
  fs::create_symlink(work / "file.mp3", work / "link.mp3");
  struct Case {
    fs::path path;
    bool folder;
    bool refuseLinks;
    const char* want;  // exact text, or empty for the system's not-found
  } cases[] = {
      {"   ", false, false, "kein gültiger Pfad übergeben"},
      {".", true, false, "kein gültiger Pfad übergeben"},
      {work / "dangling", false, false, "Pfad wurde nicht gefunden"},
      {work / "file.mp3", true, false, "es wurde ein Ordner erwartet"},
      {work / "dir", false, false, "es wurde eine Datei erwartet"},
      {work / "link.mp3", false, true, "symbolische Verknüpfungen sind nicht zulässig"},
      {work / "missing", false, false, ""},
  };
  for (const auto& c : cases) {
    auto got = canonicalExistingFilesystemPath(c.path.string(), c.folder, c.refuseLinks);
    ASSERT_FALSE(got) << c.path;
    // The missing file's message comes from the system and may vary, so that row only has to be a
    // not-found error.
    if (*c.want != '\0') {
      EXPECT_EQ(got.error().message(), c.want) << c.path;
    } else {
      EXPECT_TRUE(isNotFound(got.error())) << got.error().message();
    }
  }
  // One call covers three steps: the blanks are trimmed, "dir/../link.mp3" is cleaned to
  // "link.mp3", and the link is resolved to file.mp3. The link passes because refuseLinks is
  // false.
  EXPECT_EQ(canonicalExistingFilesystemPath(" " + (work / "dir" / ".." / "link.mp3").string() + " ", false, false),
            (work / "file.mp3").string());
  EXPECT_EQ(canonicalExistingFilesystemPath((work / "dir/").string(), true, true), (work / "dir").string());
}

TEST_F(FileIdentityTest, SnapshotTakesOnlyRegularFilesAndNeverBlocks) {
  writeFile(work / "file.mp3", "abc");
  fs::create_symlink(work / "file.mp3", work / "link.mp3");
  // The pipe has no writer, so a plain blocking open for reading would wait forever and hang the
  // test instead of failing it.
  ASSERT_EQ(::mkfifo((work / "pipe.mp3").c_str(), 0600), 0);
  fs::create_directories(work / "dir");
  for (const char* name : {"link.mp3", "pipe.mp3", "dir"}) {
    auto snap = snapshotRegularFile((work / name).string());
    ASSERT_FALSE(snap) << name;
    EXPECT_EQ(snap.error().message(), "es wurde keine reguläre Datei gefunden") << name;
  }
  auto snap = snapshotRegularFile((work / "file.mp3").string());
  ASSERT_TRUE(snap) << snap.error().message();
  // An independent stat supplies the expected device and inode; the size is the three bytes of
  // "abc".
  struct stat st{};
  ::stat((work / "file.mp3").c_str(), &st);
  EXPECT_EQ(snap->inode, st.st_ino);
  EXPECT_EQ(snap->device, static_cast<std::uint64_t>(st.st_dev));
  EXPECT_EQ(snap->size, 3);
  EXPECT_TRUE(snap->isRegular());
}

// A NUL byte would cut the path short for the system, which would then check
// an existing file or folder in place of the one named.
TEST_F(FileIdentityTest, PathsHoldingANulByteAreRefused) {
  writeFile(work / "file.mp3", "abc");
  fs::create_directories(work / "dir");
  // The length 5 is passed because the constructor for plain C strings would stop at the leading
  // NUL and append nothing. Cut at that byte, both paths would name the existing file and folder,
  // so only a refusal shows that the NUL was seen.
  const std::string file = (work / "file.mp3").string() + std::string("\0.txt", 5);
  const std::string dir = (work / "dir").string() + std::string("\0/etc", 5);
  const auto snap = snapshotRegularFile((work / "file.mp3").string());
  ASSERT_TRUE(snap);
  // Brings results of different value types to one string; an unexpected success reads "succeeded"
  // and fails the comparison below.
  auto failure = [](const auto& result) { return result ? std::string("succeeded") : result.error().message(); };
  const std::string refused[] = {
      failure(canonicalExistingFilesystemPath(dir, true, false)),
      failure(canonicalExistingFilesystemPath(file, false, true)),
      failure(snapshotRegularFile(file)),
      failure(revalidateRegularFile(file, *snap)),
      failure(revalidateLibraryRenameFile(file, *snap)),
      failure(snapshotLibraryRenameDirectory(dir)),
      failure(absoluteCleanPath(dir)),
  };
  for (const auto& text : refused) EXPECT_EQ(text, "Pfad ungültig");
}

TEST_F(FileIdentityTest, ReplacedFileIsDetected) {
  const fs::path file = work / "Song.mp3";
  writeFile(file, "original");
  auto snap = snapshotRegularFile(file.string());
  ASSERT_TRUE(snap);
  // Another file takes the name (same size, so only the identity differs).
  writeFile(work / "other", "replaced");
  // The second file was created while the first still held its inode, so the two numbers must
  // differ. The rename then puts it under the checked name.
  fs::rename(work / "other", file);
  auto plain = revalidateRegularFile(file.string(), *snap);
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error().message(), "Datei wurde seit der Prüfung ersetzt");
  auto full = revalidateLibraryRenameFile(file.string(), *snap);
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().message(), "Datei wurde seit der Prüfung ersetzt oder verändert");
  EXPECT_EQ(revalidateRegularFile(file.string(), std::nullopt).error().message(), "Dateiidentität fehlt");
}

TEST_F(FileIdentityTest, TouchedFilePassesIdentityButNotFullComparison) {
  const fs::path file = work / "Song.mp3";
  writeFile(file, "original");
  auto snap = snapshotRegularFile(file.string());
  ASSERT_TRUE(snap);
  // The unchanged file must pass first, otherwise the refusal after the touch would prove nothing.
  EXPECT_TRUE(revalidateLibraryRenameFile(file.string(), *snap));
  // Only the modification time moves, by five seconds; inode and size stay. This separates the two
  // comparisons.
  fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(5));
  EXPECT_TRUE(revalidateRegularFile(file.string(), *snap));
  EXPECT_FALSE(revalidateLibraryRenameFile(file.string(), *snap));
  EXPECT_FALSE(sameRegularFileSnapshot(*snap, *snapshotRegularFile(file.string())));
}

TEST_F(FileIdentityTest, FolderSnapshotRefusesLinks) {
  fs::create_directories(work / "real" / "inner");
  fs::create_symlink(work / "real", work / "linked");
  // A link as the last element and a link further up the path are refused with different messages,
  // hence one call for each.
  auto direct = snapshotLibraryRenameDirectory((work / "linked").string());
  ASSERT_FALSE(direct);
  EXPECT_EQ(direct.error().message(), "Verzeichnispfad ist ein Reparse-Point");
  auto through = snapshotLibraryRenameDirectory((work / "linked" / "inner").string());
  ASSERT_FALSE(through);
  EXPECT_EQ(through.error().message(), "Verzeichnispfad enthält eine symbolische Verknüpfung");
  auto missing = snapshotLibraryRenameDirectory((work / "none").string());
  ASSERT_FALSE(missing);
  EXPECT_TRUE(isNotFound(missing.error()));

  // The trailing slash is accepted but must not appear in the stored path.
  auto ok = snapshotLibraryRenameDirectory((work / "real" / "inner/").string());
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_EQ(ok->path, (work / "real" / "inner").string());
  EXPECT_TRUE(revalidateLibraryRenameDirectory(ok->path, ok->identity));
  // The folder is swapped for another one under the same name.
  fs::rename(work / "real" / "inner", work / "real" / "old");
  // The old folder lives on as "old", so its inode stays taken and the new folder cannot receive
  // the same one.
  fs::create_directories(work / "real" / "inner");
  auto swapped = revalidateLibraryRenameDirectory(ok->path, ok->identity);
  ASSERT_FALSE(swapped);
  EXPECT_EQ(swapped.error().message(), "Ordner wurde seit der Prüfung ersetzt");
  EXPECT_EQ(revalidateLibraryRenameDirectory(ok->path, std::nullopt).error().message(), "Ordneridentität fehlt");
}

TEST_F(FileIdentityTest, CaseOnlyAliasNeedsOneEntryInTheSameFolder) {
  writeFile(work / "über.mp4", "x");
  auto umlaut = snapshotRegularFile((work / "über.mp4").string());
  ASSERT_TRUE(umlaut);
  // The upper-case name was never created: the alias is decided by the source's listed entry and
  // the folded names, and the folding has to cover letters beyond ASCII.
  EXPECT_TRUE(isCaseOnlyDirectoryEntryAlias((work / "über.mp4").string(), (work / "ÜBER.mp4").string(), *umlaut));

  writeFile(work / "a.mp4", "x");
  auto snap = snapshotRegularFile((work / "a.mp4").string());
  ASSERT_TRUE(snap);
  const std::string a = (work / "a.mp4").string();
  EXPECT_TRUE(isCaseOnlyDirectoryEntryAlias(a, (work / "A.MP4").string(), *snap));
  // Four refusals follow: no snapshot to compare with, the very same spelling, a different name,
  // and a matching name in another folder.
  EXPECT_FALSE(isCaseOnlyDirectoryEntryAlias(a, (work / "A.mp4").string(), std::nullopt));
  EXPECT_FALSE(isCaseOnlyDirectoryEntryAlias(a, a, *snap));
  EXPECT_FALSE(isCaseOnlyDirectoryEntryAlias(a, (work / "b.mp4").string(), *snap));
  EXPECT_FALSE(isCaseOnlyDirectoryEntryAlias(a, (work / "sub" / "A.mp4").string(), *snap));
  // The names decide: a second hard link under another name changes
  // nothing, a second entry that folds to the same name is another file.
  fs::create_hard_link(work / "a.mp4", work / "copy.mp4");
  EXPECT_TRUE(isCaseOnlyDirectoryEntryAlias(a, (work / "A.mp4").string(), *snap));
  // This needs a folder that tells letter case apart; otherwise the write would land in a.mp4
  // itself and there would be no second entry.
  writeFile(work / "A.mp4", "another file");
  EXPECT_FALSE(isCaseOnlyDirectoryEntryAlias(a, (work / "A.mp4").string(), *snap));
  // The source's listed entry must still be the checked file.
  fs::remove(work / "A.mp4");
  // The hard link copy.mp4 still holds the old inode, so the new a.mp4 cannot be given it again
  // and the identities are sure to differ.
  fs::remove(work / "a.mp4");
  writeFile(work / "a.mp4", "replaced");
  EXPECT_FALSE(isCaseOnlyDirectoryEntryAlias(a, (work / "A.mp4").string(), *snap));
}

}  // namespace
}  // namespace kavrin
