/*
 * Runs the file helpers on real files, links and a FIFO in a test folder, and on /proc. The limits
 * are tried at the exact size and below it, and failures are mostly told by their errno or step
 * rather than by their text.
 */
#include "base/file_io.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "base/unique_fd.h"
#include "testing/test_env.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;
using testing::writeFile;

TEST(SmallFileRead, ChecksTheSizeBeforeReading) {
  testing::ScopedTestEnv env;
  const fs::path path = env.root() / "f";
  writeFile(path, "0123456789");
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  EXPECT_EQ(readSmallFile(fd.get(), "f", 10).value(), "0123456789");
  // The first read left the offset at the end; from 0, the check below can show that the refused
  // read did not move it.
  ASSERT_EQ(::lseek(fd.get(), 0, SEEK_SET), 0);
  auto over = readSmallFile(fd.get(), "f", 9);
  ASSERT_FALSE(over);
  EXPECT_TRUE(over.error().has(std::errc::file_too_large));
  // Refused by its status: nothing was read.
  EXPECT_EQ(::lseek(fd.get(), 0, SEEK_CUR), 0);
}

TEST(SmallFileRead, ByPathTellsMissingLinkedAndNoRegularFile) {
  testing::ScopedTestEnv env;
  const fs::path file = env.root() / "f";
  writeFile(file, "inhalt");
  const fs::path link = env.root() / "link";
  fs::create_symlink(file, link);
  const fs::path fifo = env.root() / "fifo";
  // Nobody opens the writing end, so a blocking open for reading would hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  EXPECT_EQ(readSmallFile(link.string(), 100).value(), "inhalt");
  EXPECT_EQ(readSmallFile(link.string(), 100, O_NOFOLLOW).error().systemErrno(), ELOOP);
  EXPECT_EQ(readSmallFile((env.root() / "fehlt").string(), 100).error().systemErrno(), ENOENT);
  // A FIFO neither blocks the open nor is read.
  EXPECT_EQ(readSmallFile(fifo.string(), 100).error().message(), "es wurde keine reguläre Datei gefunden");

  UniqueFd folder(::open(env.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  EXPECT_EQ(readSmallFileAt(folder.get(), "f", "f", 100).value(), "inhalt");
  // No flag is passed here: the folder version refuses links by itself.
  EXPECT_EQ(readSmallFileAt(folder.get(), "link", "link", 100).error().systemErrno(), ELOOP);
}

TEST(SmallFileRead, ReadsAFileWhoseStatusTellsNoSize) {
  // /proc's files report size 0 and are read to their end all the same.
  auto status = readSmallFile("/proc/self/status", 1 << 20);
  ASSERT_TRUE(status) << status.error().message();
  EXPECT_NE(status->find("Pid:"), std::string::npos);
  // The reported size 0 passes the first check, so the limit has to catch this while reading: the
  // buffer grows from 1 to 17 bytes, and 17 filled is over 16.
  auto over = readSmallFile("/proc/self/status", 16);
  ASSERT_FALSE(over);
  EXPECT_TRUE(over.error().has(std::errc::file_too_large));
}

TEST(FileCopy, CopiesWithinTheLimitAndStopsWhenAsked) {
  testing::ScopedTestEnv env;
  const fs::path source = env.root() / "source";
  // At the default chunk of 65536 this makes three full chunks (196608 bytes) and a last one of
  // 3392.
  const std::string content(200000, 'x');
  writeFile(source, content);
  struct Case {
    std::int64_t limit;
    int stopAfterChunks;  // -1: never
    std::optional<CopyStep> failure;
  };
  // With limit 199999 the fourth request is 199999 + 1 - 196608 = 3392 bytes, which brings the
  // total to 200000 and fails. With limit 200000 a fifth request for 1 byte finds the end.
  const Case cases[] = {
      {-1, -1, std::nullopt},
      {200000, -1, std::nullopt},
      {199999, -1, CopyStep::tooLarge},
      {-1, 2, CopyStep::stopped},
  };
  for (const Case& c : cases) {
    UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    const fs::path target = env.root() / "target";
    // The open below uses O_EXCL and would fail on the target left by the case before.
    fs::remove(target);
    UniqueFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    int chunks = 0;
    CopyOptions options;
    options.limit = c.limit;
    options.beforeChunk = [&](std::int64_t copied) {
      // The callback also runs before the read that finds the end: on the fifth call 4 * 65536 is
      // 262144, but only 200000 bytes were copied, hence the minimum.
      EXPECT_EQ(copied, std::min<std::int64_t>(std::int64_t{chunks} * 65536, 200000));
      // With stopAfterChunks 2 the first two calls answer true and the third stops the copy, after
      // 131072 bytes.
      const bool go = c.stopAfterChunks < 0 || chunks < c.stopAfterChunks;
      ++chunks;
      return go;
    };
    auto copied = copyFileBytes(in.get(), out.get(), options);
    if (!c.failure) {
      ASSERT_TRUE(copied) << c.limit;
      EXPECT_EQ(*copied, 200000);
      EXPECT_EQ(testing::readFile(target), content);
    } else {
      ASSERT_FALSE(copied) << c.limit;
      EXPECT_EQ(copied.error().step, *c.failure) << c.limit;
    }
  }
}

TEST(MakeFolders, MakesMissingParentsAndRefusesAFileInTheWay) {
  testing::ScopedTestEnv env;
  const fs::path deep = env.root() / "a" / "b" / "c";
  ASSERT_TRUE(makeFolders(deep.string(), 0700));
  EXPECT_TRUE(fs::is_directory(deep));
  // The parent gets the requested mode too, not only the last folder.
  EXPECT_EQ(fs::status(env.root() / "a").permissions() & fs::perms::all, fs::perms::owner_all);
  // Made again: nothing to do.
  EXPECT_TRUE(makeFolders(deep.string() + "/", 0700));

  writeFile(env.root() / "datei", "x");
  // Two ways to the same errno: for "datei" mkdir answers EEXIST and the final stat finds no
  // folder; for "datei/unter" the mkdir below the file fails by itself.
  for (const fs::path& blocked : {env.root() / "datei", env.root() / "datei" / "unter"}) {
    auto made = makeFolders(blocked.string(), 0700);
    ASSERT_FALSE(made) << blocked;
    EXPECT_EQ(made.error().systemErrno(), ENOTDIR) << blocked;
  }
}

}  // namespace
}  // namespace kavrin
