/*
 * Opens the window's folder picker at the cleaned start folder, or at the home folder when that is
 * no existing directory.
 */
#include "shell/choose_directory.h"

#include <sys/stat.h>

#include "shell/app.h"
#include "shell/clean_path.h"
#include "shell/user_dirs.h"

namespace kavrin {

std::expected<std::string, std::string> chooseDirectory(App& app, std::string_view startFolder) {
  WindowShell* shell = app.context();
  if (shell == nullptr) return std::string();
  std::string start = cleanPath(startFolder);
  if (start == ".") start.clear();
  struct stat st {};
  // The empty and NUL tests come before stat, which would see the path only up to its first NUL.
  if (start.empty() || holdsNulByte(start) || ::stat(start.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    auto home = userHomeDir();
    start = home ? home->string() : std::string();
  }
  return shell->chooseDirectory("Zielordner wählen", start, true);
}

}  // namespace kavrin
