#include "download/staged_publishing.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <sys/mount.h>
#include <sys/stat.h>

#include "base/exit_removals.h"
#include "download/storage_failures.h"
#include "testing/scratch_volume.h"
#include "testing/test_env.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

using testing::sortedNames;

struct stat statOf(const fs::path& p) {
  struct stat st{};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st;
}

// A folder on a small tmpfs of its own, so that a rename into it crosses
// volumes; empty when this process may not mount (not root).
class ScopedTmpfs {
 public:
  explicit ScopedTmpfs(const fs::path& dir) : dir_(dir) {
    fs::create_directories(dir_);
    mounted_ = ::mount("tmpfs", dir_.c_str(), "tmpfs", 0, "size=64m,mode=0755") == 0;
  }
  ~ScopedTmpfs() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  fs::path dir_;
  bool mounted_ = false;
};

// A rename that reports every move across folders as one across volumes.
StagedPublishOps acrossVolumes(int* calls = nullptr) {
  StagedPublishOps ops;
  ops.renameNoReplace = [calls](int fromDir, const std::string& from, int toDir, const std::string& to) {
    if (calls != nullptr) ++*calls;
    struct stat a{}, b{};
    ::fstat(fromDir, &a);
    ::fstat(toDir, &b);
    if (a.st_ino != b.st_ino || a.st_dev != b.st_dev) return EXDEV;
    return StagedPublishOps{}.rename(fromDir, from, toDir, to);
  };
  return ops;
}

struct Folders {
  testing::ScopedTestEnv env;
  fs::path staging = env.tmp() / "KAVRIN-download-1-stage";
  fs::path target = env.root() / "Ziel";
  Folders() {
    fs::create_directories(staging);
    fs::create_directories(target);
  }
  fs::path stage(const std::string& name, const std::string& content) {
    testing::writeFile(staging / name, content);
    return staging / name;
  }
};

// The staging folder held open: once its path leads somewhere else (a link
// to another folder put in its place), a file named under that path is
// refused, and a file of the folder itself is still taken from the folder.
TEST(StagedPublishing, TakesFilesThroughTheOpenStagingFolder) {
  Folders f;
  const auto mine = f.stage("Show.mp4", "the job's file");
  CheckedFolder opened{f.staging.string(), std::nullopt,
                       std::make_shared<const UniqueFd>(::open(f.staging.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))};
  ASSERT_GE(opened.handle->get(), 0);
  const fs::path other = f.env.root() / "anderer Ordner";
  testing::writeFile(other / "Geheim.mp4", "a file of another folder");
  testing::writeFile(other / "Show.mp4", "another Show");
  fs::rename(f.staging, f.env.tmp() / "away");
  fs::create_directory_symlink(other, f.staging);

  auto refused = publishStagedMedia({}, opened, (f.staging / "Geheim.mp4").string(), f.target.string(), true);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), kStagedFileOutsideText);
  EXPECT_EQ(testing::readFile(other / "Geheim.mp4"), "a file of another folder");
  EXPECT_EQ(sortedNames(f.target), Strings{});

  // Named under the folder's new place, the job's own file is found there.
  auto published =
      publishStagedMedia({}, opened, (f.env.tmp() / "away" / "Show.mp4").string(), f.target.string(), true);
  ASSERT_TRUE(published) << published.error().message();
  EXPECT_EQ(testing::readFile(f.target / "Show.mp4"), "the job's file");
  EXPECT_EQ(testing::readFile(other / "Show.mp4"), "another Show");
  (void)mine;
}

TEST(StagedPublishing, CandidateNamesNumberTheStem) {
  EXPECT_EQ(stagedPublishCandidate("/t", "Folge 1.mp4", 0), "/t/Folge 1.mp4");
  EXPECT_EQ(stagedPublishCandidate("/t", "Folge 1.mp4", 2), "/t/Folge 1 (2).mp4");
  EXPECT_EQ(stagedPublishCandidate("/t/", "Ohne Endung", 1), "/t/Ohne Endung (1)");
  EXPECT_EQ(stagedPublishCandidate("/t", "a.b.mkv", 1), "/t/a.b (1).mkv");
}

