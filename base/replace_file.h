#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

#include "base/error.h"
#include "base/file_io.h"

namespace kavrin {

// Where a file replacement stopped: making its temporary (or opening the
// folder), writing it out (write, fsync, close), or putting it in place.
enum class ReplaceStep { prepare, write, publish };

struct ReplaceFailure {
  ReplaceStep step;
  Error error;
};

// What the target must still be when the new file is put in place: the
// file the writer read (device, inode, size and modification time), or no
// file at all. The folder, when given, must still be the one the writer
// checked (device and inode).
struct ReplacePrecondition {
  bool targetExists = false;
  dev_t targetDevice = 0;
  ino_t targetInode = 0;
  off_t targetSize = 0;
  timespec targetModified{};
  bool checkFolder = false;
  dev_t folderDevice = 0;
  ino_t folderInode = 0;
};

struct ReplaceOptions {
  // The new file's mode, whatever the umask says.
  mode_t mode = 0600;
  // Names an earlier version of a writer gave its temporaries; such files
  // that no live writer holds are removed like the current ones.
  std::string_view legacyTemporaryPrefix;
  // The start of this writer's temporary names, instead of ".<name>.tmp-";
  // a random hexadecimal part follows. Only names of exactly that form are
  // taken for left temporaries, so other files that begin the same way (the
  // backups beside a cache) stay.
  std::string_view temporaryPrefix;
  // Without a precondition the new file simply replaces whatever is there.
  // With one, it replaces the target only while that is still the file the
  // writer read, and where no file was there it never replaces one that
  // appeared meanwhile (an exclusive rename, else a hard link). A failed
  // precondition is a publish failure with EEXIST (a file appeared) or
  // ESTALE (the target or folder changed); the temporary goes.
  std::optional<ReplacePrecondition> precondition;
  // Whether the new file and its name are synced to the disk before the
  // call returns. Without it a crash of the program still finds the old
  // content or the new one, but a power cut may leave the new file empty
  // or cut: only for a file whose reader takes such a file for none. The
  // sync is not cheap beside a large write: on file systems that order data
  // before names (ext4) it waits for every file written before it as well.
  bool durable = true;
};

// Replaces the file at `target` with `bytes` so that a reader, a crash or a
// power cut finds the old content or the new one, never a part: the bytes go
// into a unique temporary beside the target, which is synced, renamed over
// the target, and the folder synced (a power cut is left out where the
// options say so, see ReplaceOptions::durable). The temporary goes on every
// failure; a writer that was killed leaves it behind, and the next
// replacement of the same target removes every temporary that no live
// writer holds (each writer locks its temporary while it exists). Answers
// the new file's status.
// Writers of one target that check what they replace (a precondition) use
// the same call, so their temporaries are cleaned up the same way.
std::expected<struct stat, ReplaceFailure> replaceFile(const std::filesystem::path& target, std::string_view bytes,
                                                       const ReplaceOptions& options = {});

// The same within a folder the caller holds open (`folder` names it in
// messages only): for a writer that has checked the folder it writes into
// and must not follow its path again.
std::expected<struct stat, ReplaceFailure> replaceFileAt(int folderFd, const std::string& folder,
                                                         const std::string& name, std::string_view bytes,
                                                         const ReplaceOptions& options = {});

// The name prefix of the temporaries of `targetName` (".<name>.tmp-").
std::string replaceTemporaryPrefix(std::string_view targetName);

}  // namespace kavrin
