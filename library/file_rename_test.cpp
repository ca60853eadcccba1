#include "library/file_rename.h"

#include <cerrno>
#include <set>

#include <gtest/gtest.h>

#include "library/metadata_cache.h"
#include "library/container_rename.h"
#include "shell/app.h"
#include "shell/bridge.h"
#include "testing/library_cache_files.h"
#include "testing/test_env.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::writeFile;

using testing::namesIn;

class FileRenameTest : public ::testing::Test {
 protected:
  testing::ScopedTestEnv env;
  fs::path lib = fs::canonical(env.root()) / "Lib";
  std::unique_ptr<App> app;

  void SetUp() override {
    fs::create_directories(lib);
    app = std::make_unique<App>(AppTestSeams{});
  }
  LibraryFileRenameRequest request(const fs::path& file, const std::string& name) {
    return {file.string(), lib.string(), name};
  }
};

TEST_F(FileRenameTest, KeepsTheStoredExtensionAndCleansTheName) {
  writeFile(lib / "Alt.MP4", "video");
  auto preview = PreviewLibraryFileRename(*app, request(lib / "Alt.MP4", " Neu.mp4 "));
  EXPECT_TRUE(preview.valid) << preview.message;
  EXPECT_TRUE(preview.changed);
  EXPECT_FALSE(preview.sanitized);
  EXPECT_EQ(preview.newName, "Neu.MP4");
  EXPECT_EQ(preview.targetPath, (lib / "Neu.MP4").string());
  EXPECT_TRUE(fs::exists(lib / "Alt.MP4"));

  auto renamed = RenameLibraryFile(*app, request(lib / "Alt.MP4", "Neu.mp4"));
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
  const struct {
    const char* method;
    Json request;
    const char* error;
  } cases[] = {
      {"RenameLibraryFile", Json{{"path", 5}, {"libraryRoot", lib.string()}, {"newBaseName", "Neu"}},
       "Ungültige Umbenennung: \"path\" muss ein Text sein"},
      {"PreviewLibraryFileRename", Json{{"path", (lib / "Alt.mp4").string()}, {"newBaseName", true}},
       "Ungültige Umbenennung: \"newBaseName\" muss ein Text sein"},
      {"RenameLibraryContainer", Json{{"path", lib.string()}, {"libraryRoot", lib.string()}, {"newName", Json::array({"Neu"})}},
       "Ungültige Umbenennung: \"newName\" muss ein Text sein"},
  };
  for (const auto& c : cases) {
    BridgeFailure failure = BridgeFailure::none;
    auto answer = bridgeTable().call(*app, c.method, Json::array({c.request}), &failure);
    ASSERT_FALSE(answer) << c.method;
    EXPECT_EQ(answer.error(), c.error);
    EXPECT_EQ(failure, BridgeFailure::badArguments);
  }
  EXPECT_EQ(namesIn(lib), std::set<std::string>{"Alt.mp4"});
}

// A name over the file system's limit is refused in German before
// anything is touched; a name that just fits is taken.
TEST_F(FileRenameTest, ANameOverTheFileSystemsLimitIsRefusedInGerman) {
  writeFile(lib / "Mix" / "Song.mp3", "one");
  writeFile(lib / "Mix" / "_thumbs" / "Song.jpg", "t");
  const std::string text = "Der Name ist zu lang: dieses Laufwerk erlaubt höchstens 255 Bytes je Name.";
  // 230 letters and eleven "ä" make 252 bytes: with ".mp3" one too many.
  for (const std::string& name : {std::string(200, 'a') + std::string(30, 'b') + "äääääääääää", std::string(300, 'x')}) {
    auto preview = PreviewLibraryFileRename(*app, request(lib / "Mix" / "Song.mp3", name));
    EXPECT_FALSE(preview.valid);
    EXPECT_EQ(preview.message, text);
    auto renamed = RenameLibraryFile(*app, request(lib / "Mix" / "Song.mp3", name));
    ASSERT_FALSE(renamed);
    EXPECT_EQ(renamed.error().message(), text);
    auto folder = RenameLibraryContainer(
        *app, LibraryContainerRenameRequest{(lib / "Mix").string(), lib.string(), name + name});
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().message(), text);
  }
  EXPECT_EQ(namesIn(lib / "Mix"), (std::set<std::string>{"Song.mp3", "_thumbs"}));
  auto fits = RenameLibraryFile(*app, request(lib / "Mix" / "Song.mp3", std::string(251, 'y')));
  ASSERT_TRUE(fits) << fits.error().message();
  EXPECT_EQ(namesIn(lib / "Mix" / "_thumbs"), std::set<std::string>{std::string(251, 'y') + ".jpg"});
}

