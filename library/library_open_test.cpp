/*
 * Runs the opening functions against a shell script that takes the place of xdg-open and logs its
 * calls, then compares the log, the messages and the playlist files with what is expected. Each
 * test gets its own folders and PATH from the fixture. The opener runs in the background, so tests
 * that expect a call poll the log, and one that expects none waits briefly before looking.
 * Relative paths are tested by changing the current folder of the whole process for a moment.
 */
#include "library/library_open.h"

#include <chrono>
#include <sstream>
#include <sys/stat.h>
#include <thread>

#include <gtest/gtest.h>

#include "testing/test_env.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::writeFile;

// A stand-in opener early on PATH: each call appends its argument count and
// arguments to a log.
class LibraryOpenTest : public ::testing::Test {
 protected:
  // Declared first because the paths below are built from it, and members are initialized in the
  // order of their declaration.
  testing::ScopedTestEnv env;
  // Resolved to its real path, so that expected texts match absolute paths built from the current
  // folder, which the system reports without links.
  fs::path root = fs::canonical(env.root());
  fs::path lib = root / "Lib";
  fs::path log = root / "opened.txt";

  void SetUp() override {
    fs::create_directories(lib);
    fs::create_directories(env.tmp());
    // One line per call, such as "1|/r/Lib/a.mp4": the count before the bar shows that a path
    // arrived as a single argument, and ">>" keeps the lines of earlier calls.
    writeFile(root / "bin" / "xdg-open", "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '" + log.string() + "'\n");
    fs::permissions(root / "bin" / "xdg-open", fs::perms::owner_all);
    // The script's folder comes first and so wins over an installed xdg-open; the system folders
    // stay for the shell and its tools.
    env.set("PATH", (root / "bin").string() + ":/usr/bin:/bin");
  }

  // The opener runs detached: waits until it logged `count` calls.
  std::vector<std::string> opened(std::size_t count) {
    std::vector<std::string> lines;
    // Gives up after 250 rounds of 20 ms, about five seconds, and returns what was logged by then,
    // so the caller's comparison fails and shows the lines.
    for (int i = 0; i < 250; ++i) {
      // Each round reads the whole log again, so the lines of the round before must go.
      lines.clear();
      std::istringstream in(fs::exists(log) ? readFile(log) : "");
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      if (lines.size() >= count) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return lines;
  }

  // Looks only at the top level of the temporary folder, where buildTemporaryPlaylistFile puts its
  // files.
  std::vector<fs::path> playlistsInTmp() {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(env.tmp())) {
      if (e.path().extension() == ".m3u") out.push_back(e.path());
    }
    return out;
  }
};

TEST_F(LibraryOpenTest, RefusalsOfTheOpenersNameTheirCase) {
  writeFile(lib / "notes.txt", "x");
  fs::create_directories(lib / "Album.mp4");
  struct Case {
    std::string what;
    FileResult<> result;
    std::string text;
  };
  // The calls run while this array is built, so the loop below only compares finished results.
  const Case cases[] = {
      {"text file", OpenLibraryFile((lib / "notes.txt").string()),
       "Nur reguläre Mediendateien können abgespielt werden."},
      {"folder named like media", OpenLibraryFile((lib / "Album.mp4").string()),
       "Es wurde eine Datei erwartet, aber ein Ordner übergeben."},
      {"blank file", OpenLibraryFile("  "), "Kein gültiger Dateipfad übergeben."},
      {"missing file", OpenLibraryFile((lib / "gone.mp3").string()),
       "Die Datei ist nicht mehr vorhanden. Prüfe, ob ihr Laufwerk angeschlossen ist, und aktualisiere die "
       "Bibliothek."},
      {"folder to reveal as item", ShowItemInFolder(lib.string()),
       "Es wurde eine Datei erwartet, aber ein Ordner übergeben."},
      {"blank path", OpenPath("."), "Kein gültiger Pfad übergeben."},
      {"missing path", ShowPathInFolder((lib / "gone").string()),
       "Der Ordner ist nicht mehr vorhanden. Prüfe, ob sein Laufwerk angeschlossen ist, und aktualisiere die "
       "Bibliothek."},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.result) << c.what;
    EXPECT_EQ(c.result.error().message(), c.text) << c.what;
  }
  // A wrongly started opener would write its log a little later; without the pause the check could
  // pass too early.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(fs::exists(log));
}

