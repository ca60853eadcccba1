/*
 * Establishes which file or folder a path really names and later checks that it is still the same
 * one. A snapshot function records device, inode, size and times; the revalidate functions take a
 * new snapshot and compare it with the earlier one, so they belong right before the step that
 * relies on it. Folders can also be carried as an open descriptor in a CheckedFolder, which
 * openCheckedFolder hands out after another look. A separate check tells a rename that only
 * changes letter case from one that would hit another entry.
 */
#include "library/file_identity.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

#include <utf8proc.h>

#include "base/clean_path.h"
#include "base/unique_fd.h"
#include "text/unicode_text.h"

namespace kavrin {
namespace {

// For refusals decided here, which have no errno to report; failed system calls go through
// systemFileError.
Error textError(const char* text) { return plainFileError(text); }

// Expects a cleaned path: a trailing slash would leave an empty name, as "/" itself does.
std::string baseName(const std::string& cleaned) {
  std::size_t slash = cleaned.rfind('/');
  return slash == std::string::npos ? cleaned : cleaned.substr(slash + 1);
}

// Unicode case folding; nullopt for text that is not valid UTF-8.
std::optional<std::string> caseFolded(std::string_view text) {
  // utf8proc_map allocates the result with malloc and hands it over, hence the free below. It gets
  // an explicit length, because a string_view need not end in a zero byte. A negative return is an
  // error code, such as for invalid UTF-8.
  utf8proc_uint8_t* out = nullptr;
  auto n =
      utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()), static_cast<utf8proc_ssize_t>(text.size()),
                   &out, static_cast<utf8proc_option_t>(UTF8PROC_CASEFOLD | UTF8PROC_STABLE));
  if (n < 0) return std::nullopt;
  std::string folded(reinterpret_cast<char*>(out), static_cast<std::size_t>(n));
  std::free(out);
  return folded;
}

}  // namespace

fileSnapshot fileSnapshot::fromStat(const struct stat& st) {
  fileSnapshot s;
  s.device = static_cast<std::uint64_t>(st.st_dev);
  s.inode = static_cast<std::uint64_t>(st.st_ino);
  s.size = static_cast<std::int64_t>(st.st_size);
  s.modifiedSeconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  s.modifiedNanoseconds = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
  // Keeps the file type and the nine permission bits; setuid, setgid and sticky are dropped, so
  // 04755 on a regular file is stored as 0100755.
  s.mode = static_cast<std::uint32_t>(st.st_mode & (S_IFMT | 0777));
  return s;
}

Error errLibraryTargetExists() { return nameTakenError(kLibraryTargetExistsText); }

// Works on the text alone apart from asking for the working directory: the path need not exist and
// links stay unresolved. A NUL byte is refused because system calls would stop reading there and
// act on a shorter path.
FileResult<std::string> absoluteCleanPath(std::string_view path) {
  if (holdsNulByte(path)) return std::unexpected(invalidPathError());
  std::string cleaned = cleanPath(path);
  if (!cleaned.empty() && cleaned.front() == '/') return cleaned;
  // With a null buffer getcwd allocates one of fitting size, which the unique_ptr frees.
  std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
  if (!cwd) return std::unexpected(systemFileError("getwd", "", errno));
  return cleanPath(std::string(cwd.get()) + "/" + cleaned);
}

// Resolves every link with realpath and checks the kind of what it reaches. refuseLinks concerns
// the last element only: /lib/link/a passes when a is a real file, and the result shows its real
// place. Without folderExpected only folders are refused, so a caller that needs a regular file
// has to check that as well.
FileResult<std::string> canonicalExistingFilesystemPath(std::string_view path, bool folderExpected, bool refuseLinks) {
  if (holdsNulByte(path)) return std::unexpected(invalidPathError());
  std::string trimmed = trimSpace(path);
  std::string cleaned = cleanPath(trimmed);
  if (trimmed.empty() || cleaned == ".") return std::unexpected(textError("kein gültiger Pfad übergeben"));
  auto absolute = absoluteCleanPath(cleaned);
  if (!absolute) return std::unexpected(absolute.error());
  struct stat st{};
  // lstat looks at the name itself, so a link whose target is gone gets past here and fails at
  // realpath.
  if (::lstat(absolute->c_str(), &st) != 0) {
    return std::unexpected(systemFileError("lstat", *absolute, errno));
  }
  if (refuseLinks && S_ISLNK(st.st_mode)) {
    return std::unexpected(textError("symbolische Verknüpfungen sind nicht zulässig"));
  }
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(absolute->c_str(), nullptr), &std::free);
  if (!resolved) {
    int err = errno;
    // The name existed a moment ago, so this is a dangling link or an entry that has just
    // vanished. The error keeps the ENOENT code beside its own text.
    if (err == ENOENT) {
      return std::unexpected(Error("Pfad wurde nicht gefunden", std::error_code(ENOENT, std::generic_category())));
    }
    return std::unexpected(systemFileError("realpath", *absolute, err));
  }
  std::string result = cleanPath(resolved.get());
  if (::stat(result.c_str(), &st) != 0) return std::unexpected(systemFileError("stat", result, errno));
  if (folderExpected && !S_ISDIR(st.st_mode)) {
    return std::unexpected(textError("es wurde ein Ordner erwartet"));
  }
  if (!folderExpected && S_ISDIR(st.st_mode)) {
    return std::unexpected(textError("es wurde eine Datei erwartet"));
  }
  return result;
}

