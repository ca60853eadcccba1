#include "library/library_pictures.h"

#include <future>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/run_tool.h"
#include "library/thumbnail_previews.h"
#include "core/app.h"
#include "testing/bridge_table.h"
#include "testing/media_generator.h"
#include "testing/test_env.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::readFile;
using testing::writeFile;

// The query the page writes: every byte but the unreserved ones escaped.
std::string queryOf(const std::string& path, const std::string& version = "1:2") {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "path=";
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out += {'%', kHex[c >> 4], kHex[c & 15]};
    }
  }
  return out + "&v=" + version;
}

class LibraryPicturesTest : public ::testing::Test {
 protected:
  testing::ScopedTestEnv env;
  fs::path lib = fs::canonical(env.root()) / "Lib";
  std::unique_ptr<App> app;

  void SetUp() override {
    fs::create_directories(lib);
    AppTestSeams seams;
    seams.toolSearchDirs = std::vector<fs::path>{testing::toolsDir()};
    app = std::make_unique<App>(seams);
  }
  void listLibrary() { ASSERT_TRUE(bridgeTable().call(*app, "ListLibraryFiles", Json::array({lib.string()}))); }
  LibraryPictureAnswer ask(const std::string& path) {
    return readLibraryPicture(app->libraryLock(), *app, queryOf(path));
  }
  // A noisy picture (so that it weighs what downloads bring) from a lavfi
  // source such as "testsrc2=size=1280x720".
  fs::path picture(const fs::path& at, const std::string& source) {
    fs::create_directories(at.parent_path());
    testing::runFfmpeg(
        {"-f", "lavfi", "-i", source, "-frames:v", "1", "-vf", "noise=alls=30", "-q:v", "2", at.string()});
    return at;
  }
  // The width and height of a JPEG preview, as ffprobe reads it.
  std::string sizeOf(const std::string& bytes) {
    const fs::path out = env.root() / "preview.jpg";
    writeFile(out, bytes);
    CancelSource limit(20s);
    auto ran = runTool({.program = (testing::toolsDir() / "ffprobe").string(),
                        .args = {"-v", "error", "-show_entries", "stream=width,height", "-of", "csv=p=0", out.string()},
                        .token = limit.token()});
    return ran ? ran->out.substr(0, ran->out.find('\n')) : "unreadable";
  }
};

// A small picture goes as it is, with the type its bytes have; a large one
// as a preview of at most 240 x 135 pixels; a picture that changes is
// answered anew under the same address.
TEST_F(LibraryPicturesTest, PicturesAnswerAsSmallPreviews) {
  const fs::path big = picture(lib / "_thumbs" / "100% echt & mehr.mp4.jpg", "testsrc2=size=1280x720");
  ASSERT_GT(fs::file_size(big), 100u * 1024);
  const fs::path small = lib / "Album" / "_thumbs" / "song.mp3.jpg";
  testing::runFfmpeg({"-f", "lavfi", "-i", "color=c=blue:s=16x16", "-frames:v", "1", (env.root() / "p.png").string()});
  writeFile(small, readFile(env.root() / "p.png"));  // PNG bytes under a JPEG name
  listLibrary();

  const LibraryPictureAnswer preview = ask(big.string());
  EXPECT_EQ(preview.status, 200);
  EXPECT_EQ(preview.contentType, "image/jpeg");
  EXPECT_LE(preview.bytes.size(), kMaxThumbnailPreviewBytes);
  EXPECT_EQ(sizeOf(preview.bytes), "240,135");
  EXPECT_EQ(readFile(big).size(), fs::file_size(big));  // the picture itself stays as it was

  const LibraryPictureAnswer asIs = ask(small.string());
  EXPECT_EQ(asIs.status, 200);
  EXPECT_EQ(asIs.contentType, "image/png");
  EXPECT_EQ(asIs.bytes, readFile(small));

  picture(env.root() / "tall.jpg", "testsrc2=size=400x1200");
  fs::rename(env.root() / "tall.jpg", big);
  EXPECT_EQ(sizeOf(ask(big.string()).bytes), "45,135");
}

