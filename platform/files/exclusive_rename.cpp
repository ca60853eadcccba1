#include "platform/files/exclusive_rename.h"

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>

namespace kavrin {

static_assert(kRenameNoReplace == RENAME_NOREPLACE);

int systemExclusiveRenameAt(int sourceDirFd, const std::string& source, int targetDirFd,
                            const std::string& target, unsigned flags) {
  for (;;) {
    if (::renameat2(sourceDirFd, source.c_str(), targetDirFd, target.c_str(), flags) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

int systemExclusiveRename(const std::string& source, const std::string& target, unsigned flags) {
  return systemExclusiveRenameAt(AT_FDCWD, source, AT_FDCWD, target, flags);
}

bool exclusiveRenameUnsupported(int err) {
  return err == EINVAL || err == EOPNOTSUPP || err == ENOSYS;
}

}  // namespace kavrin
