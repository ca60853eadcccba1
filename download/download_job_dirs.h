#pragma once

#include <filesystem>

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "base/error.h"
#include "base/unique_fd.h"

namespace kavrin {

// Staging folders of download jobs: "KAVRIN-download-" (plus the job id and
// "-" for an id above 0) and a random number, mode 0700, directly inside the
// temporary folder ($TMPDIR, else /tmp) or, while a self-test runs, inside
// its "download-jobs" folder.

// The folder that staging folders are made in.
std::filesystem::path stagingParent();

// Creates a new staging folder and answers its absolute path.
std::expected<std::string, Error> createDownloadJobTempDir(std::int64_t jobId);

// True when the path (trimmed, made absolute, cleaned) lies directly inside
// the staging parent and its name starts with "KAVRIN-download-". Paths are
// compared exactly: Linux file systems are case-sensitive, so a parent that
// differs in letter case is another folder.
bool isOwnedDownloadJobTempDir(std::string_view path);

// Removes an owned staging folder with its content; a folder that is gone
// already is no error. Anything else is refused ("ungültiger
// KAVRIN-Tempordner"). What is removed is exactly the path whose ownership
// was checked.
std::expected<void, Error> cleanupDownloadJobTempDir(std::string_view path);

// Each staging folder carries an advisory lock (flock of the folder) that
// this process holds from its creation until its removal; the lock of a
// folder that is kept (a paused job) is released when the folder goes or
// the program ends.
void releaseDownloadJobTempDirLock(const std::string& path);

// Takes over a staging folder that an earlier start of the program kept
// (its lock is free): owned, no link, and locked for this process from now
// on, like a folder it made. Answers the open folder and its identity.
struct HeldDownloadJobTempDir {
  UniqueFd folder;
  dev_t device = 0;
  ino_t inode = 0;
};
std::expected<HeldDownloadJobTempDir, Error> holdDownloadJobTempDir(std::string_view path);

// At the program's start: removes the staging folders in the staging parent
// that no live process holds (their program ended without removing them)
// and that `keep` does not ask to keep, calling `beforeRemoval` with each
// one first, its lock held. A link in a staging folder's place is removed
// (the link alone).
void removeAbandonedDownloadJobTempDirs(const std::function<void(const std::string& folder)>& beforeRemoval,
                                        const std::function<bool(const std::string& folder)>& keep = {});

// Appends the nine output arguments of a download run: final files under the
// target folder, intermediate files in the staging folder, and each moved
// file's path as a JSON line in the staging folder's "final-media.jsonl".
void appendDownloadOutputArgs(std::vector<std::string>& args, std::string_view targetDir, std::string_view stagingDir,
                              std::string_view outputTemplate);

}  // namespace kavrin
