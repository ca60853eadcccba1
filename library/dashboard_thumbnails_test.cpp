/*
 * Checks which pictures ReadDashboardThumbnails hands out for media files, both by direct calls
 * and through the bridge, and the signature check that names their content type. ffmpeg encodes
 * two tiny pictures once for the whole suite, and the tests write these bytes beside placeholder
 * media files in a library folder of their own. Expected answers are data URLs that the fixture
 * encodes itself, so they do not lean on the code under test. A successful read through the bridge
 * needs a ListLibraryFiles call first, while the direct calls name their root freely.
 */
#include "library/dashboard_thumbnails.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "library/image_sniff.h"
#include "core/app.h"
#include "core/bridge.h"
#include "testing/bridge_table.h"
#include "testing/media_generator.h"
#include "testing/test_env.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::writeFile;

TEST(ImageSniff, TellsImagesByTheirSignature) {
  using namespace std::string_literals;
  // The s suffix keeps the full length of each literal. Without it the bytes would end at the
  // first zero, and the icon case, which starts with one, would be empty. WEBP and WAVE share the
  // RIFF start and are told apart by the four letters at offset 8; a PNG signature cut after three
  // bytes must not count.
  struct Case {
    std::string bytes;
    const char* type;
  } cases[] = {
      {"\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s, "image/png"},
      {"\xFF\xD8\xFF\xE0\0\x10JFIF"s, "image/jpeg"},
      {"RIFF\x24\0\0\0WEBPVP8 "s, "image/webp"},
      {"RIFF\x24\0\0\0WAVEfmt "s, ""},
      {"GIF89a\x01\0"s, "image/gif"},
      {"BMxxxx"s, "image/bmp"},
      {"\0\0\1\0\1\0"s, "image/x-icon"},
      {"<!DOCTYPE html><html></html>"s, ""},
      {"\x89PN"s, ""},
      {""s, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(sniffImageContentType(c.bytes), c.type) << c.bytes;
}

class DashboardThumbnailsTest : public ::testing::Test {
 protected:
  static inline fs::path generated;
  static void SetUpTestSuite() {
    // mkdtemp replaces the six X in place, so the string has to be writable and names the real
    // folder only after the call.
    std::string tmpl = (fs::temp_directory_path() / "kavrin-dashboard-media-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    generated = tmpl;
    testing::runFfmpeg({"-f", "lavfi", "-i", "color=c=blue:s=16x16", "-frames:v", "1", (generated / "p.png").string()});
    testing::runFfmpeg({"-f", "lavfi", "-i", "color=c=red:s=16x16", "-frames:v", "1", (generated / "j.jpg").string()});
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    fs::remove_all(generated, ec);
  }

  // Members are built in this order, and lib needs env to exist. Each test gets a new fixture
  // object, and so an App in which no folder was listed yet.
  testing::ScopedTestEnv env;
  fs::path lib = env.root() / "Lib";
  App app;
  std::string png;
  std::string jpeg;

  void SetUp() override {
    png = readFile(generated / "p.png");
    jpeg = readFile(generated / "j.jpg");
    fs::create_directories(lib);
  }

  // A failed call is recorded as a test failure before it becomes an empty list, so a test that
  // expects an empty answer cannot pass because of an error.
  std::vector<DashboardThumbnail> read(const std::vector<std::string>& paths) {
    auto got = ReadDashboardThumbnails(lib.string(), paths);
    EXPECT_TRUE(got) << got.error().message();
    return got ? *got : std::vector<DashboardThumbnail>{};
  }

  // Base64 by hand: three bytes form a 24-bit number that is cut into four 6-bit digits, and "="
  // stands for digits without input. The single byte "M" (0x4D) gives n = 0x4D0000, digits 19 and
  // 16, and so "TQ==".
  static std::string dataURL(const std::string& type, const std::string& bytes) {
    std::string out = "data:" + type + ";base64,";
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
      // Without the unsigned cast a byte such as 0xFF could be negative and spill ones over the
      // higher bits.
      std::uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
      if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
      if (i + 2 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 2]);
      out += digits[(n >> 18) & 63];
      out += digits[(n >> 12) & 63];
      out += i + 1 < bytes.size() ? digits[(n >> 6) & 63] : '=';
      out += i + 2 < bytes.size() ? digits[n & 63] : '=';
    }
    return out;
  }
};

TEST_F(DashboardThumbnailsTest, AnswersTheSniffedTypeOfRealPictures) {
  writeFile(lib / "clip.mp4", "video");
  writeFile(lib / "_thumbs" / "clip.jpg", png);  // PNG bytes under a JPEG name
  writeFile(lib / "Album" / "song.mp3", "audio");
  writeFile(lib / "Album" / "_thumbs" / "song.jpg", jpeg);
  // The two bridge calls share app, which is how the second one knows the listed folder.
  ASSERT_TRUE(bridgeTable().call(app, "ListLibraryFiles", Json::array({lib.string()})));
  auto answer = bridgeTable().call(
      app, "ReadDashboardThumbnails",
      Json::array({lib.string(), Json::array({(lib / "clip.mp4").string(), (lib / "Album" / "song.mp3").string()})}));
  ASSERT_TRUE(answer) << answer.error();
  ASSERT_EQ(answer->size(), 2u);
  EXPECT_EQ((*answer)[0]["path"], (lib / "clip.mp4").string());
  EXPECT_EQ((*answer)[0]["thumbnailPath"], (lib / "_thumbs" / "clip.jpg").string());
  EXPECT_EQ((*answer)[0]["thumbnailData"], dataURL("image/png", png));
  EXPECT_EQ((*answer)[1]["thumbnailData"], dataURL("image/jpeg", jpeg));
}

// Through the bridge only what lies inside the library folder the page
// listed last is read: another root is refused, a media file outside is
// left out, and nothing is read before a folder was listed.
TEST_F(DashboardThumbnailsTest, TheBridgeReadsOnlyInsideTheListedLibraryFolder) {
  const fs::path other = env.root() / "Other";
  writeFile(lib / "clip.mp4", "video");
  // Here the picture's name keeps the media extension ("clip.mp4.jpg"); the previous test used the
  // form without it ("clip.jpg"). Both have to be found.
  writeFile(lib / "_thumbs" / "clip.mp4.jpg", jpeg);
  writeFile(other / "private.mp4", "video");
  writeFile(other / "private.jpg", jpeg);
  const BridgeTable& table = bridgeTable();
  auto ask = [&](const fs::path& root, const std::vector<fs::path>& paths) {
    Json list = Json::array();
    for (const auto& p : paths) list.push_back(p.string());
    return table.call(app, "ReadDashboardThumbnails", Json::array({root.string(), list}));
  };
  const std::string outside = "Der Pfad liegt außerhalb des Bibliotheksordners.";
  // The same request succeeds in part further down, so only the missing listing can be the reason
  // for this refusal.
  auto before = ask(lib, {lib / "clip.mp4"});
  ASSERT_FALSE(before);
  EXPECT_EQ(before.error(), outside);

  ASSERT_TRUE(table.call(app, "ListLibraryFiles", Json::array({lib.string()})));
  // A sibling, the parent and the file system root: a root that merely contains the listed folder
  // is refused as well.
  for (const fs::path& root : {other, env.root(), fs::path("/")}) {
    auto refused = ask(root, {other / "private.mp4"});
    ASSERT_FALSE(refused) << root;
    EXPECT_EQ(refused.error(), outside) << root;
  }
  // The second path begins with the library folder as text and leaves it through "..", so
  // comparing prefixes of the raw text would let it in. Paths outside are dropped without failing
  // the call.
  auto mixed = ask(lib, {other / "private.mp4", lib / ".." / "Other" / "private.mp4", lib / "clip.mp4"});
  ASSERT_TRUE(mixed) << mixed.error();
  ASSERT_EQ(mixed->size(), 1u);
  EXPECT_EQ((*mixed)[0]["path"], (lib / "clip.mp4").string());
  EXPECT_EQ((*mixed)[0]["thumbnailData"], dataURL("image/jpeg", jpeg));
}

TEST_F(DashboardThumbnailsTest, SkipsPicturesThatAreNoImagesOrTooBig) {
  writeFile(lib / "a.mp4", "video");
  writeFile(lib / "_thumbs" / "a.jpg", "<!DOCTYPE html><html><body>not a picture</body></html>");
  writeFile(lib / "a.png", png);  // the next candidate is tried
  writeFile(lib / "b.mp4", "video");
  writeFile(lib / "b.jpg", "<html></html>");
  writeFile(lib / "c.mp4", "video");
  writeFile(lib / "c.jpg", "");
  // The content begins with real JPEG bytes, so that its size is the reason to skip it.
  writeFile(lib / "c.webp", jpeg.substr(0, 3) + std::string(9 * 1024 * 1024, 'x'));  // 9 MiB
  auto got = read({(lib / "a.mp4").string(), (lib / "b.mp4").string(), (lib / "c.mp4").string()});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].thumbnailPath, (lib / "a.png").string());
  EXPECT_EQ(got[0].thumbnailData, dataURL("image/png", png));
}

