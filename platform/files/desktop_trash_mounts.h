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
};

// The entry mounted last at `mountPoint` (the one that is seen there), read
// from mountinfo text; absent when nothing is mounted exactly there.
std::optional<MountEntry> mountEntryAt(std::string_view mountinfo, std::string_view mountPoint);

// Whether the desktop's trash leaves a volume out, so that what is put into
// its ".Trash-$uid" is neither listed nor emptied there: a system mount
// (a memory or kernel file system such as tmpfs or overlay, a folder of the
// system such as "/", "/mnt" or "/var", a bind mount of a folder inside
// another file system) or one mounted with "x-gvfs-notrash". This is the
// rule by which GLib's trash refuses "system internal mounts".
bool desktopTrashIgnores(const MountEntry& mount);

// The same for the volume mounted at `mountPoint` on this machine; a mount
// point the table does not list counts as ignored, as it does there.
bool desktopTrashIgnoresVolumeAt(const std::string& mountPoint);

}  // namespace kavrin