// What the page shows of a failed open names the cause and what to do and
// holds no path; the system's own text is kept for the details.
TEST_F(LibraryOpenTest, FailuresNameTheCauseAndWhatToDoWithTheSystemsTextInTheDetails) {
  writeFile(lib / "Clip.mp4", "v");
  // Stays empty, to serve as a PATH without xdg-open further down.
  fs::create_directories(root / "nobin");
  struct Case {
    std::string what;
    Error failure;
    OpenedItem item;
    std::string text;
    std::string details;
  };
  // An unexpected success becomes an empty Error, which then fails the text comparison instead of
  // reading an error that is not there.
  auto failureOf = [](const FileResult<>& result) { return result ? Error() : result.error(); };
  const std::string gone = (lib / "gone.mp3").string();
  // The first two failures arrive already worded by ensureExisting; the rest are built by hand.
  // The EPERM row has an extra wrap that must not show in the details, and EAGAIN has no case of
  // its own, so it gets the general sentence.
  const Case cases[] = {
      {"missing file", failureOf(OpenLibraryFile(gone)), OpenedItem::file,
       "Die Datei ist nicht mehr vorhanden. Prüfe, ob ihr Laufwerk angeschlossen ist, und aktualisiere die "
       "Bibliothek.",
       "stat " + gone + ": No such file or directory"},
      {"missing folder", failureOf(OpenPath((lib / "Gone").string())), OpenedItem::folder,
       "Der Ordner ist nicht mehr vorhanden. Prüfe, ob sein Laufwerk angeschlossen ist, und aktualisiere die "
       "Bibliothek.",
       "stat " + (lib / "Gone").string() + ": No such file or directory"},
      {"file without rights", systemFileError("stat", "/m/a.mp4", EACCES), OpenedItem::file,
       "Dir fehlen die Rechte, diese Datei zu öffnen. Prüfe ihre Rechte und versuche es dann erneut.",
       "stat /m/a.mp4: Permission denied"},
      {"folder without rights", systemFileError("stat", "/m/A", EPERM).wrap("Ordner: stat /m/A"), OpenedItem::folder,
       "Dir fehlen die Rechte, diesen Ordner zu öffnen. Prüfe seine Rechte und versuche es dann erneut.",
       "stat /m/A: Operation not permitted"},
      {"playlist not started", systemFileError("fork", "/usr/bin/xdg-open", EAGAIN), OpenedItem::playlist,
       "Die Playlist konnte nicht gestartet werden. Die Details nennen die Antwort des Systems.",
       "fork /usr/bin/xdg-open: Resource temporarily unavailable"},
      {"a text of ours", plainFileError("Nur reguläre Mediendateien können abgespielt werden."), OpenedItem::file,
       "Nur reguläre Mediendateien können abgespielt werden.", ""},
  };
  for (const auto& c : cases) {
    const Error shown = wordedOpenFailure(c.failure, c.item);
    EXPECT_EQ(shown.message(), c.text) << c.what;
    EXPECT_EQ(shown.details(), c.details) << c.what;
    EXPECT_EQ(wordedOpenFailure(shown, c.item).message(), c.text) << c.what << ": worded once";
  }

  // Without the desktop's opener the call says which program to install.
  env.set("PATH", (root / "nobin").string());
  // The clip exists and is a media file, so every check passes and the failure can only come from
  // starting the opener.
  auto noOpener = OpenLibraryFile((lib / "Clip.mp4").string());
  ASSERT_FALSE(noOpener);
  const Error shown = wordedOpenFailure(noOpener.error(), OpenedItem::file);
  EXPECT_EQ(shown.message(),
            "Zum Öffnen fehlt das Programm „xdg-open“. Installiere das Paket xdg-utils und versuche es dann erneut.");
  EXPECT_EQ(shown.details(), "exec: \"xdg-open\": executable file not found in $PATH");
  EXPECT_FALSE(fs::exists(log));
}

