#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/files/file_error.h"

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
int systemExclusiveRenameAt(int sourceDirFd, const std::string& source, int targetDirFd, const std::string& target,
                            unsigned flags);
// linkat without following a link, retried on EINTR; 0 or an errno value.
int systemLinkAt(int sourceDirFd, const std::string& source, int targetDirFd, const std::string& target);

// EINVAL, EOPNOTSUPP and ENOSYS: the file system (or kernel) cannot rename
// without replacing, which is not the same as a refusal.
bool exclusiveRenameUnsupported(int err);
// EPERM, EOPNOTSUPP and ENOSYS from a link: the volume keeps no hard links
// (FAT and exFAT answer EPERM, a FUSE driver without them ENOSYS).
bool hardLinkUnsupported(int err);

// Answers the system calls above give in tests instead of the system's, so
// a test can play a volume without the exclusive rename or hard links
// (FAT, exFAT, NTFS through FUSE). 0 leaves a call to the system.
struct VolumeCallFaults {
  int exclusiveRename = 0;  // renameat2 with RENAME_NOREPLACE
  int plainRename = 0;      // renameat2 without flags
  int link = 0;             // linkat
};
// Puts the faults in place for the whole process while it lives (the ones
// before come back after it), for tests only.
class ScopedVolumeCallFaults {
 public:
  explicit ScopedVolumeCallFaults(VolumeCallFaults faults);
  ~ScopedVolumeCallFaults();
  ScopedVolumeCallFaults(const ScopedVolumeCallFaults&) = delete;
  ScopedVolumeCallFaults& operator=(const ScopedVolumeCallFaults&) = delete;

 private:
  VolumeCallFaults faults_;
  const VolumeCallFaults* previous_;
};

// The texts of a volume that refuses even the claim below: the entry stays.
inline constexpr const char* kVolumeRefusesFileMoveText =
    "sicheres Umbenennen von Dateien wird von diesem Dateisystem nicht unterstützt; die Datei bleibt, wo sie ist";
inline constexpr const char* kVolumeRefusesFolderMoveText =
    "sicheres Umbenennen von Ordnern wird von diesem Dateisystem nicht unterstützt; der Ordner bleibt, wo er ist";

// A move that keeps the no-replace promise on a volume that can neither
// rename exclusively nor link: the target name is claimed by creating it
// exclusively (an empty file, or an empty folder when the source is a
// folder), the source is renamed over the claim with a plain rename (through
// `rename` with no flags, so a caller can check its source right before),
// and the target must then hold the source's entry (device and inode),
// with the modification time it had (a volume that stamps a renamed entry
// with the time of the rename gets the old times back).
// Only the claim can be replaced, and only while it is still the untouched
// claim; the library's changes make these moves under the library lock, so
// none of the program's own changes comes between. A folder moves only
// after a probe folder beside it came through the same steps with what it
// held (FAT through FUSE empties a folder it renames; there a folder is
// refused). Names are relative to `dirFd` (AT_FDCWD for paths);
// `sourceShown` and `targetShown` are the paths messages name.
//
// Fails like the exclusive rename: "rename SOURCE TARGET: cause", with
// "already exists" when the name is taken (the claim could not be made, or
// someone else took it meanwhile). When the volume refuses the plain rename
// too, the claim is taken away again and the failure reads
// kVolumeRefusesFileMoveText or kVolumeRefusesFolderMoveText, with the code
// EOPNOTSUPP and the system's failure as its cause.
FileResult<> renameOverExclusiveClaim(int dirFd, const std::string& source, const std::string& target,
                                      std::string_view sourceShown, std::string_view targetShown,
                                      const ExclusiveRenamePrimitive& rename);

// Whether a failure is a volume's refusal of every safe move (above).
bool isVolumeRefusal(const Error& e);

}  // namespace kavrin
