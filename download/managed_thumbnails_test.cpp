/*
 * Exercises the managed thumbnail folder and the publishing of files into it on a real file
 * system. The folder tests cover creation, links, plain files in the way and two threads at once.
 * The publishing tests compare inode, mode and content to tell a hard link from a copy and an
 * untouched file from a replaced one. Each test works in its own scoped environment; the
 * cross-volume test also needs /dev/shm and is skipped where that is no separate file system.
 */
#include "download/managed_thumbnails.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "testing/test_env.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;

// Uses lstat, so a link is described as itself. On failure the test is marked failed but goes on
// with a zeroed struct.
struct stat statOf(const fs::path& p) {
  struct stat st{};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st;
}

// A sparse file of exactly `size` bytes.
void makeSizedFile(const fs::path& p, off_t size) {
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  // Extending an empty file this way sets its size without writing the data, so the 32 MiB cases
  // stay quick.
  ASSERT_EQ(::ftruncate(fd, size), 0);
  ::close(fd);
}

// Directory order is unspecified, so the names are sorted. Hidden files are listed too, which is
// how a leftover temporary would show up.
std::vector<std::string> namesIn(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(ManagedThumbnailFolder, CreatedSafelyOrRefused) {
  testing::ScopedTestEnv env;
  const fs::path media = env.root() / "Media";
  fs::create_directories(media);

  // Made with mode 0755 whatever the umask; twice is fine.
  const mode_t old = ::umask(077);
  // With umask 077 a bare mkdir would give 0700, so the 0755 expected below proves that the mode
  // is set afterwards.
  auto made = ensureManagedThumbnailDirectory(media.string());
  ::umask(old);
  ASSERT_TRUE(made) << made.error().message();
  // The expected path is canonical because the function resolves links in the media path, and the
  // test root may itself contain some.
  EXPECT_EQ(*made, (fs::canonical(media) / "_thumbs").string());
  EXPECT_EQ(statOf(*made).st_mode & 07777, 0755u);
  // The second call finds the folder already there, and the trailing slash must not upset the path
  // comparison.
  EXPECT_TRUE(ensureManagedThumbnailDirectory(media.string() + "/"));

  // Reached through a linked media folder: made in the real folder.
  const fs::path real = env.root() / "Real";
  fs::create_directories(real);
  fs::create_directory_symlink(real, env.root() / "Linked");
  auto viaLink = ensureManagedThumbnailDirectory((env.root() / "Linked").string());
  ASSERT_TRUE(viaLink);
  EXPECT_EQ(*viaLink, (fs::canonical(real) / "_thumbs").string());

  // A "_thumbs" that is a link (even to a real folder) or a file is refused
  // and left as it is.
  const fs::path linkMedia = env.root() / "LinkMedia", fileMedia = env.root() / "FileMedia";
  fs::create_directories(linkMedia);
  fs::create_directories(fileMedia);
  // The link leads to a genuine folder, so the refusal can only be due to its being a link.
  fs::create_directory_symlink(real, linkMedia / "_thumbs");
  testing::writeFile(fileMedia / "_thumbs", "x");
  for (const fs::path& m : {linkMedia, fileMedia}) {
    auto refused = ensureManagedThumbnailDirectory(m.string());
    ASSERT_FALSE(refused) << m;
    EXPECT_EQ(refused.error().message(), "unsicherer Vorschaubildordner");
  }
  EXPECT_TRUE(fs::is_symlink(linkMedia / "_thumbs"));
  EXPECT_EQ(testing::readFile(fileMedia / "_thumbs"), "x");
  // A missing media folder is an error: only "_thumbs" is created, not its parent.
  EXPECT_FALSE(ensureManagedThumbnailDirectory((env.root() / "missing").string()));
}

// Each round uses a new media folder, so both threads may find "_thumbs" missing and race to
// create it. The one that loses gets EEXIST from mkdir and must still succeed. Twenty rounds make
// that overlap more likely.
TEST(ManagedThumbnailFolder, ParallelJobsBothGetIt) {
  testing::ScopedTestEnv env;
  for (int round = 0; round < 20; ++round) {
    const fs::path media = env.root() / ("M" + std::to_string(round));
    fs::create_directories(media);
    // Each flag is written by one thread and read only after both joins, so no lock is needed.
    bool a = false, b = false;
    std::thread ta([&] { a = ensureManagedThumbnailDirectory(media.string()).has_value(); });
    std::thread tb([&] { b = ensureManagedThumbnailDirectory(media.string()).has_value(); });
    ta.join();
    tb.join();
    EXPECT_TRUE(a && b) << round;
  }
}

TEST(ThumbnailPublishing, AnExistingNameIsNeverReplaced) {
  testing::ScopedTestEnv env;
  const fs::path media = env.root() / "Media";
  // The comma expression creates the media folder first and then passes its path on.
  auto thumbs = ensureManagedThumbnailDirectory((fs::create_directories(media), media).string());
  ASSERT_TRUE(thumbs);
  const fs::path sidecar = media / "Clip.jpg", existing = fs::path(*thumbs) / "Clip.jpg";
  testing::writeFile(sidecar, "new image");
  testing::writeFile(existing, "the user's image");
  // The inode numbers are kept because equal content alone would not prove that a file was left in
  // place.
  const auto existingBefore = statOf(existing), sidecarBefore = statOf(sidecar);

  auto published = publishThumbnailFileNoClobber(sidecar.string(), existing.string());
  ASSERT_FALSE(published);
  EXPECT_TRUE(isAlreadyExists(published.error())) << published.error().message();
  EXPECT_EQ(testing::readFile(existing), "the user's image");
  EXPECT_EQ(statOf(existing).st_ino, existingBefore.st_ino);
  EXPECT_EQ(testing::readFile(sidecar), "new image");
  EXPECT_EQ(statOf(sidecar).st_ino, sidecarBefore.st_ino);
  // A link count of 1 shows that the failed attempt left no second name for the source.
  EXPECT_EQ(statOf(sidecar).st_nlink, 1u);

  // A free name is a hard link of the source, mode and all.
  ::chmod(sidecar.c_str(), 0600);
  const fs::path free = fs::path(*thumbs) / "Other.jpg";
  ASSERT_TRUE(publishThumbnailFileNoClobber(sidecar.string(), free.string()));
  // The same inode means a link, not a copy, so the source's 0600 shows under the new name as
  // well.
  EXPECT_EQ(statOf(free).st_ino, sidecarBefore.st_ino);
  EXPECT_EQ(statOf(free).st_mode & 0777, 0600u);

  // Links and non-regular sources are not published.
  fs::create_symlink(sidecar, media / "link.jpg");
  // The link leads to a valid image, which publishing by its real name has just accepted; the link
  // itself must still be refused. A folder is no regular file either.
  EXPECT_FALSE(publishThumbnailFileNoClobber((media / "link.jpg").string(), (fs::path(*thumbs) / "L.jpg").string()));
  EXPECT_FALSE(publishThumbnailFileNoClobber(media.string(), (fs::path(*thumbs) / "D.jpg").string()));
  EXPECT_FALSE(fs::exists(fs::path(*thumbs) / "L.jpg"));
}

TEST(ThumbnailPublishing, SizeLimitOf32MiB) {
  testing::ScopedTestEnv env;
  const fs::path dir = env.root();
  // 32 * 1024 * 1024 is 33554432, the largest size accepted. One byte more is refused at the first
  // check, before the destination name is created.
  makeSizedFile(dir / "exact.jpg", 33554432);
  makeSizedFile(dir / "over.jpg", 33554433);
  EXPECT_TRUE(publishThumbnailFileNoClobber((dir / "exact.jpg").string(), (dir / "a.jpg").string()));
  auto over = publishThumbnailFileNoClobber((dir / "over.jpg").string(), (dir / "b.jpg").string());
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message(), "Vorschaubild überschreitet das Größenlimit");
  EXPECT_FALSE(fs::exists(dir / "b.jpg"));
}

