#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>

#include "library/file_identity.h"
#include "platform/files/exclusive_rename.h"
#include "platform/files/file_error.h"

namespace kavrin {

// The two calls whose answers depend on the volume, both on names inside an
// open folder: the exclusive rename and the status of a target name. Tests
// emulate a case-insensitive volume or one without the exclusive rename
// through them; the program uses the system's.
struct VolumeOps {
  // (folder descriptor, source name, target name, flags) -> 0 or an errno
  // value; empty means renameat2(2) within that folder.
  std::function<int(int dirFd, const std::string& from, const std::string& to, unsigned flags)> renameEntry;
  // 0 or an errno value; empty means fstatat(2) without following a link.
  std::function<int(int dirFd, const std::string& name, struct stat& st)> lstatEntry;

  int rename(int dirFd, const std::string& from, const std::string& to, unsigned flags) const;
  int lstat(int dirFd, const std::string& name, struct stat& st) const;
};
const VolumeOps& systemVolumeOps();

// Renames without ever replacing an existing entry. Where the file system
// cannot rename exclusively, a file is hard-linked and its old name removed
// and a folder is refused. Failures read "rename SOURCE TARGET: cause" (or
// "link ..." from the fallback) and keep EEXIST/EXDEV recognisable.
FileResult<> renamePathNoReplaceDarwin(const std::string& source, const std::string& target,
                                       const ExclusiveRenamePrimitive& rename = systemExclusiveRename);

// The operations below act inside one checked folder only: source and target
// must each be one plain name directly in it (a path whose parent is the
// folder's path and that holds no ".." element), and every step works on
// that name relative to the open folder. Anything else is refused with
// "Quell- und Zielpfad liegen nicht im geprüften Ordner", so a link inside
// the folder can never carry a file out of it.

// A rename inside one checked folder; never replaces a name, revalidates the
// folder and the file before and after. A target that is the source's own
// entry in other letter case (a volume that folds case) goes through a
// reserved temporary ".kavrin-rename-*" name, and the file moves back when
// the last step fails.
FileResult<> moveLibraryPathNoReplace(const std::string& source, const std::string& target,
                                      const std::optional<fileSnapshot>& sourceSnapshot, const CheckedFolder& folder,
                                      const VolumeOps& ops = systemVolumeOps());
// Copies a checked file to a new name in the same checked folder through a
// synced ".kavrin-copy-*" temporary; the copy keeps the source's permission
// bits and modification time. Gives the copy's snapshot.
FileResult<fileSnapshot> copyRegularFileNoReplace(const std::string& source, const std::string& target,
                                                  const std::optional<fileSnapshot>& sourceSnapshot,
                                                  const CheckedFolder& folder,
                                                  const VolumeOps& ops = systemVolumeOps());

// Removes a file only while the folder and the file are still the checked
// ones (full comparison, or identity only for our own temporaries).
FileResult<> removeLibraryRenameFileIfIdentity(const std::string& path, const std::optional<fileSnapshot>& snapshot,
                                               const CheckedFolder& folder);
FileResult<> removeLibraryRenameTemporaryIfIdentity(const std::string& path,
                                                    const std::optional<fileSnapshot>& snapshot,
                                                    const CheckedFolder& folder);

}  // namespace kavrin
