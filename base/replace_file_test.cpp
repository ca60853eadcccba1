/*
 * Runs file replacements in a folder on disk and judges them by what is left there: the target's
 * content and the full list of names, so that a forgotten temporary shows up as one name too many.
 * The fixture creates the folder and the tests plant files in it before they write. Refusals are
 * told apart by the step and, where it matters, the errno value. A live writer is played by a lock
 * held in the test itself, a killed one by a forked child that writes until a signal ends it.
 */
#include "base/replace_file.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "testing/test_env.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;

class ReplaceFileTest : public ::testing::Test {
 protected:
  // Stays first: the initializers below run in declaration order, and `folder` is built from
  // `env`, then `target` from `folder`.
  testing::ScopedTestEnv env;
  fs::path folder = env.tmp() / "state";
  fs::path target = folder / "state.json";
  void SetUp() override { fs::create_directories(folder); }
};

TEST_F(ReplaceFileTest, PutsTheNewContentInPlaceWithItsModeAndLeavesNothingElse) {
  testing::writeFile(target, "old");
  // With this umask a file created as 0644 would come out as 0600, so the mode check below passes
  // only because the writer also calls fchmod on its temporary.
  const mode_t umaskBefore = ::umask(0077);
  auto written = replaceFile(target, "new content", {.mode = 0644});
  ::umask(umaskBefore);
  ASSERT_TRUE(written) << written.error().error.message();
  EXPECT_EQ(testing::readFile(target), "new content");
  struct stat st{};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // The answer is the status of the descriptor the bytes were written through. The rename keeps
  // the inode, so it must match what the path now leads to.
  EXPECT_EQ(written->st_ino, st.st_ino);
  EXPECT_EQ(written->st_size, 11);
  EXPECT_EQ(testing::namesIn(folder), std::set<std::string>{"state.json"});
}

TEST_F(ReplaceFileTest, AFailureLeavesTheTargetAndNoTemporary) {
  // A folder under the target's name cannot be replaced by a file.
  fs::create_directory(target);
  testing::writeFile(target / "inside", "kept");
  auto failed = replaceFile(target, "new");
  ASSERT_FALSE(failed);
  // The temporary is created and written in full before the rename is refused, so this also covers
  // the removal of a finished temporary.
  EXPECT_EQ(failed.error().step, ReplaceStep::publish);
  EXPECT_NE(failed.error().error.systemErrno(), 0);
  EXPECT_EQ(testing::readFile(target / "inside"), "kept");
  EXPECT_EQ(testing::namesIn(folder), std::set<std::string>{"state.json"});

  // Here the folder itself cannot be opened, which ends the call before any temporary exists.
  auto noFolder = replaceFile(folder / "missing" / "state.json", "new");
  ASSERT_FALSE(noFolder);
  EXPECT_EQ(noFolder.error().step, ReplaceStep::prepare);
}

