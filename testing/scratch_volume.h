#pragma once

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

namespace kavrin::testing {

// A small tmpfs mounted at a folder the test made: a second file system, as
// a USB drive or a second disk is to the home folder; `size` as tmpfs takes
// it ("16m"). Mounting needs the right to mount; without it `skipReason()`
// says why, and the test skips.
class ScratchVolume {
 public:
  explicit ScratchVolume(std::filesystem::path at, const std::string& size = "16m") : at_(std::move(at)) {
    std::filesystem::create_directories(at_);
    const std::string options = "size=" + size + ",mode=0755";
    if (::mount("kavrin-test", at_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
      reason_ = std::string("cannot mount a tmpfs here (") + std::strerror(errno) + ")";
    }
  }
  ~ScratchVolume() {
    if (reason_.empty()) ::umount2(at_.c_str(), MNT_DETACH);
  }
  ScratchVolume(const ScratchVolume&) = delete;
  ScratchVolume& operator=(const ScratchVolume&) = delete;

  const std::filesystem::path& path() const { return at_; }

  // Mounts it again with other options ("size=1m") or read-only; false
  // when that fails.
  bool remount(const std::string& size, bool readOnly = false) const {
    if (!reason_.empty()) return false;
    const std::string options = "size=" + size + ",mode=0755";
    unsigned long flags = MS_REMOUNT | MS_NOSUID | MS_NODEV;
    if (readOnly) flags |= MS_RDONLY;
    return ::mount("kavrin-test", at_.c_str(), "tmpfs", flags, options.c_str()) == 0;
  }
  const std::string& skipReason() const { return reason_; }

 private:
  std::filesystem::path at_;
  std::string reason_;
};

// A file system image of `size` ("2M") made with `mkfs` and mounted through
// FUSE with `mount` (given the image's path, or "$L", a loop device of it,
// and the folder's path), as a USB stick often is. Without the tools or /dev/fuse `skipReason()` says why.
class FuseImageVolume {
 public:
  ~FuseImageVolume() {
    if (reason_.empty()) (void)std::system(("fusermount -u '" + at_.string() + "' >/dev/null 2>&1").c_str());
    // A loop device the mount needed goes with it.
    (void)std::system(("losetup -n -O NAME -j '" + image_ + "' 2>/dev/null | xargs -r -n1 losetup -d").c_str());
    std::error_code ec;
    std::filesystem::remove(image_, ec);
  }
  FuseImageVolume(const FuseImageVolume&) = delete;
  FuseImageVolume& operator=(const FuseImageVolume&) = delete;

  const std::filesystem::path& path() const { return at_; }
  const std::string& skipReason() const { return reason_; }

 protected:
  FuseImageVolume(std::filesystem::path at, const std::string& size, const std::string& mkfs,
                  const std::string& mount, const std::string& what)
      : at_(std::move(at)) {
    std::filesystem::create_directories(at_);
    image_ = at_.string() + ".img";
    const std::string quotedImage = "'" + image_ + "'";
    const std::string make = "truncate -s " + size + " " + quotedImage + " && " + mkfs + " " + quotedImage +
                             " >/dev/null 2>&1 && L=" + quotedImage + " && " + mount + " \"$L\" '" + at_.string() +
                             "' >/dev/null 2>&1";
    if (::access("/dev/fuse", R_OK | W_OK) != 0 || std::system(make.c_str()) != 0) {
      reason_ = "no " + what + " image can be mounted through FUSE here";
    }
  }

 private:
  std::filesystem::path at_;
  std::string image_;
  std::string reason_;
};

// FAT through fusefat: no exclusive rename, no hard links, no permission
// bits, and each spelling of a name looked up gets an inode number of its
// own.
class FatVolume : public FuseImageVolume {
 public:
  FatVolume(std::filesystem::path at, const std::string& size)
      : FuseImageVolume(std::move(at), size, "mkfs.vfat", "fusefat -o rw+", "FAT (fusefat, mkfs.vfat, /dev/fuse)") {}
};

// exFAT through exfat-fuse (which mounts a block device: a loop device of
// the image); like FAT, letter case of names is kept but not told apart.
class ExFatVolume : public FuseImageVolume {
 public:
  ExFatVolume(std::filesystem::path at, const std::string& size)
      : FuseImageVolume(std::move(at), size, "mkfs.exfat", "L=$(losetup -f --show \"$L\") && mount.exfat-fuse",
                        "exFAT (exfat-fuse, mkfs.exfat, /dev/fuse)") {}
};

}  // namespace kavrin::testing
