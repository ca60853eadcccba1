#include "library/direct_path.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "base/clean_path.h"
#include "text/unicode_text.h"

namespace kavrin {
namespace {

Error indirectPathError() {
  return plainFileError(
      "Der Pfad ist nicht eindeutig oder führt über eine symbolische Verknüpfung; es wurde nichts verändert.");
}

}  // namespace

FileResult<> ensureDirectLibraryPath(std::string_view path) {
  const std::string trimmed = trimSpace(path);
  if (holdsNulByte(trimmed)) return std::unexpected(invalidPathError());
  if (trimmed.empty()) return std::unexpected(indirectPathError());
  // A ".." climbs out of whatever folder came before it; "." and doubled
  // separators name the same entry and are only cleaned away.
  for (std::size_t start = 0; start <= trimmed.size();) {
    std::size_t end = trimmed.find('/', start);
    if (end == std::string::npos) end = trimmed.size();
    if (std::string_view(trimmed).substr(start, end - start) == "..") {
      return std::unexpected(indirectPathError());
    }
    start = end + 1;
  }
  const std::string cleaned = cleanPath(trimmed);
  // Every folder on the way is opened without following a link: a linked
  // folder fails to open as a folder.
  const std::size_t lastSlash = cleaned.rfind('/');
  if (lastSlash == std::string::npos) return {};
  int current = ::open(cleaned.front() == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (current < 0) return std::unexpected(systemFileError("open", cleaned, errno));
  std::size_t start = cleaned.front() == '/' ? 1 : 0;
  while (start < lastSlash) {
    const std::size_t end = cleaned.find('/', start);
    const std::string part = cleaned.substr(start, end - start);
    const int next = ::openat(current, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int err = errno;
    ::close(current);
    if (next < 0) {
      if (err == ENOTDIR || err == ELOOP) return std::unexpected(indirectPathError());
      return std::unexpected(systemFileError("open", cleaned.substr(0, end), err));
    }
    current = next;
    start = end + 1;
  }
  ::close(current);
  return {};
}

}  // namespace kavrin
