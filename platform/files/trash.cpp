#include "platform/files/trash.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>

#include "base/clean_path.h"
#include "base/file_io.h"
#include "base/made_folders.h"
#include "base/unique_fd.h"
#include "base/user_dirs.h"
#include "platform/files/desktop_trash_mounts.h"
#include "text/rfc3339.h"
#include "text/unicode_text.h"

namespace kavrin {
namespace {

// Enough for any real trash; it only has to end when every name looks
// taken (for example when the trash cannot be examined at all).
constexpr int kMaxTrashNameTries = 10000;

// Creates the folder and its missing parents (mode 0700); the folders it
// made are added to `made`, parents first.
FileResult<> makeDirs(const std::filesystem::path& dir, std::vector<std::string>& made) {
  std::string path;
  for (const auto& part : dir) {
    if (part == "/") {
      path = "/";
      continue;
    }
    if (!path.empty() && path.back() != '/') path.push_back('/');
    path += part.string();
    if (::mkdir(path.c_str(), 0700) == 0) {
      made.push_back(path);
    } else if (errno != EEXIST) {
      return std::unexpected(systemFileError("mkdir", path, errno));
    }
  }
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(systemFileError("stat", path, errno));
  if (!S_ISDIR(st.st_mode)) return std::unexpected(systemFileError("mkdir", path, ENOTDIR));
  return {};
}

// Percent-encodes a path for the Path= line (RFC 2396 unreserved and "/" stay).
std::string encodeTrashInfoPath(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' || c == '-' ||
        c == '_' || c == '.' || c == '~' || c == '!' || c == '*' || c == '\'' || c == '(' || c == ')') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

std::string trashInfoText(const std::string& recordedPath) {
  // The trash's own format: local wall-clock time, no zone.
  const std::string date = formatRfc3339(std::time(nullptr), 0, TimeFraction::none, TimeZoneText::localWithoutZone);
  return fmt::format("[Trash Info]\nPath={}\nDeletionDate={}\n", encodeTrashInfoPath(recordedPath), date);
}

// Removes our own info record, only while the name still holds the file we
// created.
void removeOwnInfo(const std::string& infoPath, int fd) {
  struct stat mine{};
  struct stat now{};
  if (::fstat(fd, &mine) != 0 || ::lstat(infoPath.c_str(), &now) != 0) return;
  if (mine.st_dev == now.st_dev && mine.st_ino == now.st_ino) ::unlink(infoPath.c_str());
}

// Without an exclusive rename: a non-folder is linked to the free name (a
// link never replaces) and its old name removed. Where the volume keeps no
// hard links (FAT, exFAT), and for a folder, the free name is claimed first
// and the item renamed over the claim.
int moveWithoutReplace(const std::string& source, const std::string& target, const ExclusiveRenamePrimitive& rename,
                       Error& failure) {
  int err = rename(source, target, kRenameNoReplace);
  if (err == 0) return 0;
  if (!exclusiveRenameUnsupported(err)) {
    failure = linkFileError("rename", source, target, err);
    return err;
  }
  struct stat st{};
  if (::lstat(source.c_str(), &st) != 0) {
    err = errno;
    failure = systemFileError("lstat", source, err);
    return err;
  }
  if (!S_ISDIR(st.st_mode)) {
    const int linkErr = systemLinkAt(AT_FDCWD, source, AT_FDCWD, target);
    if (linkErr == 0) {
      if (::unlink(source.c_str()) != 0) {
        int unlinkErr = errno;
        struct stat linked{};
        if (::lstat(target.c_str(), &linked) == 0 && linked.st_dev == st.st_dev && linked.st_ino == st.st_ino) {
          ::unlink(target.c_str());
        }
        failure = systemFileError("unlink", source, unlinkErr);
        return unlinkErr;
      }
      return 0;
    }
    if (!hardLinkUnsupported(linkErr)) {
      failure = linkFileError("link", source, target, linkErr);
      return linkErr;
    }
  }
  auto moved = renameOverExclusiveClaim(AT_FDCWD, source, target, source, target, rename);
  if (moved) return 0;
  failure = moved.error();
  if (isAlreadyExists(failure)) return EEXIST;
  const int cause = failure.systemErrno();
  return cause != 0 ? cause : EIO;
}

}  // namespace

std::string trashCandidateName(std::string_view name, int n) {
  if (n <= 0) return std::string(name);
  std::size_t dot = name.rfind('.');
  std::string_view stem = dot == std::string_view::npos ? name : name.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot);
  return fmt::format("{} ({}){}", stem, n, ext);
}

