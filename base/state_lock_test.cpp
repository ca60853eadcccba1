/*
 * Tests waiting, cancellation and refused paths of the file lock, all within one process. That
 * works because flock belongs to the open file description: each Lock call opens the file anew, so
 * two calls compete as two processes would. Counting this process's descriptors for the file shows
 * whether failed attempts and unlocks closed theirs.
 */
#include "base/state_lock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <sys/stat.h>
#include <thread>

#include "testing/test_env.h"

namespace kavrin::localstate {
namespace {

using namespace std::chrono_literals;

// How many descriptors of this process refer to the file.
int openDescriptorsOf(const std::filesystem::path& file) {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    // Entries in this folder are links to what each descriptor has open. With the error code
    // overload, an entry that cannot be read gives an empty path and is not counted.
    if (std::filesystem::read_symlink(e.path(), ec) == file) ++n;
  }
  return n;
}

TEST(StateFileLock, SecondHolderWaitsUntilReleaseAndUnlockWorksOnce) {
  testing::ScopedTestEnv env;
  const auto path = env.root() / "session.lock";
  auto first = Lock(CancelToken(), path);
  ASSERT_TRUE(first) << first.error().message();
  struct stat st{};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The deadline runs from the token's making, so the clock starts first.
  const auto start = std::chrono::steady_clock::now();
  CancelSource shortWait(100ms);
  auto blocked = Lock(shortWait.token(), path);
  // Leaves 10 ms of slack below the 100 ms deadline.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 90ms);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().message(), "deadline exceeded");
  EXPECT_TRUE(blocked.error().has(ErrorKind::timedOut));
  EXPECT_EQ(openDescriptorsOf(path), 1);  // the failed attempt closed its file

  // A waiter gets the lock soon after the holder lets go.
  std::optional<std::expected<StateFileLock, Error>> second;
  std::jthread waiter([&] { second = Lock(CancelSource(5s).token(), path); });
  // Gives the waiter time to meet the held lock; should it start later, it simply finds the lock
  // free and the test still passes.
  std::this_thread::sleep_for(30ms);
  first->unlock();
  waiter.join();
  ASSERT_TRUE(second && *second) << (second ? second->error().message() : "");
  EXPECT_TRUE((*second)->held());

  // The first unlock function again: nothing happens to the new holder.
  first->unlock();
  // The new holder must still block others: the first object's descriptor is -1 by now, so its
  // second unlock cannot close a number that has since been reused.
  EXPECT_FALSE(Lock(CancelSource(30ms).token(), path));
  (*second)->unlock();
  EXPECT_EQ(openDescriptorsOf(path), 0);
}

TEST(StateFileLock, EndedTokenCreatesFileButTakesNothing) {
  testing::ScopedTestEnv env;
  const auto path = env.root() / "queue.lock";
  CancelSource src;
  src.cancel();
  auto r = Lock(src.token(), path);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "operation canceled");
  EXPECT_TRUE(r.error().has(ErrorKind::canceled));
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(openDescriptorsOf(path), 0);
  // Succeeds at once only if the cancelled attempt left no lock behind; the temporary releases its
  // own at the end of the statement.
  EXPECT_TRUE(Lock(CancelToken(), path));
}

TEST(StateFileLock, RefusesUnopenablePathsAndSymbolicLinks) {
  testing::ScopedTestEnv env;
  auto missing = Lock(CancelToken(), env.root() / "missing-dir" / "session.lock");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().systemErrno(), ENOENT) << missing.error().message();
  const auto target = env.root() / "target";
  testing::writeFile(target, "keep");
  std::filesystem::create_symlink(target, env.root() / "link.lock");
  auto linked = Lock(CancelToken(), env.root() / "link.lock");
  ASSERT_FALSE(linked);
  // O_NOFOLLOW makes open fail with ELOOP when the last path element is a link, so the target is
  // never opened.
  EXPECT_EQ(linked.error().systemErrno(), ELOOP) << linked.error().message();
  EXPECT_EQ(testing::readFile(target), "keep");
}

}  // namespace
}  // namespace kavrin::localstate