// Only pictures inside the library folder the page listed last, written as
// the listing writes them and reached through real folders; the picture
// itself no link, no pipe, no empty or oversized file, nothing that is no
// picture.
TEST_F(LibraryPicturesTest, OnlyPicturesInsideTheListedFolderAreAnswered) {
  const fs::path own = picture(lib / "_thumbs" / "a.mp4.jpg", "testsrc2=size=64x36");
  EXPECT_EQ(ask(own.string()).status, 403);  // nothing listed yet
  const fs::path outside = picture(env.root() / "Other" / "private.jpg", "testsrc2=size=64x36");
  fs::create_symlink(outside, lib / "linked.jpg");
  fs::create_directory_symlink(env.root() / "Other", lib / "linked-folder");
  ASSERT_EQ(::mkfifo((lib / "pipe.jpg").c_str(), 0600), 0);
  writeFile(lib / "empty.jpg", "");
  writeFile(lib / "page.jpg", "<!DOCTYPE html><html></html>");
  writeFile(lib / "huge.png", "\x89PNG");
  ASSERT_EQ(::truncate((lib / "huge.png").c_str(), 33LL * 1024 * 1024), 0);
  writeFile(lib / "clip.mp4", "\xFF\xD8\xFF video");
  listLibrary();

  struct Case {
    std::string path;
    int status;
  } cases[] = {
      {own.string(), 200},
      {outside.string(), 403},
      {(lib / ".." / "Other" / "private.jpg").string(), 403},
      {(lib / "linked-folder" / "private.jpg").string(), 403},
      {"Lib/_thumbs/a.mp4.jpg", 403},
      {lib.string() + "//_thumbs/a.mp4.jpg", 403},
      {(lib / "linked.jpg").string(), 404},
      {(lib / "pipe.jpg").string(), 404},
      {(lib / "empty.jpg").string(), 404},
      {(lib / "page.jpg").string(), 404},
      {(lib / "huge.png").string(), 404},
      {(lib / "clip.mp4").string(), 404},
      {(lib / "missing.jpg").string(), 404},
      {"", 404},
  };
  for (const Case& c : cases) EXPECT_EQ(ask(c.path).status, c.status) << c.path;
  EXPECT_EQ(readLibraryPicture(app->libraryLock(), *app, "v=1").status, 404);
  EXPECT_EQ(readLibraryPicture(app->libraryLock(), *app, "path=%ZZ").status, 404);
}

// Pictures asked for at once (the rows of a page) share ffmpeg's runs, and
// each still gets its own preview.
TEST_F(LibraryPicturesTest, ManyPicturesAtOnceEachGetTheirOwn) {
  const std::vector<std::string> colours = {"red", "green", "blue", "yellow", "white", "black"};
  std::vector<fs::path> pictures;
  for (const std::string& colour : colours) {
    pictures.push_back(picture(lib / "_thumbs" / (colour + ".mp4.png"), "color=c=" + colour + ":size=1280x720"));
    ASSERT_GT(fs::file_size(pictures.back()), static_cast<std::uintmax_t>(kThumbnailAsIsBytes));
  }
  listLibrary();
  std::vector<std::future<LibraryPictureAnswer>> asked;
  for (const fs::path& p : pictures)
    asked.push_back(std::async(std::launch::async, [&, p] { return ask(p.string()); }));
  std::set<std::string> previews;
  for (auto& a : asked) {
    ASSERT_EQ(a.wait_for(testing::scaledLimit(60s)), std::future_status::ready);
    LibraryPictureAnswer answer = a.get();
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(sizeOf(answer.bytes), "240,135");
    previews.insert(answer.bytes);
  }
  EXPECT_EQ(previews.size(), colours.size());
}

}  // namespace
}  // namespace kavrin
