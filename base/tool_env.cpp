#include <cerrno>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unordered_map>
#include <vector>

#include "base/state_folders.h"
#include "base/tools.h"

extern char** environ;

namespace kavrin {
namespace {

// A later entry replaces an earlier one of the same name (in its place), so
// the child sees one value per name.
void putEnv(std::vector<std::string>& env, std::unordered_map<std::string, std::size_t>& index, std::string entry) {
  std::string name = entry.substr(0, entry.find('='));
  if (auto it = index.find(name); it != index.end()) {
    env[it->second] = std::move(entry);
    return;
  }
  index.emplace(std::move(name), env.size());
  env.push_back(std::move(entry));
}

}  // namespace

std::vector<std::string> kavrinToolEnv() {
  std::vector<std::string> env;
  std::unordered_map<std::string, std::size_t> index;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    // The user's own Python set-up (extra module folders, their user
    // site-packages) would give yt-dlp other modules, and other plug-ins,
    // than on every other machine.
    const std::string_view entry(*e);
    if (entry.starts_with("PYTHONPATH=") || entry.starts_with("PYTHONHOME=")) continue;
    putEnv(env, index, *e);
  }
  putEnv(env, index, "PYTHONNOUSERSITE=1");
  putEnv(env, index, "PYTHONIOENCODING=utf-8");
  putEnv(env, index, "PYTHONUTF8=1");
  // A self-test keeps the tools' caches inside its run folder. When that
  // folder cannot be made the tools fall back to their own caches.
  if (auto cacheDir = privateStateDir("tool-cache"); cacheDir && !cacheDir->empty()) {
    putEnv(env, index, "XDG_CACHE_HOME=" + cacheDir->string());
    putEnv(env, index, "DENO_DIR=" + (*cacheDir / "deno").string());
  }
  return env;
}

}  // namespace kavrin