// Compares spelling, not files: "/a/./b" equals "/a/b", while a link and its target differ, as do
// "A" and "a".
bool sameExactPath(std::string_view a, std::string_view b) { return cleanPath(a) == cleanPath(b); }

bool sameCanonicalFilesystemPath(std::string_view a, std::string_view b) { return sameExactPath(a, b); }

// Looks at the name, opens it, and looks at the name again. The values come from the open
// descriptor, and the last look makes sure the name still leads to that file: if inode 7 was
// opened and the name now shows inode 9, the call fails. dirFd is the folder a relative name is
// looked up in; shown is used for error texts only.
FileResult<fileSnapshot> snapshotRegularFileAt(int dirFd, const std::string& name, std::string_view shownView) {
  const std::string shown(shownView);
  if (holdsNulByte(name)) return std::unexpected(invalidPathError());
  struct stat before{};
  if (::fstatat(dirFd, name.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0) {
    return std::unexpected(systemFileError("lstat", shown, errno));
  }
  // Checked before opening, since merely opening a pipe or a device can have effects of its own.
  if (!S_ISREG(before.st_mode)) return std::unexpected(textError("es wurde keine reguläre Datei gefunden"));
  // O_NONBLOCK and O_NOFOLLOW: a name swapped for a pipe or a link after the
  // check must not block us or lead us elsewhere.
  UniqueFd fd(::openat(dirFd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return std::unexpected(systemFileError("open", shown, errno));
  struct stat opened{};
  if (::fstat(fd.get(), &opened) != 0) return std::unexpected(systemFileError("fstat", shown, errno));
  if (!S_ISREG(opened.st_mode)) return std::unexpected(textError("es wurde keine reguläre Datei gefunden"));
  struct stat after{};
  if (::fstatat(dirFd, name.c_str(), &after, AT_SYMLINK_NOFOLLOW) != 0) {
    return std::unexpected(systemFileError("lstat", shown, errno));
  }
  if (!S_ISREG(after.st_mode)) return std::unexpected(textError("es wurde keine reguläre Datei gefunden"));
  if (after.st_dev != opened.st_dev || after.st_ino != opened.st_ino) {
    return std::unexpected(textError("Datei wurde während der Prüfung ersetzt"));
  }
  return fileSnapshot::fromStat(opened);
}

FileResult<fileSnapshot> snapshotRegularFile(std::string_view pathView) {
  const std::string path(pathView);
  // AT_FDCWD makes a relative path start at the working directory; an absolute one ignores it.
  // Links in the folders on the way are followed, only the last element may not be one.
  return snapshotRegularFileAt(AT_FDCWD, path, path);
}

// Two missing snapshots do not count as equal, unlike with the optional's own comparison. The mode
// is left out, so a change of permissions alone is no difference.
bool sameRegularFileSnapshot(const std::optional<fileSnapshot>& a, const std::optional<fileSnapshot>& b) {
  return a && b && a->sameIdentity(*b) && a->size == b->size && a->modifiedSeconds == b->modifiedSeconds &&
         a->modifiedNanoseconds == b->modifiedNanoseconds;
}

FileResult<> revalidateRegularFileAt(int dirFd, const std::string& name, std::string_view shown,
                                     const std::optional<fileSnapshot>& earlier) {
  if (!earlier) return std::unexpected(textError("Dateiidentität fehlt"));
  auto now = snapshotRegularFileAt(dirFd, name, shown);
  if (!now) return std::unexpected(now.error());
  // Only the identity is asked for here; size and modification time are compared by the stricter
  // revalidateLibraryRenameFileAt.
  if (!now->sameIdentity(*earlier)) return std::unexpected(textError("Datei wurde seit der Prüfung ersetzt"));
  return {};
}

FileResult<> revalidateLibraryRenameFileAt(int dirFd, const std::string& name, std::string_view shown,
                                           const std::optional<fileSnapshot>& earlier) {
  if (!earlier) return std::unexpected(textError("Dateiidentität fehlt"));
  auto now = snapshotRegularFileAt(dirFd, name, shown);
  if (!now) return std::unexpected(now.error());
  // A file written to since the first check fails here even though it is still the same file.
  if (!sameRegularFileSnapshot(*now, earlier)) {
    return std::unexpected(textError("Datei wurde seit der Prüfung ersetzt oder verändert"));
  }
  return {};
}

FileResult<> revalidateRegularFile(std::string_view pathView, const std::optional<fileSnapshot>& earlier) {
  const std::string path(pathView);
  return revalidateRegularFileAt(AT_FDCWD, path, path, earlier);
}

FileResult<> revalidateLibraryRenameFile(std::string_view pathView, const std::optional<fileSnapshot>& earlier) {
  const std::string path(pathView);
  return revalidateLibraryRenameFileAt(AT_FDCWD, path, path, earlier);
}

// Stricter than canonicalExistingFilesystemPath: no element of the path may be a link. If /m/link
// points to /m/real, then /m/link/Album passes lstat as a real folder, but its canonical form
// /m/real/Album differs from the given path and is refused.
FileResult<CheckedFolder> snapshotLibraryRenameDirectory(std::string_view path) {
  auto absolute = absoluteCleanPath(trimSpace(path));
  if (!absolute) return std::unexpected(absolute.error());
  struct stat st{};
  if (::lstat(absolute->c_str(), &st) != 0) {
    return std::unexpected(systemFileError("lstat", *absolute, errno));
  }
  if (S_ISLNK(st.st_mode)) return std::unexpected(textError("Verzeichnispfad ist ein Reparse-Point"));
  auto canonical = canonicalExistingFilesystemPath(*absolute, true, true);
  if (!canonical) return std::unexpected(canonical.error());
  if (*canonical != *absolute) {
    return std::unexpected(textError("Verzeichnispfad enthält eine symbolische Verknüpfung"));
  }
  // The descriptor travels with the result. As long as it is open, the inode number cannot pass to
  // a new folder, so the recorded identity keeps its meaning.
  auto fd =
      std::make_shared<UniqueFd>(::open(canonical->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (fd->get() < 0) return std::unexpected(systemFileError("open", *canonical, errno));
  struct stat opened{};
  if (::fstat(fd->get(), &opened) != 0) return std::unexpected(systemFileError("fstat", *canonical, errno));
  if (!S_ISDIR(opened.st_mode)) return std::unexpected(textError("es wurde kein Ordner gefunden"));
  // The path is looked at once more after opening, so that path and descriptor are known to mean
  // the same folder.
  struct stat again{};
  if (::lstat(canonical->c_str(), &again) != 0) {
    return std::unexpected(systemFileError("lstat", *canonical, errno));
  }
  if (!S_ISDIR(again.st_mode) || again.st_dev != opened.st_dev || again.st_ino != opened.st_ino) {
    return std::unexpected(textError("Ordner wurde während der Prüfung ersetzt"));
  }
  return CheckedFolder{*canonical, fileSnapshot::fromStat(opened), std::move(fd)};
}

FileResult<> revalidateLibraryRenameDirectory(std::string_view path, const std::optional<fileSnapshot>& earlier) {
  if (!earlier) return std::unexpected(textError("Ordneridentität fehlt"));
  // Runs the complete check again, so a link that has since appeared on the way is refused as well
  // as a replaced folder.
  auto now = snapshotLibraryRenameDirectory(path);
  if (!now) return std::unexpected(now.error());
  if (!now->identity->sameIdentity(*earlier)) {
    return std::unexpected(textError("Ordner wurde seit der Prüfung ersetzt"));
  }
  return {};
}

namespace {

// Whether `target` is the source's own entry of the folder spelled with other
// letter case: the names differ and fold to the same text, the folder lists
// the source's name (still the checked file) and no other entry that folds
// to that text. The names decide, not inode numbers: FUSE drivers of FAT
// and exFAT give each spelling of a name a number of its own.
bool caseOnlyAliasIn(int listFd, std::string_view sourceName, std::string_view targetName,
                     const fileSnapshot& sourceSnapshot) {
  // listFd belongs to this function from the call on: each early return closes it, and after
  // fdopendir the DIR owns it. A negative value, from a folder that did not open, is allowed and
  // answers false.
  if (sourceName == targetName) {
    if (listFd >= 0) ::close(listFd);
    return false;
  }
  auto foldedSource = caseFolded(sourceName);
  auto foldedTarget = caseFolded(targetName);
  if (!foldedSource || !foldedTarget || *foldedSource != *foldedTarget) {
    if (listFd >= 0) ::close(listFd);
    return false;
  }
  if (listFd < 0) return false;
  std::unique_ptr<DIR, DirCloser> dir(::fdopendir(listFd));
  if (!dir) {
    ::close(listFd);
    return false;
  }
  // For Song.mp3 to song.mp3, a listing with Song.mp3 alone gives one match and true. If song.mp3
  // is listed too, there are two matches and the answer is false, because the target is another
  // entry that a rename would replace.
  int matches = 0;
  bool sourceListed = false;
  while (dirent* entry = ::readdir(dir.get())) {
    std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    auto folded = caseFolded(name);
    if (!folded || *folded != *foldedTarget) continue;
    ++matches;
    if (name != sourceName) continue;
    struct stat st{};
    // Looked up through the open listing, so the entry comes from the folder being read even if
    // its path has changed meanwhile.
    if (::fstatat(::dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        fileSnapshot::fromStat(st).sameIdentity(sourceSnapshot)) {
      sourceListed = true;
    }
  }
  return matches == 1 && sourceListed;
}

// O_DIRECTORY makes the open fail for anything but a folder, which caseOnlyAliasIn then answers
// with false.
constexpr int kListFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK;

}  // namespace

bool isCaseOnlyDirectoryEntryAlias(std::string_view source, std::string_view target,
                                   const std::optional<fileSnapshot>& sourceSnapshot) {
  if (!sourceSnapshot || holdsNulByte(source) || holdsNulByte(target)) return false;
  const std::string cleanSource = cleanPath(source);
  const std::string cleanTarget = cleanPath(target);
  const std::string parent = parentPath(cleanSource);
  // Parents are compared as cleaned text, so two spellings of one folder, such as through a link,
  // count as different and give false.
  if (parent != parentPath(cleanTarget)) return false;
  const std::string sourceName = baseName(cleanSource);
  const std::string targetName = baseName(cleanTarget);
  if (sourceName == targetName) return false;
  return caseOnlyAliasIn(::open(parent.c_str(), kListFolderFlags), sourceName, targetName, *sourceSnapshot);
}

bool isCaseOnlyDirectoryEntryAliasAt(int dirFd, std::string_view sourceName, std::string_view targetName,
                                     const std::optional<fileSnapshot>& sourceSnapshot) {
  if (!sourceSnapshot || sourceName == targetName) return false;
  // A listing of its own: reading the folder moves the descriptor's position.
  return caseOnlyAliasIn(::openat(dirFd, ".", kListFolderFlags), sourceName, targetName, *sourceSnapshot);
}

// Uses the descriptor kept since the check and opens the path only when there is none. With a kept
// descriptor the caller gets the checked folder even if its path now leads elsewhere. The shared
// pointer keeps it open while the caller works.
FileResult<std::shared_ptr<const UniqueFd>> openCheckedFolder(const CheckedFolder& folder) {
  if (!folder.identity) return std::unexpected(plainFileError("Ordneridentität fehlt"));
  std::shared_ptr<const UniqueFd> fd = folder.handle;
  if (!fd || fd->get() < 0) {
    if (holdsNulByte(folder.path)) return std::unexpected(invalidPathError());
    fd = std::make_shared<UniqueFd>(
        ::open(folder.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (fd->get() < 0) return std::unexpected(systemFileError("open", folder.path, errno));
  }
  struct stat st{};
  if (::fstat(fd->get(), &st) != 0) return std::unexpected(systemFileError("fstat", folder.path, errno));
  // Needed above all after opening by path, where another folder may have taken the name since the
  // check.
  if (!S_ISDIR(st.st_mode) || !fileSnapshot::fromStat(st).sameIdentity(*folder.identity)) {
    return std::unexpected(plainFileError("Ordner wurde seit der Prüfung ersetzt"));
  }
  return fd;
}

}  // namespace kavrin