TEST_F(DashboardThumbnailsTest, LooksAtTheFirstThreePathsOnceEach) {
  for (const char* name : {"a", "b", "c", "d"}) {
    writeFile(lib / (std::string(name) + ".mp4"), "video");
    writeFile(lib / (std::string(name) + ".jpg"), jpeg);
  }
  writeFile(env.root() / "outside.mp4", "video");
  writeFile(env.root() / "outside.jpg", jpeg);
  // Three entries are looked at, counted before anything is dropped: the outside file, a.mp4 and
  // its repetition. That leaves one answer, and c.mp4 and d.mp4 are not reached although they have
  // pictures.
  auto got = read({(env.root() / "outside.mp4").string(), (lib / "a.mp4").string(), (lib / "a.mp4").string(),
                   (lib / "c.mp4").string(), (lib / "d.mp4").string()});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].path, (lib / "a.mp4").string());
  // Relative and untidy forms of a path inside the root are the same file.
  auto tidy = read({" " + lib.string() + "/./b.mp4 ", lib.string() + "/x/../c.mp4", (lib / "notes.txt").string()});
  // notes.txt was never written; it brings neither an entry nor an error.
  ASSERT_EQ(tidy.size(), 2u);
  EXPECT_EQ(tidy[0].path, (lib / "b.mp4").string());
  EXPECT_EQ(tidy[1].path, (lib / "c.mp4").string());
}