TEST_F(FileRenameTest, RefusalsAnswerInThePreviewAndFailTheRename) {
  writeFile(lib / "Song.mp3", "one");
  writeFile(lib / "Taken.mp3", "two");
  writeFile(lib / "notes.txt", "n");
  writeFile(fs::path(env.root()) / "Outside.mp3", "o");
  struct Case {
    fs::path file;
    std::string name;
    std::string text;
  };
  const Case cases[] = {
      {lib / "Song.mp3", "Taken", "Dieser Dateiname ist bereits vorhanden."},
      {lib / "Song.mp3", "   ", "Bitte gib einen Dateinamen ein."},
      {lib / "Song.mp3", ".mp3", "Bitte gib einen Dateinamen ein."},
      {lib / "notes.txt", "x", "Dieser Dateityp kann in der Bibliothek nicht umbenannt werden."},
      {fs::path(env.root()) / "Outside.mp3", "x", "Die Datei liegt außerhalb des Bibliotheksordners."},
  };
  for (const auto& c : cases) {
    auto preview = PreviewLibraryFileRename(*app, request(c.file, c.name));
    EXPECT_FALSE(preview.valid) << c.text;
    EXPECT_EQ(preview.message, c.text);
    auto renamed = RenameLibraryFile(*app, request(c.file, c.name));
    ASSERT_FALSE(renamed) << c.text;
    EXPECT_EQ(renamed.error().message(), c.text);
  }
  EXPECT_EQ(readFile(lib / "Song.mp3"), "one");
  EXPECT_EQ(readFile(lib / "Taken.mp3"), "two");

  auto same = RenameLibraryFile(*app, request(lib / "Song.mp3", "Song"));
  ASSERT_TRUE(same);
  EXPECT_FALSE(same->changed);
  EXPECT_EQ(same->newPath, same->oldPath);
  EXPECT_EQ(PreviewLibraryFileRename(*app, request(lib / "Song.mp3", "Song")).message,
            "Der Dateiname bleibt unverändert.");
}

TEST_F(FileRenameTest, ASharedThumbnailIsCopiedAndAnOwnOneMoved) {
  writeFile(lib / "Song.mp3", "a");
  writeFile(lib / "Song.m4a", "b");
  writeFile(lib / "Solo.mp3", "c");
  writeFile(lib / "_thumbs" / "Song.jpg", "shared");
  writeFile(lib / "_thumbs" / "Solo.png", "own");

  auto hit = RenameLibraryFile(*app, request(lib / "Song.mp3", "Hit"));
  ASSERT_TRUE(hit) << hit.error().message();
  EXPECT_EQ(hit->thumbnailPath, (lib / "_thumbs" / "Hit.jpg").string());
  auto solo = RenameLibraryFile(*app, request(lib / "Solo.mp3", "Alone"));
  ASSERT_TRUE(solo) << solo.error().message();
  EXPECT_EQ(namesIn(lib / "_thumbs"), (std::set<std::string>{"Song.jpg", "Hit.jpg", "Alone.png"}));
  EXPECT_EQ(readFile(lib / "_thumbs" / "Hit.jpg"), "shared");
  EXPECT_EQ(namesIn(lib), (std::set<std::string>{"Hit.mp3", "Song.m4a", "Alone.mp3", "_thumbs"}));
}