TEST_F(ReplaceFileTest, TemporariesOfGoneWritersGoAtTheNextWriteAndALiveOneStays) {
  const std::string prefix = replaceTemporaryPrefix("state.json");
  // "dead" and "live" are not hexadecimal, yet both count as temporaries: the strict form is asked
  // for only with a prefix of the caller's.
  testing::writeFile(folder / (prefix + "dead"), "half");
  testing::writeFile(folder / ".queue-write-old", "half");
  testing::writeFile(folder / (prefix + "live"), "being written");
  testing::writeFile(folder / "other.json", "not ours");
  const int live = ::open((folder / (prefix + "live")).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(live, 0);
  // A flock belongs to the open file description, so the sweep, which opens the file anew, is
  // refused this lock even though it runs in the same process.
  ASSERT_EQ(::flock(live, LOCK_EX), 0);

  ASSERT_TRUE(replaceFile(target, "new", {.legacyTemporaryPrefix = ".queue-write-"}));
  EXPECT_EQ(testing::namesIn(folder), (std::set<std::string>{"state.json", prefix + "live", "other.json"}));
  ::close(live);
  // Closing the descriptor gave up the lock, so the same file now passes for abandoned.
  ASSERT_TRUE(replaceFile(target, "newer"));
  EXPECT_EQ(testing::namesIn(folder), (std::set<std::string>{"state.json", "other.json"}));
}

// Takes the expectation a writer would hold after reading `path`. The folder check stays off. A
// failed stat is an EXPECT because ASSERT needs a function that returns void.
ReplacePrecondition readFrom(const fs::path& path) {
  struct stat st{};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  ReplacePrecondition p;
  p.targetExists = true;
  p.targetDevice = st.st_dev;
  p.targetInode = st.st_ino;
  p.targetSize = st.st_size;
  p.targetModified = st.st_mtim;
  return p;
}

// With a precondition the new content replaces only the file the writer
// read, and never a file that appeared where there was none; a refused
// write keeps what is there and leaves no temporary.
TEST_F(ReplaceFileTest, APreconditionReplacesOnlyTheFileThatWasRead) {
  const ReplacePrecondition absent{};
  struct Case {
    const char* what;
    std::function<ReplacePrecondition()> prepare;  // state on disk, then the writer's expectation
    int refusal;                                   // 0: written
    // The target's content afterwards; empty means that no target may exist.
    std::string after;
  } cases[] = {
      {"no file, none expected", [&] { return absent; }, 0, "new"},
      {"a file appeared",
       [&] {
         testing::writeFile(target, "theirs");
         return absent;
       },
       EEXIST, "theirs"},
      {"the file read",
       [&] {
         testing::writeFile(target, "old");
         return readFrom(target);
       },
       0, "new"},
      {"the file read, then changed",
       [&] {
         testing::writeFile(target, "old");
         auto read = readFrom(target);
         // The size goes from 3 to 5 bytes, so the change is noticed even if both writes fall on
         // the same modification time.
         testing::writeFile(target, "other");
         return read;
       },
       ESTALE, "other"},
      {"the file read, then replaced",
       [&] {
         testing::writeFile(target, "old");
         auto read = readFrom(target);
         // Same bytes and same size, but both files exist at once before the rename, so their
         // inodes must differ.
         testing::writeFile(folder / "x", "old");
         fs::rename(folder / "x", target);
         return read;
       },
       ESTALE, "old"},
      {"the file read, then gone",
       [&] {
         testing::writeFile(target, "old");
         auto read = readFrom(target);
         // The missing name makes fstatat fail with ENOENT, which the writer reports as ESTALE:
         // the file it read is no longer there.
         fs::remove(target);
         return read;
       },
       ESTALE, ""},
  };
  for (const auto& c : cases) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    const ReplacePrecondition expected = c.prepare();
    auto written = replaceFile(target, "new", {.precondition = expected});
    if (c.refusal == 0) {
      ASSERT_TRUE(written) << c.what << ": " << written.error().error.message();
    } else {
      ASSERT_FALSE(written) << c.what;
      EXPECT_EQ(written.error().step, ReplaceStep::publish) << c.what;
      EXPECT_EQ(written.error().error.systemErrno(), c.refusal) << c.what;
    }
    if (c.after.empty()) {
      EXPECT_TRUE(fs::is_empty(folder)) << c.what;
    } else {
      EXPECT_EQ(testing::readFile(target), c.after) << c.what;
      EXPECT_EQ(testing::namesIn(folder), std::set<std::string>{"state.json"}) << c.what;
    }
  }

  // The folder must still be the one the writer checked.
  struct stat st{};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  ReplacePrecondition inFolder{};
  inFolder.checkFolder = true;
  inFolder.folderDevice = st.st_dev;
  // Same device, another inode: enough to make it a different folder.
  inFolder.folderInode = st.st_ino + 1;
  // With no target present the rest of the precondition holds, so the folder check alone can cause
  // the refusal. It comes before the sweep and the temporary, hence the empty folder below.
  fs::remove(target);
  auto swapped = replaceFile(target, "new", {.precondition = inFolder});
  ASSERT_FALSE(swapped);
  EXPECT_EQ(swapped.error().error.systemErrno(), ESTALE);
  EXPECT_TRUE(fs::is_empty(folder));
}

// A writer with a prefix of its own takes only names of its own form for
// left temporaries: files that merely begin the same way stay.
TEST_F(ReplaceFileTest, AnOwnPrefixSweepsOnlyItsOwnNames) {
  // After the prefix, "1f2e3d" and "123" are all hex digits and go. "backup-1" starts with hex
  // digits but fails at 'k', "notes" fails at 'n', and the bare prefix has no digits at all, so
  // these three stay.
  for (const char* name : {".cache-1f2e3d", ".cache-123", ".cache-backup-1", ".cache-", ".cache-notes"}) {
    testing::writeFile(folder / name, "x");
  }
  ASSERT_TRUE(replaceFile(target, "new", {.temporaryPrefix = ".cache-"}));
  EXPECT_EQ(testing::namesIn(folder),
            (std::set<std::string>{"state.json", ".cache-backup-1", ".cache-", ".cache-notes"}));
}

// A writer killed at any moment leaves the old content or the new one in
// place, synced or not (the sync adds only what a power cut needs), and the
// next write leaves no temporary behind.
TEST_F(ReplaceFileTest, AWriterKilledAnywhereLeavesOldOrNewContent) {
  const std::string a(1 << 20, 'a');
  const std::string b(1 << 20, 'b');
  for (const bool durable : {true, false}) {
    SCOPED_TRACE(durable ? "synced" : "not synced");
    const ReplaceOptions options{.durable = durable};
    // Gives the target whole content first, so a child killed before its first rename still leaves
    // a valid file.
    ASSERT_TRUE(replaceFile(target, a, options));
    // A fixed seed repeats the same delays on each run, though where in a write the signal lands
    // still varies.
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> delayUs(0, 20'000);
    for (int round = 0; round < 50; ++round) {
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        for (int i = 0;; ++i) {
          // _exit keeps the child from running the test program's exit handlers. The normal exit
          // it causes is what the WIFSIGNALED check below catches.
          if (!replaceFile(target, i % 2 == 0 ? b : a, options)) ::_exit(3);
        }
      }
      ::usleep(static_cast<useconds_t>(delayUs(rng)));
      ::kill(child, SIGKILL);
      int status = 0;
      // Waiting comes before reading: once the child is reaped it can no longer rename anything,
      // and its lock is gone with its descriptors.
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFSIGNALED(status)) << "the writer failed on its own in round " << round;
      const std::string now = testing::readFile(target);
      ASSERT_TRUE(now == a || now == b) << "round " << round << ": " << now.size() << " bytes of mixed content";
    }
    // Sweeps what the last killed child may have left; earlier leftovers were open to the sweep of
    // each later write.
    ASSERT_TRUE(replaceFile(target, a, options));
    EXPECT_EQ(testing::namesIn(folder), std::set<std::string>{"state.json"});
  }
}

}  // namespace
}  // namespace kavrin
