#pragma once

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <spawn.h>
#include <string>
#include <sys/mount.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "testing/test_env.h"

extern char** environ;

namespace kavrin::testing {

// Whether a package or tool that a test needs and that scripts/install-deps
// installs must be there: CI runs after it, where a missing one is a fault
// of the set-up, not a reason to leave a feature untested.
inline bool everythingMustBeInstalled() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string(ci) == "true";
}

// Whether a program is on PATH or in the system's sbin folders (mkfs tools
// live there and PATH may lack them).
inline bool commandExists(const std::string& name) {
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  path += ":/usr/sbin:/sbin:/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = path.find(':', start);
    const std::string dir = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0) return true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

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
  // The right to mount is the machine's, not a package's.
  bool missingInstall() const { return false; }

 private:
  std::filesystem::path at_;
  std::string reason_;
};

// An ext4 image of `size` mounted through a loop device at a folder the test
// made: a second disk or a USB drive as the desktop sees one, with a trash
// of its own (a tmpfs is a system mount to the desktop, whose trash leaves
// it out). It starts empty (no lost+found). `options` go to `mount -o`
// after "loop" ("x-gvfs-notrash"). Mounting needs the right to mount;
// without it or without the tools `skipReason()` says why.
class Ext4Volume {
 public:
  explicit Ext4Volume(std::filesystem::path at, const std::string& size = "16M", const std::string& options = "")
      : at_(std::move(at)) {
    std::filesystem::create_directories(at_);
    image_ = at_.string() + ".img";
    for (const char* tool : {"mkfs.ext4", "mount", "umount", "losetup"}) {
      if (!commandExists(tool)) {
        reason_ = std::string(tool) + " is not installed (scripts/install-deps installs it)";
        missingInstall_ = true;
        return;
      }
    }
    const std::string quotedImage = "'" + image_ + "'";
    const std::string quotedAt = "'" + at_.string() + "'";
    const std::string make = "truncate -s " + size + " " + quotedImage + " && mkfs.ext4 -q -F " + quotedImage +
                             " >/dev/null 2>&1 && mount -o loop" + (options.empty() ? "" : "," + options) + " " +
                             quotedImage + " " + quotedAt + " >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0) {
      reason_ = "cannot mount an ext4 image here (no right to mount or no loop device)";
      return;
    }
    mounted_ = true;
    std::error_code ec;
    std::filesystem::remove(at_ / "lost+found", ec);
    std::filesystem::permissions(at_, std::filesystem::perms(0755), ec);
  }
  ~Ext4Volume() {
    // The loop device goes with the mount (mount -o loop sets it to clear itself).
    if (mounted_) (void)std::system(("umount '" + at_.string() + "' >/dev/null 2>&1").c_str());
    std::error_code ec;
    std::filesystem::remove(image_, ec);
  }
  Ext4Volume(const Ext4Volume&) = delete;
  Ext4Volume& operator=(const Ext4Volume&) = delete;

  const std::filesystem::path& path() const { return at_; }
  // Mounts it again read-only or writable; false when that fails.
  bool remount(bool readOnly) const {
    if (!mounted_) return false;
    const std::string command =
        std::string("mount -o remount,") + (readOnly ? "ro" : "rw") + " '" + at_.string() + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
  }
  const std::string& skipReason() const { return reason_; }
  bool missingInstall() const { return missingInstall_; }

 private:
  std::filesystem::path at_;
  std::string image_;
  std::string reason_;
  bool missingInstall_ = false;
  bool mounted_ = false;
};

// A file system image of `size` ("2M") made with `mkfs` and mounted through
// FUSE with `mount` (given "$L", the image's path or a loop device of it,
// and the folder's path), as a USB stick often is. Without the tools or
// /dev/fuse `skipReason()` says why.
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
  bool missingInstall() const { return missingInstall_; }

 protected:
  FuseImageVolume(std::filesystem::path at, const std::string& size, std::initializer_list<const char*> tools,
                  const std::string& mkfs, const std::string& mount, const std::string& what)
      : at_(std::move(at)) {
    std::filesystem::create_directories(at_);
    image_ = at_.string() + ".img";
    for (const char* tool : tools) {
      if (!commandExists(tool)) {
        reason_ = std::string(tool) + " is not installed (scripts/install-deps installs it)";
        missingInstall_ = true;
        return;
      }
    }
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
      reason_ = "this machine has no usable /dev/fuse";
      return;
    }
    const std::string quotedImage = "'" + image_ + "'";
    const std::string make = "truncate -s " + size + " " + quotedImage + " && " + mkfs + " " + quotedImage +
                             " >/dev/null 2>&1 && L=" + quotedImage + " && " + mount + " \"$L\" '" + at_.string() +
                             "' >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0) reason_ = "a " + what + " image could not be mounted through FUSE here";
  }

 private:
  std::filesystem::path at_;
  std::string image_;
  std::string reason_;
  bool missingInstall_ = false;
};