TEST_F(FileRenameTest, AFailedMediaMoveUndoesTheThumbnailStep) {
  writeFile(lib / "Song.mp3", "a");
  writeFile(lib / "Other.mp3", "b");
  writeFile(lib / "Other.m4a", "c");
  writeFile(lib / "_thumbs" / "Song.jpg", "own");
  writeFile(lib / "_thumbs" / "Other.jpg", "shared");
  VolumeOps failingMedia;
  failingMedia.renameEntry = [](int dirFd, const std::string& from, const std::string& to, unsigned flags) {
    if (from.ends_with(".mp3")) return EIO;
    return systemExclusiveRenameAt(dirFd, from, dirFd, to, flags);
  };
  for (const char* name : {"Song", "Other"}) {
    auto renamed = renameLibraryFile(*app, {(lib / (std::string(name) + ".mp3")).string(), lib.string(), "Neu"},
                                     failingMedia);
    ASSERT_FALSE(renamed) << name;
    EXPECT_TRUE(renamed.error().message().starts_with("Datei konnte nicht umbenannt werden: "))
        << renamed.error().message();
  }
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
  int calls = 0;
  swapping.renameEntry = [&](int dirFd, const std::string& from, const std::string& to, unsigned flags) {
    if (++calls == 1) fs::rename(env.root() / "intruder", lib / "Song.mp3");
    return systemExclusiveRenameAt(dirFd, from, dirFd, to, flags);
  };
  auto renamed = renameLibraryFile(*app, {(lib / "Song.mp3").string(), lib.string(), "Hit"}, swapping);
  ASSERT_FALSE(renamed);
  EXPECT_TRUE(renamed.error().message().starts_with("Mediendatei hat sich während des Umbenennens geändert: "))
      << renamed.error().message();
  EXPECT_GE(calls, 1);
  EXPECT_EQ(namesIn(lib), (std::set<std::string>{"Song.mp3", "_thumbs"}));
  EXPECT_EQ(readFile(lib / "Song.mp3"), "swapped in");
  EXPECT_EQ(namesIn(lib / "_thumbs"), std::set<std::string>{"Song.jpg"});
  EXPECT_EQ(readFile(lib / "_thumbs" / "Song.jpg"), "thumb");
}

TEST_F(FileRenameTest, TheCacheEntryMovesToTheNewPath) {
  writeFile(lib / "Song.mp3", "a");
  writeFile(lib / "_thumbs" / "Song.jpg", "jpg");
  LibraryMetadataCache cache;
  libraryMetadataCacheEntry entry;
  entry.probeStatus = "success";
  entry.probe.DurationSeconds = 42;
  cache.entries[normalizeLibraryCachePath((lib / "Song.mp3").string())] = entry;
  ASSERT_TRUE(testing::writeLibraryCacheFile(cache));

  ASSERT_TRUE(RenameLibraryFile(*app, request(lib / "Song.mp3", "Hit")));
  LibraryMetadataCache after = testing::libraryCacheOnDisk();
  ASSERT_EQ(after.entries.size(), 1u);
  const auto& [key, moved] = *after.entries.begin();
  EXPECT_EQ(key, (lib / "Hit.mp3").string());
  EXPECT_EQ(moved.probeStatus, "success");
  EXPECT_EQ(moved.probe.DurationSeconds, 42);
  EXPECT_EQ(moved.sizeBytes, 1);
  EXPECT_EQ(moved.thumbnailPath, (lib / "_thumbs" / "Hit.jpg").string());
  EXPECT_EQ(moved.thumbnailSignature, fileCacheSignature((lib / "_thumbs" / "Hit.jpg").string()));
  EXPECT_FALSE(moved.thumbnailData.empty());
}

}  // namespace
}  // namespace kavrin
