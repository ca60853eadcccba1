/*
 * Runs the staging-folder functions against real folders, links and modes, and checks both their
 * answers and what is left on disk. All but the argument test first set up a ScopedTestEnv, whose
 * temporary folder is the staging parent unless a self-test root is active. Folders made through
 * createDownloadJobTempDir enter a process-wide lock table and count as held until they are
 * cleaned up; folders written directly never enter it, which is how the sweep test gets abandoned
 * ones. The working folder and the self-test root are process-wide too, so the tests that change
 * them set them back.
 */
#include "download/download_job_dirs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <re2/re2.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/state_folders.h"
#include "testing/test_env.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;

TEST(DownloadJobDirs, CreatesPrivateFoldersNamedForTheJob) {
  testing::ScopedTestEnv env;
  struct Case {
    std::int64_t jobId;
    const char* pattern;
  };
  // Only an id above 0 becomes part of the name, so 0 and -5 share the pattern without one. The
  // match covers the whole name: "KAVRIN-download-0-123" would fail, because \d+ admits no dash.
  for (const Case& c :
       {Case{0, R"(KAVRIN-download-\d+)"}, Case{-5, R"(KAVRIN-download-\d+)"}, Case{42, R"(KAVRIN-download-42-\d+)"}}) {
    auto dir = createDownloadJobTempDir(c.jobId);
    ASSERT_TRUE(dir) << dir.error().message();
    const fs::path p(*dir);
    EXPECT_EQ(p.parent_path(), env.tmp());
    EXPECT_TRUE(RE2::FullMatch(p.filename().string(), c.pattern)) << *dir;
    struct stat st{};
    ASSERT_EQ(::stat(dir->c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(isOwnedDownloadJobTempDir(*dir));
  }
  // Two folders for one job differ only in the random number after "KAVRIN-download-7-".
  auto a = createDownloadJobTempDir(7);
  auto b = createDownloadJobTempDir(7);
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
}

TEST(DownloadJobDirs, OwnershipIsExactAndDirectlyInsideTheTemporaryFolder) {
  testing::ScopedTestEnv env;
  const std::string tmp = env.tmp().string();
  std::string upperTmp = tmp;
  upperTmp.back() = static_cast<char>(std::toupper(static_cast<unsigned char>(upperTmp.back())));
  // toupper leaves a digit as it is; the upper-case entry below would then name the real parent
  // and test nothing.
  ASSERT_NE(upperTmp, tmp);
  // The relative entry is resolved through getcwd, which answers a path with its links resolved,
  // so it matches only if the temporary folder's path has no link in it.
  ASSERT_EQ(::chdir(tmp.c_str()), 0);
  struct Case {
    std::string path;
    bool owned;
  };
  // None of these folders exist: ownership is decided from the path's text alone. The NUL entry
  // needs its explicit length, 18 characters of "/KAVRIN-download-1" plus the NUL and the "x", as
  // a plain C string would end at the NUL and be owned.
  const Case cases[] = {
      {tmp + "/KAVRIN-download-1-123", true},
      {"  " + tmp + "/KAVRIN-download-9\t", true},
      {tmp + "/x/../KAVRIN-download-2/", true},
      {"KAVRIN-download-3", true},  // relative to the working folder
      {tmp + "/KAVRIN-download-1/KAVRIN-download-2", false},
      {tmp + "/kavrin-download-1", false},
      {tmp + "/KAVRIN-downloads", false},
      // A parent that differs only in letter case is another folder here.
      {upperTmp + "/KAVRIN-download-1", false},
      {"", false},
      {"   ", false},
      {tmp, false},
      {"/KAVRIN-download-1", false},
      // A removal would see only the part before the NUL byte.
      {tmp + std::string("/KAVRIN-download-1\0x", 20), false},
  };
  for (const auto& c : cases) EXPECT_EQ(isOwnedDownloadJobTempDir(c.path), c.owned) << c.path;
  ASSERT_EQ(::chdir("/"), 0);
}

TEST(DownloadJobDirs, CleanupRemovesOnlyOwnedFoldersAndExactlyTheCheckedPath) {
  testing::ScopedTestEnv env;
  auto dir = createDownloadJobTempDir(1);
  ASSERT_TRUE(dir);
  testing::writeFile(fs::path(*dir) / "part" / "video.mp4.part", "x");
  // Leading blanks: the folder that was checked is the one removed, not a
  // relative " /tmp/..." path somewhere else.
  ASSERT_TRUE(cleanupDownloadJobTempDir(" " + *dir));
  EXPECT_FALSE(fs::exists(*dir));
  EXPECT_TRUE(cleanupDownloadJobTempDir(*dir));  // already gone: no error

  // The name has the right prefix, so only the parent folder can cause the refusal.
  const auto outside = env.home() / "KAVRIN-download-5";
  testing::writeFile(outside / "keep.mp4", "keep");
  auto refused = cleanupDownloadJobTempDir(outside.string());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "ungültiger KAVRIN-Tempordner");
  EXPECT_TRUE(fs::exists(outside / "keep.mp4"));

  auto kept = createDownloadJobTempDir(2);
  ASSERT_TRUE(kept);
  // Cut at the NUL, this path is exactly the kept folder, which a removal would then delete.
  EXPECT_EQ(cleanupDownloadJobTempDir(*kept + std::string("\0-other", 7)).error().message(),
            "ungültiger KAVRIN-Tempordner");
  EXPECT_TRUE(fs::is_directory(*kept));

  // An owned name that is a link to a user folder: the link goes, the
  // folder's files stay.
  fs::create_directory_symlink(env.home(), env.tmp() / "KAVRIN-download-link");
  testing::writeFile(env.home() / "video.mp4", "user");
  ASSERT_TRUE(cleanupDownloadJobTempDir((env.tmp() / "KAVRIN-download-link").string()));
  // exists follows links and the home folder is still there, so false here means the link itself
  // is gone.
  EXPECT_FALSE(fs::exists(env.tmp() / "KAVRIN-download-link"));
  EXPECT_EQ(testing::readFile(env.home() / "video.mp4"), "user");
}

// The start-up sweep: what no live program holds goes, except a folder the
// caller keeps; a link in a staging folder's place goes as a link, never
// followed, while our own folders stay.
TEST(DownloadJobDirs, TheSweepRemovesAbandonedFoldersAndLinksButKeepsWhatItIsAskedTo) {
  testing::ScopedTestEnv env;
  auto ours = createDownloadJobTempDir(1);
  ASSERT_TRUE(ours) << ours.error().message();
  // Written directly, not through createDownloadJobTempDir, so nobody holds a lock on them, as
  // after a program that has ended.
  const fs::path abandoned = env.tmp() / "KAVRIN-download-2-99";
  const fs::path kept = env.tmp() / "KAVRIN-download-3-77";
  testing::writeFile(abandoned / "clip.mp4.part", "x");
  testing::writeFile(kept / "clip.mp4", "finished");
  testing::writeFile(env.home() / "Videos" / "user.mp4", "user");
  struct Link {
    const char* name;
    fs::path to;
  };
  // One link leads to a user folder, one to nothing and one to a kept staging folder.
  const Link links[] = {{"KAVRIN-download-4-1", env.home() / "Videos"},
                        {"KAVRIN-download-5-1", env.home() / "gone"},
                        {"KAVRIN-download-6-1", kept}};
  for (const auto& l : links) fs::create_directory_symlink(l.to, env.tmp() / l.name);
  std::vector<std::string> seen;
  removeAbandonedDownloadJobTempDirs([&](const std::string& folder) { seen.push_back(folder); },
                                     [&](const std::string& folder) {
                                       // The second path is a link. The sweep unlinks links before
                                       // it asks this function, so the answer cannot save it.
                                       return folder == kept.string() ||
                                              folder == (env.tmp() / "KAVRIN-download-6-1").string();
                                     });
  // The callback runs only for real folders about to be removed, not for links, held folders or
  // kept ones.
  EXPECT_EQ(seen, std::vector<std::string>{abandoned.string()});
  EXPECT_FALSE(fs::exists(abandoned));
  EXPECT_TRUE(fs::is_directory(*ours));
  EXPECT_EQ(testing::readFile(kept / "clip.mp4"), "finished");
  for (const auto& l : links) {
    struct stat st{};
    // lstat looks at the link itself; exists would report the dangling link as gone even if it had
    // stayed.
    EXPECT_NE(::lstat((env.tmp() / l.name).c_str(), &st), 0) << l.name << " stayed";
  }
  EXPECT_EQ(testing::readFile(env.home() / "Videos" / "user.mp4"), "user");
}

TEST(DownloadJobDirs, SelfTestRedirectsTheParent) {
  testing::ScopedTestEnv env;
  const auto restoreStateRoot = activateSmokeStateRoot((env.root() / "state").string());
  auto dir = createDownloadJobTempDir(3);
  // The staging parent is looked up on each call, so both answers must be taken before the root is
  // restored.
  const bool owned = dir && isOwnedDownloadJobTempDir(*dir);
  const bool tmpNotOwned = !isOwnedDownloadJobTempDir((env.tmp() / "KAVRIN-download-1").string());
  // Comes before the assertions, since a failing ASSERT leaves the test at once and would skip it.
  restoreStateRoot();
  ASSERT_TRUE(dir) << dir.error().message();
  EXPECT_EQ(fs::path(*dir).parent_path(), env.root() / "state" / "download-jobs");
  EXPECT_EQ(fs::status(env.root() / "state" / "download-jobs").permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_TRUE(owned);
  EXPECT_TRUE(tmpNotOwned);
}

TEST(DownloadJobDirs, AppendsTheNineOutputArguments) {
  // The argument already present must stay in front, as the function appends and does not replace.
  std::vector<std::string> args{"--newline"};
  appendDownloadOutputArgs(args, "/media/Videos/", "/tmp/KAVRIN-download-1-5//", "%(title)s.%(ext)s");
  const std::vector<std::string> want{"--newline",
                                      "--paths",
                                      "home:/media/Videos",
                                      "--paths",
                                      "temp:/tmp/KAVRIN-download-1-5",
                                      "-o",
                                      "%(title)s.%(ext)s",
                                      "--print-to-file",
                                      "after_move:%(filepath)j",
                                      "/tmp/KAVRIN-download-1-5/final-media.jsonl"};
  EXPECT_EQ(args, want);
}

}  // namespace
}  // namespace kavrin