// FAT through fusefat: no exclusive rename, no hard links, no permission
// bits, and each spelling of a name looked up gets an inode number of its
// own.
class FatVolume : public FuseImageVolume {
 public:
  FatVolume(std::filesystem::path at, const std::string& size)
      : FuseImageVolume(std::move(at), size, {"mkfs.vfat", "fusefat", "fusermount"}, "mkfs.vfat", "fusefat -o rw+",
                        "FAT") {}
};

// exFAT through exfat-fuse, which mounts a block device (a loop device of
// the image); like FAT, letter case of names is kept but not told apart.
class ExFatVolume : public FuseImageVolume {
 public:
  ExFatVolume(std::filesystem::path at, const std::string& size)
      : FuseImageVolume(std::move(at), size, {"mkfs.exfat", "mount.exfat-fuse", "losetup", "fusermount"}, "mkfs.exfat",
                        "L=$(losetup -f --show \"$L\") && mount.exfat-fuse", "exFAT") {}
};

// NTFS through ntfs-3g, as a stick written on Windows is mounted: hard
// links, but names told apart by their letter case.
class NtfsVolume : public FuseImageVolume {
 public:
  NtfsVolume(std::filesystem::path at, const std::string& size)
      : FuseImageVolume(std::move(at), size, {"mkfs.ntfs", "ntfs-3g", "fusermount"}, "mkfs.ntfs -F -Q -q", "ntfs-3g",
                        "NTFS") {}
};

// A folder served again through FUSE (testing/short_names_volume.py) as a
// volume whose file names may be at most `nameMax` bytes, as some network
// shares and encrypted folders have: it says so to pathconf and refuses a
// longer name. Without fusepy or /dev/fuse `skipReason()` says why.
class ShortNamesVolume {
 public:
  ShortNamesVolume(std::filesystem::path at, long nameMax) : at_(std::move(at)) {
    std::filesystem::create_directories(at_);
    backing_ = at_.string() + ".backing";
    std::filesystem::create_directories(backing_);
    const std::string script = (sourceDir() / "testing" / "short_names_volume.py").string();
    const std::string limit = std::to_string(nameMax);
    const char* argv[] = {kPython, script.c_str(), backing_.c_str(), at_.c_str(), limit.c_str(), nullptr};
    if (!commandExists("fusermount") || ::access("/usr/lib/python3/dist-packages/fusepy.py", R_OK) != 0) {
      reason_ = "fusermount or python3-fusepy is not installed (scripts/install-deps installs them)";
      missingInstall_ = true;
      return;
    }
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
      reason_ = "this machine has no usable /dev/fuse";
      return;
    }
    if (::posix_spawn(&pid_, kPython, nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) {
      pid_ = -1;
      reason_ = "the FUSE volume's program did not start";
      return;
    }
    // Mounted once the folder answers with the volume's limit.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (::pathconf(at_.c_str(), _PC_NAME_MAX) != nameMax) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_ || std::chrono::steady_clock::now() > until) {
        reason_ = "the FUSE volume did not come up (python3-fusepy, fusermount)";
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    mounted_ = true;
  }
  ~ShortNamesVolume() {
    if (mounted_) (void)std::system(("fusermount -u '" + at_.string() + "' >/dev/null 2>&1").c_str());
    if (pid_ > 0) {
      if (!mounted_) ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(backing_, ec);
  }
  ShortNamesVolume(const ShortNamesVolume&) = delete;
  ShortNamesVolume& operator=(const ShortNamesVolume&) = delete;

  const std::filesystem::path& path() const { return at_; }
  const std::string& skipReason() const { return reason_; }
  bool missingInstall() const { return missingInstall_; }

 private:
  std::filesystem::path at_;
  std::string backing_;
  bool missingInstall_ = false;
  pid_t pid_ = -1;
  bool mounted_ = false;
  std::string reason_;
};

}  // namespace kavrin::testing

// Skips the test when `volume` could not be made here (its skipReason()). A
// package or tool that is missing fails it instead where everything must
// be installed (CI), so a green run never hides an untested feature.
#define KAVRIN_SKIP_IF_UNAVAILABLE(volume)                                                              \
  do {                                                                                                  \
    if (!(volume).skipReason().empty()) {                                                               \
      if ((volume).missingInstall() && ::kavrin::testing::everythingMustBeInstalled()) {                \
        GTEST_FAIL() << "missing on a machine that install-deps has set up: " << (volume).skipReason(); \
      }                                                                                                 \
      GTEST_SKIP() << (volume).skipReason();                                                            \
    }                                                                                                   \
  } while (0)
