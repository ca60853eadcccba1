/*
 * Runs the page's calls against a small tree in which a library folder lies beside a folder that
 * must stay untouched, and checks that calls reach only the folder recorded by the latest listing.
 * A test lists a folder, sends requests through the bridge table, compares the error text, and
 * then looks at the disk for side effects. The order of listings is part of what is tested, since
 * each replaces the recorded folder. Paths below lib, the link inside it and a link to it cover
 * the difference between how a path is written and where it leads.
 */
#include "library/library_folder_guard.h"

#include <set>

#include <gtest/gtest.h>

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

// The page's calls through the program's own table. An opener early on PATH
// logs what it is given, so a refused open shows as an empty log.
class LibraryFolderGuardTest : public ::testing::Test {
 protected:
  testing::ScopedTestEnv env;
  // Canonical because the listing resolves its root with realpath: if the temporary folder were
  // itself reached through a link, expected paths such as lib / "Lied.mp3" would not match the
  // answers. The members below build on this one, so their order matters.
  fs::path root = fs::canonical(env.root());
  fs::path lib = root / "Lib";
  fs::path outside = root / "Outside";
  fs::path trash = root / "data" / "Trash";
  fs::path opened = root / "opened.txt";
  // Declared last, so it is destroyed first, while the test environment still stands.
  std::unique_ptr<App> app;

  void SetUp() override {
    writeFile(lib / "Song.mp3", "song");
    writeFile(lib / "Album" / "a.mp3", "a");
    writeFile(outside / "secret.mp3", "secret");
    writeFile(outside / "video.mp4", "video");
    writeFile(outside / "Album" / "b.mp3", "b");
    // By its text, lib/escape/secret.mp3 lies inside the library, yet it names outside/secret.mp3.
    // This is the case a plain prefix comparison would let through.
    fs::create_directory_symlink(outside, lib / "escape");
    writeFile(root / "bin" / "xdg-open", "#!/bin/sh\necho \"$1\" >> '" + opened.string() + "'\n");
    // Without the execute bit the PATH search would pass over this script and could run an opener
    // installed in /usr/bin.
    fs::permissions(root / "bin" / "xdg-open", fs::perms::owner_all);
    env.set("PATH", (root / "bin").string() + ":/usr/bin:/bin");
    AppTestSeams seams;
    // This folder is never created, so a search there finds no tool. Listings still succeed,
    // because a file whose probe fails is listed all the same.
    seams.toolSearchDirs = std::vector<fs::path>{root / "no-tools"};
    app = std::make_unique<App>(seams);
  }

  BridgeAnswer call(std::string_view method, Json args) { return bridgeTable().call(*app, method, args); }
  // ASSERT_TRUE needs a void function and returns only from this helper, so the calling test runs
  // on after a failure. A missing folder is no failure here: its listing answers an empty list.
  void list(const fs::path& folder) {
    auto listed = call("ListLibraryFiles", Json::array({folder.string()}));
    ASSERT_TRUE(listed) << listed.error();
  }
  // The key of the new name differs by call: newBaseName for a file, whose extension is kept, and
  // newName for a container.
  static Json renameRequest(const fs::path& path, const fs::path& libraryRoot, const char* nameKey, const char* name) {
    return Json::array({Json{{"path", path.string()}, {"libraryRoot", libraryRoot.string()}, {nameKey, name}}});
  }
};

TEST_F(LibraryFolderGuardTest, CallsOutsideTheListedLibraryFolderTouchNothing) {
  list(lib);
  const std::string outsideText = kOutsideLibraryFolderText;
  // Path and library root are checked separately, so an outside file is refused even when the
  // request names lib as its root. The operator / keeps "..", so that path begins with lib's text
  // and is still refused. A path through the link gets the other message, but lib/escape passed as
  // the root resolves to outside and gets the outside text. In the playlist to play, one outside
  // file refuses the whole call, although Song.mp3 is allowed.
  struct Case {
    const char* method;
    Json args;
    std::string want;
  } cases[] = {
      {"DeleteLibraryFile", Json::array({(outside / "secret.mp3").string()}), outsideText},
      {"DeleteLibraryFile", Json::array({(lib / ".." / "Outside" / "secret.mp3").string()}), outsideText},
      {"DeleteLibraryFile", Json::array({"secret.mp3"}), outsideText},
      {"DeleteLibraryFile", Json::array({(lib / "escape" / "secret.mp3").string()}),
       "Der Pfad ist nicht eindeutig oder führt über eine symbolische Verknüpfung; es wurde nichts verändert."},
      {"DeleteLibraryPlaylist",
       Json::array(
           {Json::array({(outside / "Album" / "b.mp3").string()}), (outside / "Album").string(), outside.string()}),
       outsideText},
      {"DeleteLibraryPlaylist",
       Json::array({Json::array({(lib / "escape" / "Album" / "b.mp3").string()}), (lib / "escape" / "Album").string(),
                    lib.string()}),
       "Der Pfad ist nicht eindeutig oder führt über eine symbolische Verknüpfung; es wurde nichts verändert."},
      {"RenameLibraryFile", renameRequest(outside / "secret.mp3", outside, "newBaseName", "Neu"), outsideText},
      {"RenameLibraryFile", renameRequest(outside / "secret.mp3", lib, "newBaseName", "Neu"), outsideText},
      {"RenameLibraryContainer", renameRequest(outside / "Album", outside, "newName", "Neu"), outsideText},
      {"RenameLibraryContainer", renameRequest(lib / "escape", lib / "escape", "newName", "Neu"), outsideText},
      {"RepairMissingLibraryVideoThumbnails", Json::array({outside.string()}), outsideText},
      {"RepairMissingLibraryVideoThumbnails", Json::array({(lib / "escape").string()}), outsideText},
      {"OpenLibraryFile", Json::array({(outside / "secret.mp3").string()}), outsideText},
      {"ShowItemInFolder", Json::array({(outside / "secret.mp3").string()}), outsideText},
      {"ShowPathInFolder", Json::array({outside.string()}), outsideText},
      {"PlayLibraryPlaylist",
       Json::array({Json::array({(lib / "Song.mp3").string(), (outside / "secret.mp3").string()}), "Mix"}),
       outsideText},
  };
  // The cases share one tree without a reset, so the disk checks at the end cover all of them
  // together.
  for (const auto& c : cases) {
    auto answer = call(c.method, c.args);
    ASSERT_FALSE(answer) << c.method << " " << c.args.dump();
    EXPECT_EQ(answer.error(), c.want) << c.method << " " << c.args.dump();
  }
  // The previews answer the same refusal as their message.
  for (const auto& [method, key] :
       {std::pair{"PreviewLibraryFileRename", "newBaseName"}, std::pair{"PreviewLibraryContainerRename", "newName"}}) {
    auto preview = call(method, renameRequest(outside / "Album", outside, key, "Neu"));
    ASSERT_TRUE(preview) << method;
    EXPECT_EQ((*preview)["valid"], false) << method;
    EXPECT_EQ((*preview)["message"], outsideText) << method;
  }

  // Comparing the whole set shows additions as well as losses: an entry renamed to "Neu" or a
  // picture written beside video.mp4 would fail here.
  EXPECT_EQ(namesIn(outside), (std::set<std::string>{"secret.mp3", "video.mp4", "Album"}));
  EXPECT_EQ(readFile(outside / "secret.mp3"), "secret");
  EXPECT_EQ(readFile(outside / "Album" / "b.mp3"), "b");
  EXPECT_FALSE(fs::exists(trash));
  // The opener script creates this file on its first run, so its absence means that no open got
  // through.
  EXPECT_FALSE(fs::exists(opened));
}

