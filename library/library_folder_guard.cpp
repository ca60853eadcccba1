/*
 * Ties library calls to the folder that was listed last. Recording resolves that folder's links
 * and stores it in the LibraryLock; the checks then compare later arguments with it. File paths
 * are compared as cleaned text and must run through real folders, whereas a folder argument has
 * its links resolved first. While no folder is recorded, nothing counts as inside.
 */
#include "library/library_folder_guard.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "base/clean_path.h"
#include "library/direct_path.h"
#include "library/library_lock.h"
#include "library/path_containment.h"
#include "text/unicode_text.h"

namespace kavrin {
namespace {

Error outsideLibraryFolder() { return plainFileError(kOutsideLibraryFolderText); }

// The folder with every link resolved; empty when it cannot be resolved or
// is no folder, with the reason in `err`.
std::string resolvedFolder(const std::string& cleaned, int& err) {
  err = 0;
  // With a null buffer, realpath allocates the result itself, so it is copied and then freed here.
  char* real = ::realpath(cleaned.c_str(), nullptr);
  if (real == nullptr) {
    err = errno;
    return {};
  }
  std::string resolved(real);
  std::free(real);
  struct stat st{};
  if (::stat(resolved.c_str(), &st) != 0) {
    err = errno;
    return {};
  }
  if (!S_ISDIR(st.st_mode)) {
    err = ENOTDIR;
    return {};
  }
  return resolved;
}

// An empty folder means none is recorded and must contain nothing.
bool insideOrEqual(const std::string& path, const std::string& folder) {
  return !folder.empty() && isPathWithinOrEqual(path, folder);
}

}  // namespace

void recordListedLibraryFolder(LibraryLock& library, std::string_view root) {
  const std::string trimmed = trimSpace(root);
  if (trimmed.empty() || holdsNulByte(trimmed)) {
    library.setLibraryFolder({});
    return;
  }
  int err = 0;
  // A folder that cannot be resolved is stored as empty, so the previous one does not stay in
  // force.
  library.setLibraryFolder(resolvedFolder(cleanPath(trimmed), err));
}

FileResult<> ensureInsideLibraryFolder(const LibraryLock& library, std::string_view path) {
  const std::string trimmed = trimSpace(path);
  if (trimmed.empty()) return {};
  if (holdsNulByte(trimmed)) return std::unexpected(invalidPathError());
  if (trimmed.front() != '/' || !insideOrEqual(cleanPath(trimmed), library.libraryFolder())) {
    return std::unexpected(outsideLibraryFolder());
  }
  // The recorded folder has no link in it, so a path below it that reaches
  // its last element through real folders only stays inside.
  if (auto direct = ensureDirectLibraryPath(trimmed); !direct) return direct;
  return {};
}

// Stops at the first refusal; an empty list passes.
FileResult<> ensureInsideLibraryFolder(const LibraryLock& library, const std::vector<std::string>& paths) {
  for (const auto& path : paths) {
    if (auto inside = ensureInsideLibraryFolder(library, path); !inside) return inside;
  }
  return {};
}

FileResult<> ensureLibraryFolderArgument(const LibraryLock& library, std::string_view root) {
  const std::string trimmed = trimSpace(root);
  if (trimmed.empty()) return {};
  if (holdsNulByte(trimmed)) return std::unexpected(invalidPathError());
  int err = 0;
  const std::string resolved = resolvedFolder(cleanPath(trimmed), err);
  if (resolved.empty()) {
    // A folder that no longer exists passes, while other failures, such as ENOTDIR for a plain
    // file, are refused.
    if (err == ENOENT) return {};
    return std::unexpected(outsideLibraryFolder());
  }
  if (!insideOrEqual(resolved, library.libraryFolder())) return std::unexpected(outsideLibraryFolder());
  return {};
}

}  // namespace kavrin