TEST_F(LibraryOpenTest, TheOpenerOnlyEverGetsAbsolutePaths) {
  // A relative name starting with "-" would read as an option of the opener.
  writeFile(lib / "-x.mp4", "v");
  writeFile(lib / "Sub" / "Song.mp3", "a");
  const fs::path cwd = fs::current_path();
  // Relative paths are resolved against the current folder, which belongs to the whole process.
  fs::current_path(lib);
  auto media = OpenLibraryFile("-x.mp4");
  auto item = ShowItemInFolder("Sub/Song.mp3");
  auto folder = ShowPathInFolder("Sub");
  // Restored before the first ASSERT, which leaves the test at once on failure and would keep
  // later tests in this folder.
  fs::current_path(cwd);
  ASSERT_TRUE(media) << media.error().message();
  ASSERT_TRUE(item) << item.error().message();
  ASSERT_TRUE(folder) << folder.error().message();
  // Already absolute, but the ".." must be cleaned away: the opener should see the same path as
  // for "-x.mp4" above.
  ASSERT_TRUE(OpenPath((lib / "Sub" / ".." / "-x.mp4").string()));

  auto lines = opened(4);
  // The four openers run independently and may log in any order. Sorted, "-x.mp4" comes before
  // "Sub", as "-" is less than "S".
  std::sort(lines.begin(), lines.end());
  // "Sub" appears twice: once as the folder that holds Song.mp3, once as the folder asked for.
  EXPECT_EQ(lines, (std::vector<std::string>{"1|" + (lib / "-x.mp4").string(), "1|" + (lib / "-x.mp4").string(),
                                             "1|" + (lib / "Sub").string(), "1|" + (lib / "Sub").string()}));
}

TEST_F(LibraryOpenTest, PlaylistListsEachExistingAbsolutePathOnce) {
  writeFile(lib / "A.mp3", "a");
  writeFile(lib / "B.mp4", "b");
  writeFile(lib / "Bad\nName.mp3", "c");
  const fs::path cwd = fs::current_path();
  fs::current_path(lib);
  // Of six entries two remain: "./A.mp3" repeats the first, "gone.mp3" is missing, the last is a
  // folder, and the name with a line feed is the only one counted as omitted.
  auto played = PlayLibraryPlaylist(
      {"A.mp3", (lib / "B.mp4").string(), "./A.mp3", "gone.mp3", (lib / "Bad\nName.mp3").string(), lib.string()},
      "Mein Mix");
  fs::current_path(cwd);
  ASSERT_TRUE(played) << played.error().message();
  EXPECT_EQ(played->omitted, 1);
  EXPECT_EQ(played->status, "Eine Datei mit Zeilenumbruch im Namen wurde nicht in die Playlist aufgenommen.");

  const fs::path playlist = played->playlistPath;
  EXPECT_EQ(playlist.parent_path(), env.tmp());
  const std::string name = playlist.filename().string();
  EXPECT_TRUE(name.starts_with("Mein Mix-") && name.ends_with(".m3u")) << name;
  struct stat st{};
  ASSERT_EQ(::stat(playlist.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also holds.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(readFile(playlist), "#EXTM3U\n" + (lib / "A.mp3").string() + "\n" + (lib / "B.mp4").string() + "\n");
  // The opener is called once, with the playlist and not with its entries.
  EXPECT_EQ(opened(1), std::vector<std::string>{"1|" + playlist.string()});
}

TEST_F(LibraryOpenTest, PlaylistRefusalsLeaveNoFile) {
  auto none = PlayLibraryPlaylist({}, "x");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "Keine Playlist-Dateien übergeben.");
  // Unlike the empty list, which is refused before a file is created, this one gets as far as a
  // file on disk that has to be removed again.
  auto missing = PlayLibraryPlaylist({(lib / "gone.mp3").string(), (lib / "also.mp4").string()}, "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "Für diese Playlist wurden keine lokalen Medien gefunden.");
  // Has to come before the next part, which leaves a playlist in the same folder.
  EXPECT_TRUE(playlistsInTmp().empty());

  // A blank name falls back to "playlist" plus digits.
  writeFile(lib / "A.mp3", "a");
  auto built = buildTemporaryPlaylistFile({(lib / "A.mp3").string()}, "  ");
  ASSERT_TRUE(built) << built.error().message();
  const std::string name = fs::path(built->path).filename().string();
  ASSERT_TRUE(name.starts_with("playlist-") && name.ends_with(".m3u")) << name;
  // "playlist-" has 9 characters and ".m3u" has 4, 13 together: "playlist-4711.m3u" is 17 long, so
  // the 4 characters from position 9 are "4711".
  const std::string digits = name.substr(9, name.size() - 13);
  EXPECT_FALSE(digits.empty());
  EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << name;
}

}  // namespace
}  // namespace kavrin