// A name the tool wrote from the source's title is published without its
// direction controls (an override would draw "RTL zw" as "wz LTR"), on one
// volume and across volumes alike; a name of nothing else keeps a stem.
TEST(StagedPublishing, PublishesNamesWithoutDirectionControls) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\u202ERTL zw.mp4", "RTL zw.mp4"},
      {"a\u2066b\u2069\u200E.m4a", "ab.m4a"},
      {"\u202E\u200F.mp4", "Unbenannt.mp4"},
      {"Schon sauber.mp4", "Schon sauber.mp4"},
  };
  for (bool across : {false, true}) {
    for (const auto& [staged, want] : cases) {
      Folders f;
      auto published =
          across ? publishStagedMedia({}, f.stage(staged, "x").string(), f.target.string(), true, acrossVolumes())
                 : publishStagedMedia({}, f.stage(staged, "x").string(), f.target.string(), true);
      ASSERT_TRUE(published) << published.error().message();
      EXPECT_EQ(published->path, (f.target / want).string()) << staged << (across ? " across volumes" : "");
      EXPECT_EQ(sortedNames(f.target), Strings{want});
    }
  }
}

// The name rules on one volume: a free name, numbering past taken names,
// and without numbering the user's file (or folder) left exactly as it was.
TEST(StagedPublishing, NeverReplacesAnEntryOfTheTarget) {
  Folders f;
  // A free name: the staged file is moved, not copied.
  const auto staged = f.stage("Show.mp4", "new");
  const auto inode = statOf(staged).st_ino;
  auto moved = publishStagedMedia({}, staged.string(), f.target.string(), true);
  ASSERT_TRUE(moved) << moved.error().message();
  EXPECT_FALSE(moved->alreadyThere);
  EXPECT_EQ(moved->path, (f.target / "Show.mp4").string());
  EXPECT_EQ(statOf(f.target / "Show.mp4").st_ino, inode);
  EXPECT_FALSE(fs::exists(staged));

  // Show.mp4 and Show (1).mp4 taken, numbering allowed: Show (2).mp4.
  testing::writeFile(f.target / "Show (1).mp4", "user one");
  auto numbered = publishStagedMedia({}, f.stage("Show.mp4", "newer").string(), f.target.string(), true);
  ASSERT_TRUE(numbered) << numbered.error().message();
  EXPECT_EQ(numbered->path, (f.target / "Show (2).mp4").string());
  EXPECT_EQ(testing::readFile(f.target / "Show (1).mp4"), "user one");
  EXPECT_EQ(testing::readFile(f.target / "Show (2).mp4"), "newer");

  // Without numbering: the file already there, untouched, the staged one kept.
  const auto before = statOf(f.target / "Show.mp4");
  const auto again = f.stage("Show.mp4", "third");
  auto present = publishStagedMedia({}, again.string(), f.target.string(), false);
  ASSERT_TRUE(present) << present.error().message();
  EXPECT_TRUE(present->alreadyThere);
  EXPECT_EQ(present->path, (f.target / "Show.mp4").string());
  EXPECT_EQ(statOf(f.target / "Show.mp4").st_ino, before.st_ino);
  EXPECT_EQ(testing::readFile(f.target / "Show.mp4"), "new");
  EXPECT_TRUE(fs::exists(again));

  // A folder, a link or a pipe of that name is there as much as a file:
  // nothing published, nothing of it opened or changed.
  fs::create_directories(f.target / "Ordner.mp4");
  fs::create_symlink("/nowhere", f.target / "Verweis.mp4");
  ASSERT_EQ(::mkfifo((f.target / "Rohr.mp4").c_str(), 0600), 0);
  for (const char* name : {"Ordner.mp4", "Verweis.mp4", "Rohr.mp4"}) {
    SCOPED_TRACE(name);
    const auto clash = f.stage(name, "x");
    auto there = publishStagedMedia({}, clash.string(), f.target.string(), false);
    ASSERT_TRUE(there) << there.error().message();
    EXPECT_TRUE(there->alreadyThere);
    EXPECT_EQ(there->path, (f.target / name).string());
    EXPECT_TRUE(fs::exists(clash));
  }
  EXPECT_TRUE(fs::is_directory(f.target / "Ordner.mp4"));
  EXPECT_TRUE(fs::is_symlink(f.target / "Verweis.mp4"));
  EXPECT_TRUE(fs::is_fifo(f.target / "Rohr.mp4"));

  // A cancelled job publishes nothing.
  CancelSource stop;
  stop.cancel();
  const auto late = f.stage("Spät.mp4", "x");
  auto canceled = publishStagedMedia(stop.token(), late.string(), f.target.string(), true);
  ASSERT_FALSE(canceled);
  EXPECT_TRUE(canceled.error().has(ErrorKind::canceled));
  EXPECT_FALSE(fs::exists(f.target / "Spät.mp4"));
}