TEST(ThumbnailPublishing, AcrossVolumesACopyWithMode0644) {
  testing::ScopedTestEnv env;
  // /dev/shm is a file system of its own where there is one.
  std::error_code ec;
  // The process id in the name keeps test runs at the same time apart.
  const fs::path other = fs::path("/dev/shm") / ("kavrin-thumb-test-" + std::to_string(::getpid()));
  fs::create_directories(other, ec);
  // On the same device the hard link would succeed and the copy would not be reached, so the test
  // is skipped.
  if (ec || statOf(other).st_dev == statOf(env.root()).st_dev) {
    fs::remove_all(other, ec);
    GTEST_SKIP() << "no second file system";
  }
  const fs::path source = other / "cover.png";
  std::string bytes(200000, '\0');
  // Keeps the low eight bits of i * 7: index 37 gives 259, stored as 3. Unlike the zeroes it
  // starts from, this makes altered bytes visible.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  testing::writeFile(source, bytes);
  ::chmod(source.c_str(), 0600);
  const fs::path dest = env.root() / "cover.png";
  auto published = publishThumbnailFileNoClobber(source.string(), dest.string());
  // Cleaned up before the assertions, since a failing ASSERT returns early and this folder lies
  // outside the test environment.
  fs::remove_all(other, ec);
  ASSERT_TRUE(published) << published.error().message();
  EXPECT_EQ(testing::readFile(dest), bytes);
  // The source has 0600, and a hard link would have kept it. 0644 therefore shows that the copy
  // was used.
  EXPECT_EQ(statOf(dest).st_mode & 0777, 0644u);
}

