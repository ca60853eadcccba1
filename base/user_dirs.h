#pragma once

#include <filesystem>
#include <optional>

namespace kavrin {

// The user's folders on Linux: configuration ($XDG_CONFIG_HOME, else
// ~/.config), cache ($XDG_CACHE_HOME, else ~/.cache), home ($HOME) and the
// temporary folder ($TMPDIR, else /tmp). Absent when they cannot be known.
std::optional<std::filesystem::path> userConfigDir();
std::optional<std::filesystem::path> userCacheDir();
std::optional<std::filesystem::path> userHomeDir();
std::filesystem::path tempDir();

// The program's own folder inside a base folder: base/Tarnwick/KAVRIN.
std::filesystem::path appStateDirIn(const std::filesystem::path& base);

// The web view's data folder; created (0700) at every start of the window.
std::filesystem::path webviewUserDataPath();

}  // namespace kavrin