// Across volumes the file is copied through a hidden temporary file that
// gets the staged file's mode and time; the staged file stays. Checked once
// through the rename seam and, where this process may mount, on a real
// second file system.
TEST(StagedPublishing, CopiesAcrossVolumesThroughAHiddenTemporary) {
  Folders f;
  ScopedTmpfs tmpfs(f.env.root() / "volume");
  struct Case {
    std::string name;
    fs::path target;
    StagedPublishOps ops;
  };
  std::vector<Case> cases;
  cases.push_back({"seam", f.target, acrossVolumes()});
  if (tmpfs.mounted()) {
    cases.push_back({"tmpfs", f.env.root() / "volume", {}});
  } else {
    // Not root: the real second file system is left out.
    std::cout << "[ NOTE     ] no tmpfs could be mounted; the copy was tested through the rename seam only\n";
  }
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto staged = f.stage("Sendung.mp4", std::string(3 * 1024 * 1024 + 17, 'a'));
    ::chmod(staged.c_str(), 0640);
    fs::last_write_time(staged, fs::last_write_time(staged) - std::chrono::hours(30));
    const auto source = statOf(staged);

    auto copied = publishStagedMedia({}, staged.string(), c.target.string(), true, c.ops);
    ASSERT_TRUE(copied) << copied.error().message();
    EXPECT_EQ(copied->path, (c.target / "Sendung.mp4").string());
    const auto published = statOf(c.target / "Sendung.mp4");
    EXPECT_NE(published.st_ino, source.st_ino);
    EXPECT_EQ(published.st_size, source.st_size);
    EXPECT_EQ(published.st_mode & 0777, 0640u);
    EXPECT_EQ(published.st_mtim.tv_sec, source.st_mtim.tv_sec);
    EXPECT_EQ(published.st_mtim.tv_nsec, source.st_mtim.tv_nsec);
    EXPECT_TRUE(fs::exists(staged)) << "the staged file goes with its staging folder";
    EXPECT_EQ(sortedNames(c.target), Strings{"Sendung.mp4"}) << "no temporary file is left";

    // The name taken: numbered with numbering, answered as there without.
    auto numbered = publishStagedMedia({}, staged.string(), c.target.string(), true, c.ops);
    ASSERT_TRUE(numbered) << numbered.error().message();
    EXPECT_EQ(numbered->path, (c.target / "Sendung (1).mp4").string());
    const auto kept = statOf(c.target / "Sendung.mp4");
    auto present = publishStagedMedia({}, staged.string(), c.target.string(), false, c.ops);
    ASSERT_TRUE(present) << present.error().message();
    EXPECT_TRUE(present->alreadyThere);
    EXPECT_EQ(statOf(c.target / "Sendung.mp4").st_ino, kept.st_ino);
    EXPECT_EQ(sortedNames(c.target), (Strings{"Sendung (1).mp4", "Sendung.mp4"}));
    fs::remove(c.target / "Sendung.mp4");
    fs::remove(c.target / "Sendung (1).mp4");
  }
}

// The partial copies a staging folder records, by the path each names.
Strings partialCopyRecords(const fs::path& staging) {
  Strings out;
  for (const auto& name : sortedNames(staging)) {
    if (name.starts_with(".kavrin-partial-")) out.push_back(testing::readFile(staging / name));
  }
  return out;
}

