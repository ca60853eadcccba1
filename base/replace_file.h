#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

#include "base/error.h"

namespace kavrin {

// Where a file replacement stopped: making its temporary (or opening the
// folder), writing it out (write, fsync, close), or putting it in place.
enum class ReplaceStep { prepare, write, publish };

struct ReplaceFailure {
  ReplaceStep step;
  Error error;
};

struct ReplaceOptions {
  // The new file's mode, whatever the umask says.
  mode_t mode = 0600;
  // Names an earlier version of a writer gave its temporaries; such files
  // that no live writer holds are removed like the current ones.
  std::string_view legacyTemporaryPrefix;
};

// Replaces the file at `target` with `bytes` so that a reader, a crash or a
// power cut finds the old content or the new one, never a part: the bytes go
// into a unique temporary beside the target, which is synced, renamed over
// the target, and the folder synced. The temporary goes on every failure; a
// writer that was killed leaves it behind, and the next replacement of the
// same target removes every temporary that no live writer holds (each
// writer locks its temporary while it exists). Answers the new file's status.
std::expected<struct stat, ReplaceFailure> replaceFile(const std::filesystem::path& target, std::string_view bytes,
                                                       const ReplaceOptions& options = {});

// The name prefix of the temporaries of `targetName` (".<name>.tmp-").
std::string replaceTemporaryPrefix(std::string_view targetName);

// Writes all of `data` to the descriptor, through interruptions and short
// writes; answers 0 or the errno.
int writeAllToFd(int fd, std::string_view data);

}  // namespace kavrin
