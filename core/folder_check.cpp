/*
 * Cleans a library folder path, settles blank and NUL cases before touching the file system, then
 * lets stat decide; only a directory gets a resolved root.
 */
#include "core/folder_check.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "base/clean_path.h"
#include "text/unicode_text.h"

namespace kavrin {

FolderCheckResult checkLibraryFolder(std::string_view path) {
  std::string cleaned = cleanPath(trimSpace(path));
  if (cleaned.empty() || cleaned == ".") return {FolderCheckState::missing, "Nicht gesetzt", ""};
  // The system would only see the part before the NUL byte.
  if (holdsNulByte(cleaned)) return {FolderCheckState::invalid, "Pfad ungültig", ""};
  struct stat st{};
  if (::stat(cleaned.c_str(), &st) != 0) {
    // A path that does not exist is reported bare; other errors add the system's text, as in "stat
    // /a/plain/sub: not a directory".
    if (errno == ENOENT) return {FolderCheckState::invalid, "Pfad ungültig", cleaned};
    std::string reason = std::strerror(errno);
    if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
    return {FolderCheckState::invalid, "Pfad ungültig", "stat " + cleaned + ": " + reason};
  }
  if (S_ISDIR(st.st_mode)) {
    FolderCheckResult found{FolderCheckState::found, "Vorhanden", cleaned, ""};
    // If resolving fails, the folder still counts as found, with root left empty.
    if (char* real = ::realpath(cleaned.c_str(), nullptr)) {
      found.root = real;
      std::free(real);
    }
    return found;
  }
  return {FolderCheckState::invalid, "Pfad ungültig", cleaned};
}

}  // namespace kavrin