namespace {

// The longest prefix of at most `max` bytes that does not end inside a UTF-8
// sequence. Text that is no UTF-8 there is cut at `max`.
std::string_view utf8Prefix(std::string_view text, std::size_t max) {
  if (text.size() <= max) return text;
  std::size_t cut = max;
  for (int back = 0; back < 3 && cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80; ++back) {
    --cut;
  }
  if ((static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) cut = max;
  return text.substr(0, cut);
}

}  // namespace

std::string trashItemName(std::string_view name, int n) {
  std::string whole = trashCandidateName(name, n);
  if (whole.size() <= kMaxTrashItemNameBytes) return whole;
  const std::string suffix = n > 0 ? fmt::format(" ({})", n) : std::string();
  std::size_t dot = name.rfind('.');
  std::string_view stem = dot == std::string_view::npos ? name : name.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot);
  if (stem.empty() || ext.size() + suffix.size() >= kMaxTrashItemNameBytes) {
    stem = name;
    ext = {};
  }
  std::string_view kept = utf8Prefix(stem, kMaxTrashItemNameBytes - suffix.size() - ext.size());
  return fmt::format("{}{}{}", kept, suffix, ext);
}

std::optional<std::filesystem::path> homeTrashDirectory() {
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  if (dataHome != nullptr && dataHome[0] == '/') return std::filesystem::path(dataHome) / "Trash";
  auto home = userHomeDir();
  if (!home) return std::nullopt;
  return *home / ".local" / "share" / "Trash";
}

