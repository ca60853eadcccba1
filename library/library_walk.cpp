#include "library/library_walk.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

#include "base/clean_path.h"
#include "base/unique_fd.h"
#include "text/ascii_text.h"

namespace kavrin {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;

bool isThumbsName(std::string_view name) { return name.size() == 7 && asciiLower(name) == "_thumbs"; }

// Joins like a lexical path join: a clean folder and a plain name give a
// clean path ("." and a name give the name alone).
std::string joinPath(const std::string& folder, std::string_view name) {
  if (folder == ".") return std::string(name);
  std::string out;
  out.reserve(folder.size() + 1 + name.size());
  out = folder;
  if (out.back() != '/') out += '/';
  out += name;
  return out;
}

// Lists one open folder (taking over the descriptor) and walks each entry.
void walkFolder(int fd, const std::string& folderPath, const LibraryWalkVisitor& visitor) {
  std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd));
  if (!dir) {
    ::close(fd);
    return;
  }
  std::vector<std::string> names;
  // errno tells the listing's end from a failed read, so it is cleared
  // before each read.
  bool whole = false;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      whole = errno == 0;
      break;
    }
    std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  std::sort(names.begin(), names.end());
  if (whole && visitor.onFolderNames) visitor.onFolderNames(folderPath, names);
  const int dirFd = ::dirfd(dir.get());
  for (const std::string& name : names) {
    struct stat st{};
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    std::string path = joinPath(folderPath, name);
    if (S_ISDIR(st.st_mode)) {
      if (isThumbsName(name)) {
        if (visitor.onThumbsFolder) visitor.onThumbsFolder(path);
        continue;
      }
      int child = ::openat(dirFd, name.c_str(), kFolderFlags);
      if (child < 0) continue;
      // The folder must still be the one whose status was read.
      struct stat opened{};
      if (::fstat(child, &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) {
        ::close(child);
        continue;
      }
      walkFolder(child, path, visitor);
      continue;
    }
    if (visitor.visitFile) visitor.visitFile(path, name, st);
  }
}

}  // namespace

void walkLibraryTree(const std::string& root, const LibraryWalkVisitor& visitor) {
  if (root.empty() || holdsNulByte(root)) return;
  struct stat st{};
  if (::lstat(root.c_str(), &st) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    std::size_t slash = root.rfind('/');
    std::string_view name =
        slash == std::string::npos ? std::string_view(root) : std::string_view(root).substr(slash + 1);
    if (visitor.visitFile) visitor.visitFile(root, name, st);
    return;
  }
  int fd = ::open(root.c_str(), kFolderFlags);
  if (fd < 0) return;
  struct stat opened{};
  if (::fstat(fd, &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) {
    ::close(fd);
    return;
  }
  walkFolder(fd, root, visitor);
}

}  // namespace kavrin
