/*
 * Works out the per-user folders from environment variables, read afresh on every call. Config and
 * cache try their XDG variable first, then a dot folder under HOME, and give nullopt when neither
 * is usable. webviewUserDataPath builds on both and also asks for its folder to be created.
 */
#include "base/user_dirs.h"

#include "base/state_folders.h"

#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "text/unicode_text.h"

namespace kavrin {
namespace {

std::optional<std::filesystem::path> absoluteEnv(const char* name) {
  const char* v = std::getenv(name);
  // A variable set to nothing counts as unset, so an empty XDG_CACHE_HOME still leads to
  // HOME/.cache.
  if (v == nullptr || *v == '\0') return std::nullopt;
  std::filesystem::path p(v);
  if (!p.is_absolute()) return std::nullopt;  // XDG says relative values are ignored
  return p;
}

}  // namespace

std::optional<std::filesystem::path> userHomeDir() { return absoluteEnv("HOME"); }

std::optional<std::filesystem::path> userConfigDir() {
  if (auto p = absoluteEnv("XDG_CONFIG_HOME")) return p;
  if (auto home = userHomeDir()) return *home / ".config";
  return std::nullopt;
}

std::optional<std::filesystem::path> userCacheDir() {
  if (auto p = absoluteEnv("XDG_CACHE_HOME")) return p;
  if (auto home = userHomeDir()) return *home / ".cache";
  return std::nullopt;
}

std::filesystem::path tempDir() {
  const char* v = std::getenv("TMPDIR");
  // Unlike absoluteEnv, this takes a relative TMPDIR as it stands.
  if (v != nullptr && *v != '\0') return std::filesystem::path(v);
  return "/tmp";
}

std::filesystem::path appStateDirIn(const std::filesystem::path& base) { return base / "Tarnwick" / "KAVRIN"; }

std::filesystem::path webviewUserDataPath() {
  auto base = userCacheDir();
  if (!base || trimSpace(base->string()).empty()) base = userConfigDir();
  // The empty path means no base folder was found; nothing is created then.
  if (!base || trimSpace(base->string()).empty()) return {};
  auto dir = appStateDirIn(*base) / "WebView2";
  (void)makePrivateDirs(dir);  // the web view reports a folder it cannot use itself
  return dir;
}

}  // namespace kavrin