// The copy itself: a source changed since its snapshot is refused, a
// cancelled copy leaves no temporary file, and the publish step sees the
// hidden temporary under its ".kavrin-orf-" name.
TEST(StagedPublishing, TheCopyChecksItsSourceAndCleansUp) {
  Folders f;
  const auto staged = f.stage("Teil.mp4", std::string(100000, 'b'));
  auto stagingFolder = snapshotLibraryRenameDirectory(f.staging.string());
  auto targetFolder = snapshotLibraryRenameDirectory(fs::canonical(f.target).string());
  ASSERT_TRUE(stagingFolder && targetFolder);
  auto snap = snapshotRegularFile(staged.string());
  ASSERT_TRUE(snap);

  std::string seenTemp;
  auto copied = copyStagedMediaToTargetVolume(
      {}, stagingFolder->handle->get(), "Teil.mp4", *snap, *targetFolder,
      [&](const std::string& tempName, const fileSnapshot& temp) -> std::expected<PublishedMedia, Error> {
        seenTemp = tempName;
        EXPECT_EQ(temp.mode & 0777, 0600u) << "owner only until the mode is set";
        EXPECT_EQ(testing::readFile(f.target / tempName), std::string(100000, 'b'));
        EXPECT_EQ(partialCopyRecords(f.staging), Strings{(fs::canonical(f.target) / tempName).string()})
            << "recorded in the staging folder for a start after a crash";
        return PublishedMedia{"unused", false};
      });
  ASSERT_TRUE(copied) << copied.error().message();
  EXPECT_TRUE(seenTemp.starts_with(".kavrin-orf-")) << seenTemp;
  EXPECT_EQ(sortedNames(f.target), Strings{}) << "an unpublished temporary file is removed";
  EXPECT_EQ(partialCopyRecords(f.staging), Strings{});

  // A signal's exit removes a copy that is still being written.
  auto ended = copyStagedMediaToTargetVolume(
      {}, stagingFolder->handle->get(), "Teil.mp4", *snap, *targetFolder,
      [&](const std::string& tempName, const fileSnapshot&) -> std::expected<PublishedMedia, Error> {
        removeFilesRegisteredForExit();
        EXPECT_FALSE(fs::exists(f.target / tempName));
        return PublishedMedia{"unused", false};
      });
  EXPECT_EQ(sortedNames(f.target), Strings{});

  CancelSource stop;
  stop.cancel();
  auto canceled = copyStagedMediaToTargetVolume(
      stop.token(), stagingFolder->handle->get(), "Teil.mp4", *snap, *targetFolder,
      [](const std::string&, const fileSnapshot&) { return std::expected<PublishedMedia, Error>(PublishedMedia{}); });
  ASSERT_FALSE(canceled);
  EXPECT_TRUE(canceled.error().has(ErrorKind::canceled));
  EXPECT_EQ(sortedNames(f.target), Strings{});

  testing::writeFile(staged, std::string(100001, 'c'));
  auto changed = copyStagedMediaToTargetVolume(
      {}, stagingFolder->handle->get(), "Teil.mp4", *snap, *targetFolder,
      [](const std::string&, const fileSnapshot&) { return std::expected<PublishedMedia, Error>(PublishedMedia{}); });
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error().message(), kStagedCopyChangedText);
  EXPECT_EQ(sortedNames(f.target), Strings{});
}

// A USB stick's FAT through FUSE: no exclusive rename, no hard links, no
// permission bits. Publishing still never replaces a file there (the name
// is claimed exclusively first), and a stick too small for the file is
// full, whatever error number its file system answers with.
TEST(StagedPublishing, PublishesOntoAFatStickWithoutReplacingAnything) {
  testing::ScopedTestEnv env;
  testing::FatVolume stick(env.root() / "stick", "4M");
  KAVRIN_SKIP_IF_UNAVAILABLE(stick);
  const fs::path staging = env.root() / "staging";
  testing::writeFile(staging / "Clip.mp4", "finished media");
  testing::writeFile(stick.path() / "Taken.mp4", "the user's own");
  testing::writeFile(staging / "Taken.mp4", "another finished file");

  auto published = publishStagedMedia(CancelToken(), (staging / "Clip.mp4").string(), stick.path().string(), false);
  ASSERT_TRUE(published) << published.error().message();
  EXPECT_FALSE(published->alreadyThere);
  EXPECT_EQ(testing::readFile(stick.path() / "Clip.mp4"), "finished media");
  auto taken = publishStagedMedia(CancelToken(), (staging / "Taken.mp4").string(), stick.path().string(), false);
  ASSERT_TRUE(taken) << taken.error().message();
  EXPECT_TRUE(taken->alreadyThere);
  auto numbered = publishStagedMedia(CancelToken(), (staging / "Taken.mp4").string(), stick.path().string(), true);
  ASSERT_TRUE(numbered) << numbered.error().message();
  EXPECT_EQ(fs::path(numbered->path).filename(), "Taken (1).mp4");
  EXPECT_EQ(testing::readFile(stick.path() / "Taken.mp4"), "the user's own");
  EXPECT_EQ(sortedNames(stick.path()), (Strings{"Clip.mp4", "Taken (1).mp4", "Taken.mp4"}));

  const std::string big(6 << 20, 'x');
  testing::writeFile(staging / "Big.mp4", big);
  auto full = publishStagedMedia(CancelToken(), (staging / "Big.mp4").string(), stick.path().string(), true);
  ASSERT_FALSE(full);
  EXPECT_EQ(publishingProblem(full.error(), stick.path().string(), big.size()), StorageProblem::targetFull)
      << full.error().message();
  EXPECT_EQ(sortedNames(stick.path()), (Strings{"Clip.mp4", "Taken (1).mp4", "Taken.mp4"})) << "no partial copy";
}

