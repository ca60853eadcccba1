#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kavrin {

// One line of the kernel's mount table (/proc/self/mountinfo), its escapes
// (\040 for a blank and the like) undone.
struct MountEntry {
  std::string root;        // the folder of the file system that is mounted ("/" for all of it)
  std::string mountPoint;
  std::string options;     // the mount's own options, then the file system's, comma-separated
  std::string fsType;
  std::string source;      // the device or what stands in its place ("tmpfs", "fusefat")
  std::string id;          // the kernel's number for the mount
};

// The entry mounted last at `mountPoint` (the one that is seen there), read
// from mountinfo text; absent when nothing is mounted exactly there.
std::optional<MountEntry> mountEntryAt(std::string_view mountinfo, std::string_view mountPoint);

// The options that util-linux keeps for a mount beside the kernel's table
// (its "utab": "x-gvfs-notrash" and the other "x-" options that `mount -o`
// takes but the kernel does not keep), read from utab text: those of the
// line for the mount's number, or, in a table without numbers, of the
// first line for its mount point and root. Empty when none is kept.
std::string userspaceMountOptions(std::string_view utab, const MountEntry& mount);

// Where util-linux keeps that table: $LIBMOUNT_UTAB, as libmount itself
// reads it, else "/run/mount/utab".
std::string userspaceMountTablePath();

// Whether the desktop's trash leaves a volume out, so that what is put into
// its ".Trash-$uid" is neither listed nor emptied there: a system mount
// (a memory or kernel file system such as tmpfs or overlay, a folder of the
// system such as "/", "/mnt" or "/var", a bind mount of a folder inside
// another file system) or one mounted with "x-gvfs-notrash". This is the
// rule by which GLib's trash refuses "system internal mounts".
bool desktopTrashIgnores(const MountEntry& mount);

// The same for the volume mounted at `mountPoint` on this machine, its
// options those of the kernel's table and of util-linux's together, as GLib
// reads them through libmount; a mount point the kernel's table does not
// list counts as ignored, as it does there.
bool desktopTrashIgnoresVolumeAt(const std::string& mountPoint);

}  // namespace kavrin
