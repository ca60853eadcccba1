#pragma once

#include <functional>
#include <string>

namespace kavrin {

// The flag that makes an exclusive rename refuse an existing target.
inline constexpr unsigned kRenameNoReplace = 1u;

// An exclusive rename: (source, target, flags) -> 0 or an errno value. The
// system's is renameat2; tests pass their own to drive the fallback paths.
using ExclusiveRenamePrimitive =
    std::function<int(const std::string& source, const std::string& target, unsigned flags)>;

// renameat2(AT_FDCWD, source, AT_FDCWD, target, flags), retried on EINTR.
int systemExclusiveRename(const std::string& source, const std::string& target, unsigned flags);
// renameat2 between names relative to two open folders, retried on EINTR.
int systemExclusiveRenameAt(int sourceDirFd, const std::string& source, int targetDirFd,
                            const std::string& target, unsigned flags);

// EINVAL, EOPNOTSUPP and ENOSYS: the file system (or kernel) cannot rename
// without replacing, which is not the same as a refusal.
bool exclusiveRenameUnsupported(int err);

}  // namespace kavrin
