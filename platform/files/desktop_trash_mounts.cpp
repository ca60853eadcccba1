#include "platform/files/desktop_trash_mounts.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>
#include "base/file_io.h"

namespace kavrin {
namespace {

// Undoes the octal escapes the kernel writes for a blank, a tab, a line
// break and a backslash in a path or an option.
std::string unescapeMountField(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && field.size() - i >= 4) {
      const std::string_view digits = field.substr(i + 1, 3);
      if (std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '7'; })) {
        out.push_back(static_cast<char>(((digits[0] - '0') << 6) | ((digits[1] - '0') << 3) | (digits[2] - '0')));
        i += 3;
        continue;
      }
    }
    out.push_back(field[i]);
  }
  return out;
}

std::vector<std::string_view> splitBlanks(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  while (at < line.size()) {
    const std::size_t end = line.find(' ', at);
    const std::size_t stop = end == std::string_view::npos ? line.size() : end;
    if (stop > at) out.push_back(line.substr(at, stop - at));
    at = stop + 1;
  }
  return out;
}

// "id parent major:minor root mount-point options [optional fields...] -
// type source super-options"
std::optional<MountEntry> parseMountinfoLine(std::string_view line) {
  const std::vector<std::string_view> fields = splitBlanks(line);
  if (fields.size() < 6) return std::nullopt;
  const auto dash = std::find(fields.begin() + 6, fields.end(), std::string_view("-"));
  if (dash == fields.end() || fields.end() - dash < 3) return std::nullopt;
  MountEntry entry;
  entry.id = std::string(fields[0]);
  entry.root = unescapeMountField(fields[3]);
  entry.mountPoint = unescapeMountField(fields[4]);
  entry.fsType = unescapeMountField(dash[1]);
  entry.source = unescapeMountField(dash[2]);
  entry.options = unescapeMountField(fields[5]);
  if (fields.end() - dash > 3) entry.options += "," + unescapeMountField(dash[3]);
  return entry;
}

template <std::size_t N>
bool isOneOf(std::string_view value, const std::array<std::string_view, N>& set) {
  return std::ranges::find(set, value) != set.end();
}

// File systems that only the system uses: memory and kernel file systems,
// cluster and network stand-ins, overlays.
constexpr auto kSystemFileSystems = std::to_array<std::string_view>({
    "adfs",        "afs",       "auto",        "autofs", "autofs4",  "cgroup",    "cgroup2", "configfs",
    "cxfs",        "debugfs",   "devfs",       "devpts", "devtmpfs", "ecryptfs",  "fdescfs", "fuse.gvfsd-fuse",
    "fuse.portal", "fusectl",   "gfs",         "gfs2",   "gpfs",     "hugetlbfs", "kernfs",  "linprocfs",
    "linsysfs",    "lustre",    "lustre_lite", "mfs",    "mqueue",   "ncpfs",     "nfsd",    "nullfs",
    "ocfs2",       "overlay",   "proc",        "procfs", "pstore",   "ptyfs",     "rootfs",  "rpc_pipefs",
    "securityfs",  "selinuxfs", "sysfs",       "tmpfs",  "usbfs",
});

// Sources that are no device of the user's.
constexpr auto kSystemSources =
    std::to_array<std::string_view>({"none", "sunrpc", "devpts", "nfsd", "/dev/loop", "/dev/vn"});

// The system's own folders (the file system hierarchy's top folders and
// a few special ones below them).
constexpr auto kSystemMountPoints = std::to_array<std::string_view>({
    "/",
    "/bin",
    "/boot",
    "/compat/linux/proc",
    "/compat/linux/sys",
    "/dev",
    "/etc",
    "/home",
    "/lib",
    "/lib64",
    "/libexec",
    "/live/cow",
    "/live/image",
    "/media",
    "/mnt",
    "/opt",
    "/rescue",
    "/root",
    "/run",
    "/sbin",
    "/srv",
    "/tmp",
    "/usr",
    "/usr/X11R6",
    "/usr/local",
    "/usr/obj",
    "/usr/ports",
    "/usr/src",
    "/usr/xobj",
    "/var",
    "/var/crash",
    "/var/local",
    "/var/log",
    "/var/log/audit",
    "/var/mail",
    "/var/run",
    "/var/tmp",
    "/proc",
    "/net",
    "/sys",
});

