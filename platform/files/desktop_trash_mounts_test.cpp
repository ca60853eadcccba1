#include "platform/files/desktop_trash_mounts.h"

#include <gtest/gtest.h>

namespace kavrin {
namespace {

// A mount table as the kernel writes it, a later mount at /media/stick
// hiding the earlier one, a blank in a path written as \040.
constexpr std::string_view kMountinfo =
    "22 1 252:1 / / rw,relatime shared:1 - ext4 /dev/vda1 rw\n"
    "40 22 0:35 / /run/user/1000 rw,nosuid shared:5 - tmpfs tmpfs rw,size=812k\n"
    "50 22 8:17 / /media/stick rw,nosuid,nodev - vfat /dev/sdb1 rw,fmask=0022\n"
    "51 50 0:44 / /media/stick rw,nosuid,nodev shared:9 master:2 - fuse.fusefat fusefat rw,user_id=1000\n"
    "52 22 7:0 / /home/ingrid/Meine\\040Filme rw,relatime - ext4 /dev/loop0 rw\n"
    "53 22 7:0 /Filme /srv/bind rw,relatime - ext4 /dev/loop0 rw\n";

TEST(DesktopTrashMounts, FindsTheMountSeenAtAPlace) {
  auto stick = mountEntryAt(kMountinfo, "/media/stick");
  ASSERT_TRUE(stick);
  EXPECT_EQ(stick->fsType, "fuse.fusefat");
  EXPECT_EQ(stick->source, "fusefat");
  EXPECT_EQ(stick->options, "rw,nosuid,nodev,rw,user_id=1000");
  auto blank = mountEntryAt(kMountinfo, "/home/ingrid/Meine Filme");
  ASSERT_TRUE(blank);
  EXPECT_EQ(blank->root, "/");
  EXPECT_EQ(blank->source, "/dev/loop0");
  auto bind = mountEntryAt(kMountinfo, "/srv/bind");
  ASSERT_TRUE(bind);
  EXPECT_EQ(bind->root, "/Filme");
  EXPECT_FALSE(mountEntryAt(kMountinfo, "/media"));
  EXPECT_FALSE(mountEntryAt(kMountinfo, "/home/ingrid/Meine\\040Filme"));
  EXPECT_FALSE(mountEntryAt("garbage without fields\n1 2 3 4 5 6 7\n", "5"));
}

TEST(DesktopTrashMounts, LeavesOutWhatTheSystemMountsAndShowsDisksAndSticks) {
  struct Case {
    MountEntry mount;
    bool ignored;
  } cases[] = {
      // disks and sticks
      {{"/", "/media/ingrid/STICK", "rw", "vfat", "/dev/sdb1"}, false},
      {{"/", "/media/ingrid/STICK", "rw", "fuse.fusefat", "fusefat"}, false},
      {{"/", "/media/ingrid/NTFS", "rw", "fuseblk", "/dev/sdc1"}, false},
      {{"/", "/home/ingrid/Platte", "rw", "ext4", "/dev/loop0"}, false},
      {{"/", "/mnt/usb", "rw", "exfat", "/dev/sdb1"}, false},
      {{"/", "/data", "rw", "btrfs", "/dev/nvme0n1p3"}, false},
      // memory, kernel and overlay file systems
      {{"/", "/home/ingrid/ram", "rw", "tmpfs", "tmpfs"}, true},
      {{"/", "/srv/container", "rw", "overlay", "overlay"}, true},
      {{"/", "/home/ingrid/dev", "rw", "devtmpfs", "udev"}, true},
      // no device of the user's
      {{"/", "/home/ingrid/x", "rw", "ext4", "none"}, true},
      {{"/", "/home/ingrid/x", "rw", "ext4", "/dev/loop"}, true},
      // the system's own folders
      {{"/", "/", "rw", "ext4", "/dev/vda1"}, true},
      {{"/", "/mnt", "rw", "ext4", "/dev/sdb1"}, true},
      {{"/", "/media", "rw", "ext4", "/dev/sdb1"}, true},
      {{"/", "/home", "rw", "ext4", "/dev/sda3"}, true},
      {{"/", "/var/tmp", "rw", "ext4", "/dev/sda4"}, true},
      {{"/", "/run/media", "rw", "ext4", "/dev/sdb1"}, false},
      {{"/", "/sys/fs/x", "rw", "ext4", "/dev/sdb1"}, true},
      {{"/", "/home/ingrid/.gvfs", "rw", "fuse.gvfs", "gvfs"}, true},
      // a folder of another file system mounted again
      {{"/Filme", "/srv/bind", "rw", "ext4", "/dev/sdb1"}, true},
      // the administrator's choice
      {{"/", "/media/ingrid/STICK", "rw,x-gvfs-notrash", "vfat", "/dev/sdb1"}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(desktopTrashIgnores(c.mount), c.ignored)
        << c.mount.mountPoint << " " << c.mount.fsType << " " << c.mount.source;
  }
}

// util-linux's table: the line of the mount's number, or, in a table
// without numbers, the first for its mount point and root; escapes undone.
TEST(DesktopTrashMounts, FindsTheOptionsUtilLinuxKeepsForAMount) {
  const MountEntry disk{"/", "/media/ingrid/Meine Platte", "rw", "ext4", "/dev/sdb1", "52"};
  const MountEntry bind{"/Filme", "/srv/bind", "rw", "ext4", "/dev/sdb1", "53"};
  struct Case {
    std::string what;
    std::string utab;
    std::string disk;  // options found for the disk
    std::string bind;  // and for the bind mount
  } cases[] = {
      {"by number",
       "ID=53 SRC=/dev/sdb1 TARGET=/srv/bind ROOT=/Filme OPTS=x-a\n"
       "ID=52 SRC=/dev/sdb1 TARGET=/media/ingrid/Meine\\040Platte ROOT=/ OPTS=x-gvfs-notrash,x-b\n",
       "x-gvfs-notrash,x-b", "x-a"},
      {"a stale line of an earlier mount at the same place", "ID=12 TARGET=/srv/bind ROOT=/Filme OPTS=x-gvfs-notrash\n",
       "", ""},
      {"without numbers, by mount point and root",
       "SRC=/dev/sdb1 TARGET=/media/ingrid/Meine\\040Platte ROOT=/ OPTS=x-gvfs-notrash\n"
       "SRC=/dev/sdb1 TARGET=/srv/bind ROOT=/ OPTS=x-other\n",
       "x-gvfs-notrash", ""},
      {"attributes only", "ID=52 TARGET=/media/ingrid/Meine\\040Platte ROOT=/ ATTRS=loop-autoclear\n", "", ""},
      {"empty and broken lines", "\n\ngarbage\n=\n", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(userspaceMountOptions(c.utab, disk), c.disk) << c.what;
    EXPECT_EQ(userspaceMountOptions(c.utab, bind), c.bind) << c.what;
  }
  // Read with the kernel's numbers: the entry carries its own.
  EXPECT_EQ(mountEntryAt(kMountinfo, "/srv/bind")->id, "53");
}

}  // namespace
}  // namespace kavrin
