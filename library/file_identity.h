#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>

#include "base/unique_fd.h"
#include "platform/files/file_error.h"

namespace kavrin {

// The status of an opened file or folder. Two comparisons: identity (device
// and inode) and full (identity, size and modification time to the
// nanosecond).
struct fileSnapshot {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modifiedSeconds = 0;
  std::int64_t modifiedNanoseconds = 0;
  std::uint32_t mode = 0;  // file-type bits and the nine permission bits

  static fileSnapshot fromStat(const struct stat& st);
  bool sameIdentity(const fileSnapshot& other) const { return device == other.device && inode == other.inode; }
  bool isRegular() const { return S_ISREG(mode); }
};

// A folder that the operations work in: its canonical path, the snapshot
// taken when it was checked and, from snapshotLibraryRenameDirectory, the
// open folder itself. The checked operations act on names relative to that
// handle, so nothing they do can land outside the folder that was checked.
struct CheckedFolder {
  std::string path;
  std::optional<fileSnapshot> identity;
  std::shared_ptr<const UniqueFd> handle;
};

// The open checked folder: its handle, or for a folder given without one the
// folder opened now. Either must still be the folder that was checked.
FileResult<std::shared_ptr<const UniqueFd>> openCheckedFolder(const CheckedFolder& folder);

// The one value of a taken name.
inline constexpr const char* kLibraryTargetExistsText = "Dieser Dateiname ist bereits vorhanden.";
Error errLibraryTargetExists();

// Trimmed, cleaned, made absolute and with every link resolved. With
// folderExpected the entry must be a folder, otherwise it must not be one;
// with refuseLinks a link as the last element is refused.
FileResult<std::string> canonicalExistingFilesystemPath(std::string_view path, bool folderExpected, bool refuseLinks);

// Cleaned paths equal byte for byte.
bool sameExactPath(std::string_view a, std::string_view b);
bool sameCanonicalFilesystemPath(std::string_view a, std::string_view b);

// The open handle's status of a regular file that is no link and was not
// swapped while it was being looked at.
FileResult<fileSnapshot> snapshotRegularFile(std::string_view path);
// Identity comparison with an earlier snapshot.
FileResult<> revalidateRegularFile(std::string_view path, const std::optional<fileSnapshot>& earlier);
// Full comparison with an earlier snapshot.
FileResult<> revalidateLibraryRenameFile(std::string_view path, const std::optional<fileSnapshot>& earlier);

// The same three for the entry `name` of an open folder (AT_FDCWD: a path);
// `shown` is the path that messages name.
FileResult<fileSnapshot> snapshotRegularFileAt(int dirFd, const std::string& name, std::string_view shown);
FileResult<> revalidateRegularFileAt(int dirFd, const std::string& name, std::string_view shown,
                                     const std::optional<fileSnapshot>& earlier);
FileResult<> revalidateLibraryRenameFileAt(int dirFd, const std::string& name, std::string_view shown,
                                           const std::optional<fileSnapshot>& earlier);
bool sameRegularFileSnapshot(const std::optional<fileSnapshot>& a, const std::optional<fileSnapshot>& b);

// A folder reached without any link, as canonical path and handle status.
FileResult<CheckedFolder> snapshotLibraryRenameDirectory(std::string_view path);
// Identity comparison of a fresh folder snapshot with an earlier one.
FileResult<> revalidateLibraryRenameDirectory(std::string_view path, const std::optional<fileSnapshot>& earlier);

// True when the target is the source's own (single) directory entry spelled
// with other letter case.
bool isCaseOnlyDirectoryEntryAlias(std::string_view source, std::string_view target,
                                   const std::optional<fileSnapshot>& sourceSnapshot);
// The same for two names in one open folder.
bool isCaseOnlyDirectoryEntryAliasAt(int dirFd, std::string_view sourceName, std::string_view targetName,
                                     const std::optional<fileSnapshot>& sourceSnapshot);

// Absolute form of a cleaned path (relative ones against the working folder).
// A path holding a NUL byte is refused with "Pfad ungültig".
FileResult<std::string> absoluteCleanPath(std::string_view path);

}  // namespace kavrin