bool isSystemMountPoint(std::string_view path) {
  if (isOneOf(path, kSystemMountPoints)) return true;
  for (std::string_view below : {"/dev/", "/proc/", "/sys/"}) {
    if (path.starts_with(below)) return true;
  }
  return path.ends_with("/.gvfs");
}

}  // namespace

std::optional<MountEntry> mountEntryAt(std::string_view mountinfo, std::string_view mountPoint) {
  std::optional<MountEntry> found;
  std::size_t at = 0;
  while (at < mountinfo.size()) {
    const std::size_t end = mountinfo.find('\n', at);
    const std::size_t stop = end == std::string_view::npos ? mountinfo.size() : end;
    auto entry = parseMountinfoLine(mountinfo.substr(at, stop - at));
    // A later mount at the same place hides the earlier one.
    if (entry && entry->mountPoint == mountPoint) found = std::move(entry);
    at = stop + 1;
  }
  return found;
}

std::string userspaceMountOptions(std::string_view utab, const MountEntry& mount) {
  // "ID=52 SRC=/dev/loop0 TARGET=/media/x ROOT=/ OPTS=x-gvfs-notrash", each
  // value escaped as in the kernel's table; older tables have no ID.
  std::size_t at = 0;
  while (at < utab.size()) {
    const std::size_t end = utab.find('\n', at);
    const std::size_t stop = end == std::string_view::npos ? utab.size() : end;
    std::string id, target, root, options;
    for (std::string_view field : splitBlanks(utab.substr(at, stop - at))) {
      const std::size_t eq = field.find('=');
      if (eq == std::string_view::npos) continue;
      const std::string_view key = field.substr(0, eq);
      const std::string value = unescapeMountField(field.substr(eq + 1));
      if (key == "ID") id = value;
      if (key == "TARGET") target = value;
      if (key == "ROOT") root = value;
      if (key == "OPTS") options = value;
    }
    at = stop + 1;
    const bool same =
        !id.empty() && !mount.id.empty() ? id == mount.id : target == mount.mountPoint && root == mount.root;
    if (same && !options.empty()) return options;
  }
  return {};
}

std::string userspaceMountTablePath() {
  const char* given = ::secure_getenv("LIBMOUNT_UTAB");
  return given != nullptr && *given != '\0' ? std::string(given) : std::string("/run/mount/utab");
}

bool desktopTrashIgnores(const MountEntry& mount) {
  if (isOneOf(std::string_view(mount.fsType), kSystemFileSystems)) return true;
  if (isOneOf(std::string_view(mount.source), kSystemSources)) return true;
  if (isSystemMountPoint(mount.mountPoint)) return true;
  // A folder of another file system mounted again elsewhere (a bind mount).
  if (mount.root != "/") return true;
  return mount.options.find("x-gvfs-notrash") != std::string::npos;
}

bool desktopTrashIgnoresVolumeAt(const std::string& mountPoint) {
  // Thousands of mounts fit many times over.
  auto text = readSmallFile("/proc/self/mountinfo", 16 << 20);
  if (!text) return true;
  auto entry = mountEntryAt(*text, mountPoint);
  if (!entry) return true;
  // A machine without util-linux's table (none mounted anything with such
  // options) has only the kernel's.
  if (auto utab = readSmallFile(userspaceMountTablePath(), 16 << 20)) {
    if (std::string kept = userspaceMountOptions(*utab, *entry); !kept.empty()) entry->options += "," + kept;
  }
  return desktopTrashIgnores(*entry);
}

}  // namespace kavrin