TEST_F(DashboardThumbnailsTest, RefusesLinksOnTheWay) {
  writeFile(env.root() / "real" / "x.mp4", "video");
  writeFile(env.root() / "real" / "x.jpg", jpeg);
  // Three places for a link: the media file itself (with a real picture beside it), a folder on
  // the way, and the picture of a real media file.
  fs::create_symlink(env.root() / "real" / "x.mp4", lib / "linked.mp4");
  writeFile(lib / "linked.jpg", jpeg);
  fs::create_symlink(env.root() / "real", lib / "linked-folder");
  writeFile(lib / "own.mp4", "video");
  fs::create_symlink(env.root() / "real" / "x.jpg", lib / "own.jpg");
  EXPECT_TRUE(
      read({(lib / "linked.mp4").string(), (lib / "linked-folder" / "x.mp4").string(), (lib / "own.mp4").string()})
          .empty());
  // A pipe named like a picture never blocks.
  writeFile(lib / "p.mp4", "video");
  // Opening a pipe for reading normally waits for a writer. There is none here, so a blocking open
  // would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo((lib / "p.jpg").c_str(), 0600), 0);
  EXPECT_TRUE(read({(lib / "p.mp4").string()}).empty());
}

TEST_F(DashboardThumbnailsTest, OnlyTheRootCanFailTheCall) {
  // The path list is empty, so the error can come from the root alone.
  auto missing = ReadDashboardThumbnails((env.root() / "missing").string(), {});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message().starts_with("Bibliotheksordner ist ungültig: ")) << missing.error().message();
  writeFile(env.root() / "file", "x");
  EXPECT_EQ(ReadDashboardThumbnails((env.root() / "file").string(), {}).error().message(),
            "Bibliotheksordner ist ungültig: es wurde ein Ordner erwartet");
  // No folder was listed in this test, yet the answer names the invalid root and not a path
  // outside the library: the root's form is judged first. The null in place of the path list does
  // not change that.
  auto bridged = bridgeTable().call(app, "ReadDashboardThumbnails", Json::array({"  ", nullptr}));
  ASSERT_FALSE(bridged);
  EXPECT_EQ(bridged.error(), "Bibliotheksordner ist ungültig: kein gültiger Pfad übergeben");

  // A root reached through a link is taken at its real place.
  fs::create_symlink(lib, env.root() / "LinkedLib");
  writeFile(lib / "a.mp4", "video");
  writeFile(lib / "a.jpg", jpeg);
  // The root is given through the link and the media file by its real path. They match only once
  // the root is resolved.
  auto linked = ReadDashboardThumbnails((env.root() / "LinkedLib").string(), {(lib / "a.mp4").string()});
  ASSERT_TRUE(linked);
  EXPECT_EQ(linked->size(), 1u);
}

}  // namespace
}  // namespace kavrin