TEST(ThumbnailBytes, WrittenThroughATemporaryThatAlwaysGoes) {
  testing::ScopedTestEnv env;
  const fs::path media = env.root() / "Media";
  fs::create_directories(media);
  ASSERT_TRUE(writeThumbnailBytesNoClobber(media.string(), "Clip", ".jpg", "\xFF\xD8\xFF image"));
  const fs::path thumbs = media / "_thumbs";
  EXPECT_EQ(namesIn(thumbs), std::vector<std::string>{"Clip.jpg"});
  EXPECT_EQ(testing::readFile(thumbs / "Clip.jpg"), "\xFF\xD8\xFF image");
  EXPECT_EQ(statOf(thumbs / "Clip.jpg").st_mode & 0777, 0600u);  // the temporary's mode, by hard link

  // A taken name: no new thumbnail, no temporary left.
  auto again = writeThumbnailBytesNoClobber(media.string(), "Clip", ".jpg", "other");
  ASSERT_FALSE(again);
  EXPECT_TRUE(isAlreadyExists(again.error()));
  EXPECT_EQ(namesIn(thumbs), std::vector<std::string>{"Clip.jpg"});
  EXPECT_EQ(testing::readFile(thumbs / "Clip.jpg"), "\xFF\xD8\xFF image");

  // Each pair breaks one rule: a name that is blank once trimmed, no bytes, a slash in the name,
  // and the parent folder's name.
  for (auto [base, bytes] :
       {std::pair<std::string, std::string>{"  ", "x"}, {"Clip2", ""}, {"../Clip", "x"}, {"..", "x"}}) {
    auto refused = writeThumbnailBytesNoClobber(media.string(), base, ".jpg", bytes);
    ASSERT_FALSE(refused) << base;
    EXPECT_EQ(refused.error().message(), "ungültige Vorschaubilddaten");
  }
  EXPECT_EQ(namesIn(thumbs), std::vector<std::string>{"Clip.jpg"});
  // Had "../Clip" been accepted, its picture would have landed here, one level above "_thumbs".
  EXPECT_EQ(namesIn(media), (std::vector<std::string>{"_thumbs"}));
}

TEST(ThumbnailRemoval, OnlyTheFileOfThatIdentity) {
  testing::ScopedTestEnv env;
  const fs::path p = env.root() / "t.jpg";
  testing::writeFile(p, "a");
  auto snap = snapshotRegularFile(p.string());
  ASSERT_TRUE(snap);
  removeThumbnailFileIfSame(p.string(), std::nullopt);
  EXPECT_TRUE(fs::exists(p));
  // Renaming keeps the identity, so the snapshot now matches "old.jpg", while the new file under
  // the old name is a different one.
  fs::rename(p, env.root() / "old.jpg");
  testing::writeFile(p, "someone else's");
  removeThumbnailFileIfSame(p.string(), *snap);
  EXPECT_TRUE(fs::exists(p));
  // Deleted although the name differs from the one in the snapshot call: the identity decides, not
  // the path.
  removeThumbnailFileIfSame((env.root() / "old.jpg").string(), *snap);
  EXPECT_FALSE(fs::exists(env.root() / "old.jpg"));
}

}  // namespace
}  // namespace kavrin
