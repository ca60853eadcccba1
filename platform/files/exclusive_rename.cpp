#include "platform/files/exclusive_rename.h"

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>

namespace kavrin {

static_assert(kRenameNoReplace == RENAME_NOREPLACE);

int systemExclusiveRename(const std::string& source, const std::string& target, unsigned flags) {
  for (;;) {
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), flags) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

bool exclusiveRenameUnsupported(int err) {
  return err == EINVAL || err == EOPNOTSUPP || err == ENOSYS;
}

}  // namespace kavrin
