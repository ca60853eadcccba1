/*
 * Builds the environment for tool processes: a copy of the program's own, with Python set to UTF-8
 * and, in a smoke run, the caches moved into that run's state folder. Entries pass through one
 * helper that keeps names unique, so the settings added after the copy win over inherited ones.
 */
#include <cerrno>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unordered_map>
#include <vector>

#include "selftest/smoke_command.h"
#include "shell/tools.h"

extern char** environ;

namespace kavrin {
namespace {

// A later entry replaces an earlier one of the same name (in its place), so
// the child sees one value per name.
void putEnv(std::vector<std::string>& env, std::unordered_map<std::string, std::size_t>& index,
            std::string entry) {
  // An entry without "=" is its own name: find gives npos and substr then takes it whole.
  std::string name = entry.substr(0, entry.find('='));
  if (auto it = index.find(name); it != index.end()) {
    env[it->second] = std::move(entry);
    return;
  }
  // The size before the push is the position the entry is about to get.
  index.emplace(std::move(name), env.size());
  env.push_back(std::move(entry));
}

void makeDirs(const std::filesystem::path& dir, mode_t mode) {
  std::error_code ec;
  if (std::filesystem::is_directory(dir, ec)) return;
  // Parents come first, as mkdir makes one level only; the comparison ends the recursion at the
  // root, which is its own parent.
  if (dir.has_parent_path() && dir.parent_path() != dir) makeDirs(dir.parent_path(), mode);
  ::mkdir(dir.c_str(), mode);
}

}  // namespace

std::vector<std::string> kavrinToolEnv() {
  std::vector<std::string> env;
  std::unordered_map<std::string, std::size_t> index;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) putEnv(env, index, *e);
  putEnv(env, index, "PYTHONIOENCODING=utf-8");
  putEnv(env, index, "PYTHONUTF8=1");
  auto [cacheDir, smoke] = smokeStateDirectoryPath("tool-cache");
  if (smoke) {
    makeDirs(cacheDir, 0700);
    putEnv(env, index, "XDG_CACHE_HOME=" + cacheDir.string());
    putEnv(env, index, "DENO_DIR=" + (cacheDir / "deno").string());
  }
  return env;
}

}  // namespace kavrin