// The folder listed last is the library folder: one listed before it no
// longer is, until the page lists it again.
TEST_F(LibraryFolderGuardTest, OnlyTheFolderListedLastIsTheLibrary) {
  const std::string song = (lib / "Song.mp3").string();
  // Nothing has been listed yet, so no folder is recorded and even a file inside lib is refused.
  auto before = call("DeleteLibraryFile", Json::array({song}));
  ASSERT_FALSE(before);
  EXPECT_EQ(before.error(), kOutsideLibraryFolderText);

  list(lib);
  list(outside);
  auto elsewhere = call("DeleteLibraryFile", Json::array({song}));
  ASSERT_FALSE(elsewhere);
  EXPECT_EQ(elsewhere.error(), kOutsideLibraryFolderText);
  EXPECT_EQ(readFile(lib / "Song.mp3"), "song");

  // The refresh names the library folder as the listing does.
  auto refreshed = call("RefreshLibraryFiles", Json::array({lib.string()}));
  ASSERT_TRUE(refreshed) << refreshed.error();
  // The same request was refused twice above, so only the recorded folder decides the outcome.
  auto deleted = call("DeleteLibraryFile", Json::array({song}));
  ASSERT_TRUE(deleted) << deleted.error();
  EXPECT_EQ(namesIn(trash / "files"), std::set<std::string>{"Song.mp3"});

  // A folder that is gone records none: nothing may be touched then.
  list(root / "gone");
  // The file still exists and lib was recorded until now, so the refusal shows that listing a
  // missing folder clears the record instead of keeping the old one.
  auto gone = call("DeleteLibraryFile", Json::array({(lib / "Album" / "a.mp3").string()}));
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), kOutsideLibraryFolderText);
}

// A library folder that is a link is resolved once, when it is listed: the
// calls work on its real folder, and a link that points elsewhere later
// does not take the library along.
TEST_F(LibraryFolderGuardTest, ALinkedLibraryFolderIsResolvedWhenListed) {
  const fs::path linked = root / "Videos";
  fs::create_directory_symlink(lib, linked);
  list(linked);

  // The path is given below the real folder, as the listing sends it, while the root is still the
  // link. Both are accepted because the link resolves to the recorded lib.
  auto renamed = call("RenameLibraryFile", renameRequest(lib / "Song.mp3", linked, "newBaseName", "Lied"));
  ASSERT_TRUE(renamed) << renamed.error();
  EXPECT_EQ((*renamed)["newPath"], (lib / "Lied.mp3").string());
  auto repaired = call("RepairMissingLibraryVideoThumbnails", Json::array({linked.string()}));
  ASSERT_TRUE(repaired) << repaired.error();
  auto deleted = call("DeleteLibraryFile", Json::array({(lib / "Lied.mp3").string()}));
  ASSERT_TRUE(deleted) << deleted.error();

  // The link is turned without a new listing, so the record stays at lib while Videos now leads to
  // outside. Videos/Album exists there too, so a missing folder cannot be what refuses the rename.
  fs::remove(linked);
  fs::create_directory_symlink(outside, linked);
  auto moved = call("RenameLibraryContainer", renameRequest(linked / "Album", linked, "newName", "Neu"));
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error(), kOutsideLibraryFolderText);
  // The same argument was accepted before the link was turned: a root is resolved anew at each
  // call and compared with the folder recorded earlier.
  auto repair = call("RepairMissingLibraryVideoThumbnails", Json::array({linked.string()}));
  ASSERT_FALSE(repair);
  EXPECT_EQ(repair.error(), kOutsideLibraryFolderText);
  EXPECT_EQ(namesIn(outside), (std::set<std::string>{"secret.mp3", "video.mp4", "Album"}));
}

}  // namespace
}  // namespace kavrin
