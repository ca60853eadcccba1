// The library's changes on a volume as FAT and exFAT are through FUSE (no
// exclusive rename, no hard links) and as NTFS through FUSE is for folders,
// through the page's own calls.

#include <cerrno>
#include <set>

#include <gtest/gtest.h>

#include "platform/files/exclusive_rename.h"
#include "core/app.h"
#include "core/bridge.h"
#include "testing/bridge_table.h"
#include "testing/test_env.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;
using testing::namesIn;
using testing::readFile;
using testing::writeFile;

// Each test gets its own small library on a scratch folder and drives it through the bridge with
// JSON arguments, so the error text under test is the one the bridge answers with. The volume's
// limits are not set here: each test creates its own ScopedVolumeCallFaults after SetUp has run.
class VolumeWithoutLinksTest : public ::testing::Test {
 protected:
  testing::ScopedTestEnv env;
  // Members initialise in the order they are declared: root needs env, and lib and trash need
  // root. Destruction runs backwards, so app goes before the environment it was started in.
  fs::path root = fs::canonical(env.root());
  fs::path lib = root / "Lib";
  fs::path trash = root / "data" / "Trash";
  std::unique_ptr<App> app;

  void SetUp() override {
    writeFile(lib / "Lied.mp3", "lied");
    writeFile(lib / "_thumbs" / "Lied.jpg", "lied thumb");
    writeFile(lib / "Clip.mp4", "clip");
    writeFile(lib / "Taken.mp4", "taken");
    writeFile(lib / "Mix" / "a.mp3", "a");
    AppTestSeams seams;
    // The folder is never created, so the search for tools finds nothing in it.
    seams.toolSearchDirs = std::vector<fs::path>{root / "no-tools"};
    app = std::make_unique<App>(seams);
    auto listed = call("ListLibraryFiles", Json::array({lib.string()}));
    // A failed ASSERT in SetUp keeps the test body from running, so the tests can rely on a
    // successful listing.
    ASSERT_TRUE(listed) << listed.error();
  }

  BridgeAnswer call(std::string_view method, Json args) { return bridgeTable().call(*app, method, args); }
  // The arguments are an array holding one object. The key of the new name differs by method:
  // "newBaseName" for a file, "newName" for a folder.
  static Json request(const fs::path& path, const fs::path& libraryRoot, const char* nameKey, const char* name) {
    return Json::array({Json{{"path", path.string()}, {"libraryRoot", libraryRoot.string()}, {nameKey, name}}});
  }
};

TEST_F(VolumeWithoutLinksTest, DeleteAndRenamesWorkAndNeverReplaceAName) {
  // EINVAL is Linux's answer to a rename flag the file system lacks, EPERM its answer to a hard
  // link there. A plain rename is not given a fault, so it remains as the way to move.
  ScopedVolumeCallFaults fat({.exclusiveRename = EINVAL, .link = EPERM});

  auto renamed = call("RenameLibraryFile", request(lib / "Lied.mp3", lib, "newBaseName", "Song"));
  ASSERT_TRUE(renamed) << renamed.error();
  EXPECT_EQ(readFile(lib / "Song.mp3"), "lied");
  // The base name "Song" keeps the file's extension, and the picture, until now named by the stem
  // alone, takes the whole name: Lied.jpg becomes Song.mp3.jpg.
  EXPECT_EQ(readFile(lib / "_thumbs" / "Song.mp3.jpg"), "lied thumb");
  // Taken.mp4 exists, so this must fail although a plain rename would overwrite it. The contents
  // of both files are compared at the end.
  auto taken = call("RenameLibraryFile", request(lib / "Clip.mp4", lib, "newBaseName", "Taken"));
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error(), "Dieser Dateiname ist bereits vorhanden.");

  auto folder = call("RenameLibraryContainer", request(lib / "Mix", lib, "newName", "Sammlung"));
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(readFile(lib / "Sammlung" / "a.mp3"), "a");

  auto deleted = call("DeleteLibraryFile", Json::array({(lib / "Song.mp3").string()}));
  ASSERT_TRUE(deleted) << deleted.error();
  EXPECT_EQ(readFile(trash / "files" / "Song.mp3"), "lied");
  EXPECT_EQ(readFile(trash / "files" / "Song.mp3.jpg"), "lied thumb");
  // Only the beginning is compared, because the deletion date that follows in a trashinfo file
  // changes with each run.
  EXPECT_TRUE(
      readFile(trash / "info" / "Song.mp3.trashinfo").starts_with("[Trash Info]\nPath=" + (lib / "Song.mp3").string()));

  // The exact set also catches a leftover placeholder or temporary name.
  EXPECT_EQ(namesIn(lib), (std::set<std::string>{"_thumbs", "Clip.mp4", "Taken.mp4", "Sammlung"}));
  EXPECT_EQ(readFile(lib / "Clip.mp4"), "clip");
  EXPECT_EQ(readFile(lib / "Taken.mp4"), "taken");
}

// A volume that refuses even a plain rename: every call says so in German,
// and leaves the files, no claim of a name and no trash behind.
TEST_F(VolumeWithoutLinksTest, AVolumeThatRefusesEveryMoveLeavesEverythingWhereItWas) {
  ScopedVolumeCallFaults refusing({.exclusiveRename = EINVAL, .plainRename = EPERM, .link = EPERM});
  struct Case {
    const char* method;
    Json args;
    std::string want;
  } cases[] = {
      // The system's "rename <old> <new>: …" goes to the details only.
      {"RenameLibraryFile", request(lib / "Clip.mp4", lib, "newBaseName", "Film"),
       "Dieses Laufwerk kann nicht sicher umbenennen; die Datei behält ihren Namen. Benenne es im Dateimanager um "
       "oder nutze ein anderes Laufwerk."},
      {"RenameLibraryContainer", request(lib / "Mix", lib, "newName", "Sammlung"),
       "Dieses Laufwerk kann nicht sicher umbenennen; der Ordner behält seinen Namen. Benenne es im Dateimanager um "
       "oder nutze ein anderes Laufwerk."},
      {"DeleteLibraryFile", Json::array({(lib / "Clip.mp4").string()}),
       "Dieses Laufwerk erlaubt kein sicheres Verschieben in den Papierkorb; die Datei bleibt, wo sie ist. Lösche die "
       "Datei im Dateimanager endgültig oder verschiebe sie auf ein anderes Laufwerk."},
  };
  // The cases share one library without a reset: the delete needs Clip.mp4 still under the name
  // that the refused rename left it.
  for (const auto& c : cases) {
    auto answer = call(c.method, c.args);
    ASSERT_FALSE(answer) << c.method;
    EXPECT_EQ(answer.error(), c.want);
    EXPECT_NE(answer.errorDetails().find("rename"), std::string::npos) << c.method << ": " << answer.errorDetails();
  }
  EXPECT_EQ(namesIn(lib), (std::set<std::string>{"Lied.mp3", "_thumbs", "Clip.mp4", "Taken.mp4", "Mix"}));
  EXPECT_EQ(namesIn(lib / "_thumbs"), std::set<std::string>{"Lied.jpg"});
  EXPECT_EQ(readFile(lib / "Clip.mp4"), "clip");
  // Not even an empty trash folder may remain after the refused delete.
  EXPECT_FALSE(fs::exists(trash));
}

}  // namespace
}  // namespace kavrin