TEST(StagedPublishing, TheBroadcasterFileMustBeOne) {
  Folders f;
  f.stage("Teil 1.mp4", "a");
  f.stage("Serie.mp4", "b");
  const std::string s = f.staging.string();
  const std::string moving = "[concat] Moving \"" + s + "/Teil 1.mp4\" to \"" + s + "/Serie.mp4\"";
  auto one = orfFinalMediaPath(s, "[info] x\n" + moving);
  ASSERT_TRUE(one) << one.error().message();
  EXPECT_EQ(*one, s + "/Serie.mp4");

  const std::string two = moving + "\n[concat] Moving \"" + s + "/Serie.mp4\" to \"" + s + "/Teil 1.mp4\"";
  auto ambiguous = orfFinalMediaPath(s, two);
  ASSERT_FALSE(ambiguous);
  EXPECT_EQ(ambiguous.error().message(), kORFFinalMediaAmbiguousText);
  // No "[concat]" line and no final-media list: nothing to publish.
  EXPECT_FALSE(orfFinalMediaPath(s, "[download] 100%"));
  // The final-media list names the file when the output does not.
  testing::writeFile(f.staging / "final-media.jsonl", "\"" + s + "/Serie.mp4\"\n");
  auto listed = orfFinalMediaPath(s, "");
  ASSERT_TRUE(listed);
  EXPECT_EQ(*listed, s + "/Serie.mp4");
}

TEST(StagedPublishing, ThumbnailFollowsThePublishedName) {
  Folders f;
  const auto media = f.stage("Clip.mp4", "m");
  f.stage("Clip.jpg", "\xFF\xD8\xFF jpeg");
  testing::writeFile(f.target / "Clip (1).mp4", "published");
  EXPECT_EQ(publishStagedThumbnail(media.string(), (f.target / "Clip (1).mp4").string()), 1);
  EXPECT_EQ(testing::readFile(f.target / "_thumbs" / "Clip (1).mp4.jpg"), "\xFF\xD8\xFF jpeg");
  // A published file that has a thumbnail keeps it.
  f.stage("Clip.png", "other");
  fs::remove(f.staging / "Clip.jpg");
  EXPECT_EQ(publishStagedThumbnail(media.string(), (f.target / "Clip (1).mp4").string()), 0);
  EXPECT_EQ(testing::readFile(f.target / "_thumbs" / "Clip (1).mp4.jpg"), "\xFF\xD8\xFF jpeg");
  // A thumbnail over 32 MiB is not published.
  testing::writeFile(f.target / "Gross.mp4", "published");
  const auto big = f.stage("Gross.mp4", "m");
  f.stage("Gross.jpg", std::string(40 * 1024 * 1024, 'x'));
  EXPECT_EQ(publishStagedThumbnail(big.string(), (f.target / "Gross.mp4").string()), 0);
  EXPECT_FALSE(fs::exists(f.target / "_thumbs" / "Gross.mp4.jpg"));
  // No thumbnail at all: nothing.
  const auto bare = f.stage("Bare.mp4", "m");
  EXPECT_EQ(publishStagedThumbnail(bare.string(), (f.target / "Bare.mp4").string()), 0);
}

}  // namespace
}  // namespace kavrin