namespace {

constexpr const char* kItemStays = "die Datei bleibt, wo sie ist";
constexpr const char* kFolderStays = "der Ordner bleibt, wo er ist";

const char* staysText(bool folder) { return folder ? kFolderStays : kItemStays; }

// Where no trash can take the item, what is left to the user: deleting it
// for good is their decision, made in the file manager, never ours.
const char* elsewhereText(bool folder) {
  return folder ? "Lösche den Ordner im Dateimanager endgültig oder verschiebe ihn auf ein anderes Laufwerk."
                : "Lösche die Datei im Dateimanager endgültig oder verschiebe sie auf ein anderes Laufwerk.";
}

// The cause, what stays as it was and what the user can do.
std::string trashRefusalText(std::string_view cause, bool folder, std::string_view whatToDo) {
  return fmt::format("{}; {}. {}", cause, staysText(folder), whatToDo);
}

Error noVolumeTrashError(bool folder) {
  return plainFileError(trashRefusalText("Auf diesem Laufwerk kann kein Papierkorb angelegt werden", folder,
                                         "Prüfe die Schreibrechte im obersten Ordner des Laufwerks und versuche es "
                                         "dann erneut."));
}

// A trash the desktop never shows would hide the item where no one finds
// or empties it: the item stays instead, as on a drive that refuses it.
Error hiddenTrashError(bool folder) {
  return plainFileError(trashRefusalText("Dieses Laufwerk hat keinen Papierkorb, den die Arbeitsoberfläche anzeigt",
                                         folder, elsewhereText(folder)));
}

bool isFolderEntry(const std::string& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The device of a path's nearest existing folder (following links): the
// home trash need not exist yet.
std::optional<dev_t> deviceOfNearestExisting(std::filesystem::path path) {
  for (;;) {
    struct stat st{};
    if (::stat(path.c_str(), &st) == 0) return st.st_dev;
    if (!path.has_parent_path() || path.parent_path() == path) return std::nullopt;
    path = path.parent_path();
  }
}

// The top folder of the volume holding `folder` (canonical): the highest
// folder on the same device.
std::filesystem::path volumeTop(const std::filesystem::path& folder, dev_t device) {
  std::filesystem::path top = folder;
  while (top.has_parent_path() && top.parent_path() != top) {
    struct stat st{};
    if (::lstat(top.parent_path().c_str(), &st) != 0 || st.st_dev != device) break;
    top = top.parent_path();
  }
  return top;
}

bool isOwnPlainFolder(const std::filesystem::path& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

// The volume's trash folder of this user, and whether it was made now.
std::optional<std::pair<std::filesystem::path, bool>> usableVolumeTrash(const std::filesystem::path& top) {
  const std::string uid = std::to_string(::geteuid());
  // The administrator's shared trash: trusted only with the sticky bit, so
  // that no user can take another one's folder in it.
  const std::filesystem::path shared = top / ".Trash";
  struct stat st{};
  if (::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0) {
    const std::filesystem::path own = shared / uid;
    const bool made = ::mkdir(own.c_str(), 0700) == 0;
    if (made || errno == EEXIST) {
      if (isOwnPlainFolder(own)) return std::pair{own, made};
    }
  }
  const std::filesystem::path own = top / (".Trash-" + uid);
  const bool made = ::mkdir(own.c_str(), 0700) == 0;
  if (!made && errno != EEXIST) return std::nullopt;
  if (!isOwnPlainFolder(own)) return std::nullopt;
  return std::pair{own, made};
}

// The trash folder and its files/ and info/, each opened without following
// a link and checked to be a folder of this user on the trash's own volume
// (the freedesktop trash's rule): a stick prepared with "info" linked to a
// folder elsewhere would otherwise receive the records there, and "files"
// linked elsewhere the user's files. Missing files/ and info/ are made
// (0700) and added to `made`.
struct TrashFolders {
  UniqueFd dir;
  UniqueFd files;
  UniqueFd info;
};

Error unusableTrashFolder(const TrashLocation& trash, std::string_view part, bool folder) {
  std::string shown = trash.dir.filename().string();
  if (!trash.topdir.empty() && trash.dir.parent_path() != trash.topdir) {
    shown = trash.dir.parent_path().filename().string() + "/" + shown;
  }
  if (!part.empty()) shown += "/" + std::string(part);
  // The home trash is the user's own, wherever their data folder lies.
  const char* whose = trash.topdir.empty() ? "Dein Papierkorb" : "Der Papierkorb dieses Laufwerks";
  // What is there is left alone: renamed, it keeps whatever it holds, and
  // the next delete makes a folder of its own in its place.
  return plainFileError(trashRefusalText(
      fmt::format("{} ist nicht sicher verwendbar: „{}“ ist kein eigener Ordner", whose, shown), folder,
      fmt::format("Benenne „{}“ im Dateimanager um; beim nächsten Löschen wird dann ein neuer Ordner angelegt.",
                  shown)));
}

// An opened trash folder that is a folder of this user on `device`.
bool ownFolderOn(int fd, dev_t device, bool anyDevice) {
  struct stat st{};
  return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (anyDevice || st.st_dev == device);
}

FileResult<TrashFolders> openTrashFolders(const TrashLocation& trash, std::vector<std::string>& made, bool folder) {
  constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  TrashFolders out;
  const std::string dir = trash.dir.string();
  bool madeDir = false;
  if (::mkdir(dir.c_str(), 0700) == 0) {
    madeDir = true;
  } else if (errno != EEXIST) {
    return std::unexpected(systemFileError("mkdir", dir, errno));
  }
  if (madeDir && (made.empty() || made.back() != dir)) made.push_back(dir);
  const bool volumeTrash = !trash.topdir.empty();
  // The home trash is the user's own to place (it may be a link they made);
  // a volume's trash is whatever the stick brought.
  out.dir = UniqueFd(::open(dir.c_str(), volumeTrash ? kFolderFlags : kFolderFlags & ~O_NOFOLLOW));
  if (out.dir.get() < 0) {
    if (errno == ELOOP || errno == ENOTDIR) return std::unexpected(unusableTrashFolder(trash, "", folder));
    return std::unexpected(systemFileError("open", dir, errno));
  }
  struct stat top{};
  if (::fstat(out.dir.get(), &top) != 0) return std::unexpected(systemFileError("fstat", dir, errno));
  // A volume's trash lies on the volume itself; the home trash is wherever
  // the home's data folder keeps it.
  struct stat volume{};
  if (volumeTrash && ::stat(trash.topdir.c_str(), &volume) != 0) {
    return std::unexpected(systemFileError("stat", trash.topdir.string(), errno));
  }
  if (!ownFolderOn(out.dir.get(), volume.st_dev, !volumeTrash))
    return std::unexpected(unusableTrashFolder(trash, "", folder));
  for (const char* part : {"files", "info"}) {
    const std::string path = dir + "/" + part;
    if (::mkdirat(out.dir.get(), part, 0700) == 0) {
      made.push_back(path);
    } else if (errno != EEXIST) {
      return std::unexpected(systemFileError("mkdir", path, errno));
    }
    UniqueFd fd(::openat(out.dir.get(), part, kFolderFlags));
    if (fd.get() < 0) {
      if (errno == ELOOP || errno == ENOTDIR) return std::unexpected(unusableTrashFolder(trash, part, folder));
      return std::unexpected(systemFileError("open", path, errno));
    }
    if (!ownFolderOn(fd.get(), top.st_dev, false)) return std::unexpected(unusableTrashFolder(trash, part, folder));
    (std::string_view(part) == "files" ? out.files : out.info) = std::move(fd);
  }
  return out;
}

FileResult<> moveIntoTrash(const std::string& path, const TrashLocation& trash,
                           const ExclusiveRenamePrimitive& rename) {
  if (holdsNulByte(path)) return std::unexpected(invalidPathError());
  const std::filesystem::path& trashDir = trash.dir;
  const std::filesystem::path& topdir = trash.topdir;
  const std::filesystem::path filesDir = trashDir / "files";
  const std::filesystem::path infoDir = trashDir / "info";
  // A volume that refuses the move keeps no empty trash folders behind.
  MadeFolders made;
  if (trash.made) made.paths().push_back(trashDir.string());
  if (auto ok = makeDirs(trashDir.parent_path(), made.paths()); !ok) return ok;
  const bool folder = isFolderEntry(path);
  auto folders = openTrashFolders(trash, made.paths(), folder);
  if (!folders) return std::unexpected(folders.error());
  std::error_code ec;
  std::string absolute = std::filesystem::absolute(path, ec).string();
  if (ec) return std::unexpected(systemFileError("abs", path, ec.value()));
  absolute = cleanPath(absolute);
  const std::string name = std::filesystem::path(absolute).filename().string();
  if (name.empty() || name == "/" || name == "." || name == "..") {
    // A clean absolute path without a last name is the system's top folder.
    return std::unexpected(wordedRefusal(
        plainFileError(path), trashRefusalText("Der oberste Ordner des Systems kann nicht in den Papierkorb verschoben "
                                               "werden",
                                               folder, "Wähle eine Datei oder einen Ordner darin.")));
  }
  std::string recorded = absolute;
  if (!topdir.empty()) {
    // The record of a volume trash names the item below the volume's top.
    char* real = ::realpath(std::filesystem::path(absolute).parent_path().c_str(), nullptr);
    if (real == nullptr) return std::unexpected(systemFileError("realpath", absolute, errno));
    std::string parent(real);
    std::free(real);
    const std::string top = topdir.string();
    if (parent == top) {
      recorded = name;
    } else if (parent.starts_with(top == "/" ? top : top + "/")) {
      recorded = parent.substr(top == "/" ? 1 : top.size() + 1) + "/" + name;
    } else {
      recorded = parent + "/" + name;
    }
  }
  const std::string info = trashInfoText(recorded);

  for (int n = 0; n < kMaxTrashNameTries; ++n) {
    const std::string candidate = trashItemName(name, n);
    const std::string target = (filesDir / candidate).string();
    struct stat st{};
    if (::fstatat(folders->files.get(), candidate.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) continue;

    const std::string infoName = candidate + ".trashinfo";
    const std::string infoPath = (infoDir / infoName).string();
    // Created in the checked folder itself: a link put at its name since
    // the check is not followed.
    UniqueFd fd(
        ::openat(folders->info.get(), infoName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.get() < 0) {
      if (errno == EEXIST) continue;
      return std::unexpected(systemFileError("open", infoPath, errno));
    }
    if (writeAllToFd(fd.get(), info) != 0) {
      int err = errno;
      removeOwnInfo(infoPath, fd.get());
      return std::unexpected(systemFileError("write", infoPath, err));
    }
    Error failure;
    int err = moveWithoutReplace(path, target, rename, failure);
    if (err == 0) {
      made.keep();
      return {};
    }
    removeOwnInfo(infoPath, fd.get());
    if (err == EEXIST) continue;  // taken by someone else in the meantime
    if (isCrossDevice(failure)) {
      // Nothing is copied between file systems: the item stays.
      return std::unexpected(
          failure.wrap(trashRefusalText(folder ? "Der Ordner liegt auf einem anderen Laufwerk als der Papierkorb"
                                               : "Die Datei liegt auf einem anderen Laufwerk als der Papierkorb",
                                        folder, elsewhereText(folder)),
                       make_error_code(ErrorKind::worded)));
    }
    if (isVolumeRefusal(failure)) {
      return std::unexpected(
          failure.wrap(trashRefusalText("Dieses Laufwerk erlaubt kein sicheres Verschieben in den Papierkorb", folder,
                                        elsewhereText(folder)),
                       make_error_code(ErrorKind::worded)));
    }
    return std::unexpected(failure);
  }
  return std::unexpected(plainFileError(trashRefusalText("Im Papierkorb ist kein freier Name mehr", folder,
                                                         "Leere den Papierkorb und versuche es dann erneut.")));
}

}  // namespace

FileResult<> movePathIntoTrash(const std::string& path, const TrashLocation& trash,
                               const ExclusiveRenamePrimitive& rename) {
  auto moved = moveIntoTrash(path, trash, rename);
  // Whichever step met the read-only drive, it is named as such.
  if (!moved && isReadOnlyVolume(moved.error())) {
    return std::unexpected(readOnlyDriveError(staysText(isFolderEntry(path))));
  }
  return moved;
}

FileResult<TrashLocation> trashLocationFor(const std::string& path) {
  auto home = homeTrashDirectory();
  if (!home) {
    return std::unexpected(plainFileError(
        "Dein Papierkorb wurde nicht gefunden, weil kein Benutzerordner bekannt ist. Melde dich neu an und "
        "versuche es dann erneut."));
  }
  if (holdsNulByte(path)) return std::unexpected(invalidPathError());
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(cleanPath(path), ec);
  if (ec) return std::unexpected(systemFileError("abs", path, ec.value()));
  struct stat item{};
  if (::lstat(absolute.c_str(), &item) != 0) return std::unexpected(systemFileError("lstat", path, errno));
  const bool folder = S_ISDIR(item.st_mode);
  if (onReadOnlyVolume(absolute.parent_path().string())) return std::unexpected(readOnlyDriveError(staysText(folder)));
  auto homeDevice = deviceOfNearestExisting(*home);
  // Without a device for the home trash its own failure is the clearer one.
  if (!homeDevice || *homeDevice == item.st_dev) return TrashLocation{*home, {}, false};
  char* real = ::realpath(absolute.parent_path().c_str(), nullptr);
  if (real == nullptr) return std::unexpected(systemFileError("realpath", path, errno));
  const std::filesystem::path parent(real);
  std::free(real);
  const std::filesystem::path top = volumeTop(parent, item.st_dev);
  // Checked before anything is made there: no trash folder is left behind.
  if (desktopTrashIgnoresVolumeAt(top.string())) return std::unexpected(hiddenTrashError(folder));
  auto dir = usableVolumeTrash(top);
  if (!dir) {
    // A full drive has room for no trash folder: that is the cause to name
    // (the caller words it for the user).
    struct statvfs room{};
    if (::statvfs(top.c_str(), &room) == 0 && room.f_bavail == 0) {
      return std::unexpected(
          systemFileError("mkdir", (top / (".Trash-" + std::to_string(::geteuid()))).string(), ENOSPC));
    }
    return std::unexpected(noVolumeTrashError(folder));
  }
  return TrashLocation{dir->first, top, dir->second};
}

FileResult<> platformMovePathToTrash(const std::string& path) {
  auto trash = trashLocationFor(path);
  if (!trash) return std::unexpected(trash.error());
  return movePathIntoTrash(path, *trash);
}

FileResult<> deletePathToTrash(std::string_view path) {
  std::string cleaned = cleanPath(trimSpace(path));
  if (trimSpace(path).empty() || cleaned == ".") return {};
  if (holdsNulByte(cleaned)) return std::unexpected(invalidPathError());
  // The entry itself, not what a link points to: a dangling link is still
  // something to move, and following it would call it gone while it stays.
  struct stat st{};
  if (::lstat(cleaned.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return std::unexpected(systemFileError("lstat", cleaned, errno));
  }
  return platformMovePathToTrash(cleaned);
}

}  // namespace kavrin
