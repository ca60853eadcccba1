/*
 * Checks publishingProblem against a table that pairs real paths in a temporary root with
 * hand-made errors, so no write has to fail for real.
 */
#include "download/storage_failures.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "testing/test_env.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;

// Why a publishing failed: the target folder's state first, then the error
// number wherever it sits in the error's chain; never the message's words.
TEST(StorageFailures, APublishingFailureIsTheTargetFoldersProblem) {
  testing::ScopedTestEnv env;
  const fs::path folder = env.root() / "Ziel";
  fs::create_directories(folder);
  testing::writeFile(env.root() / "eine Datei", "x");
  struct Case {
    const char* name;
    fs::path target;
    Error error;
    StorageProblem problem;
  };
  // The number sits beneath an outer message, so this row passes only if it is found through the
  // wrapping.
  const Error wrapped = Error::fromErrno("rename a b", ENAMETOOLONG).wrap("Datei konnte nicht gespeichert werden");
  // In the first two rows the path decides: ENOENT and ENOTDIR alone, with an intact folder, would
  // give saveFailed. The others share one existing folder, which leaves the choice to the error
  // number.
  const Case cases[] = {
      {"gone", env.root() / "weg", Error::fromErrno("open", ENOENT), StorageProblem::targetMissing},
      {"a file in its place", env.root() / "eine Datei", Error::fromErrno("open", ENOTDIR),
       StorageProblem::targetMissing},
      {"name too long", folder, wrapped, StorageProblem::nameTooLong},
      {"read-only", folder, Error::fromErrno("create", EROFS), StorageProblem::targetReadOnly},
      {"no permission", folder, Error::fromErrno("create", EACCES), StorageProblem::targetReadOnly},
      {"no space", folder, Error::fromErrno("write", ENOSPC), StorageProblem::targetFull},
      {"over quota", folder, Error::fromErrno("write", EDQUOT), StorageProblem::targetFull},
      {"an input error", folder, Error::fromErrno("write", EIO), StorageProblem::saveFailed},
      {"no number at all", folder, Error("Die temporäre ORF-Datei wurde während der Prüfung verändert."),
       StorageProblem::saveFailed},
  };
  // No size is passed, so the free space of the machine running the test cannot turn a row into
  // targetFull.
  for (const auto& c : cases) EXPECT_EQ(publishingProblem(c.error, c.target.string()), c.problem) << c.name;
}

}  // namespace
}  // namespace kavrin
