/*
 * Finds and reads the saved window size, and hands out copies of the restore trace. Loading
 * reports no errors: whatever cannot be used gives a size marked as not present, and a usable one
 * is brought into the allowed range.
 */
#include "shell/window_state.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <mutex>

#include "shell/app.h"
#include "shell/json.h"
#include "shell/user_dirs.h"
#include "text/unicode_text.h"

namespace kavrin {
namespace {

constexpr std::int64_t kMinWidth = 1100, kMaxWidth = 7680;
constexpr std::int64_t kMinHeight = 680, kMaxHeight = 4320;
// The file holds two numbers; anything much bigger is not ours.
constexpr std::size_t kReadLimit = 64 * 1024;

}  // namespace

WindowRestoreTrace windowRestoreTraceSnapshot(App& app) {
  std::lock_guard lock(app.windowStateMu);
  return app.windowRestoreTrace;
}

std::expected<std::filesystem::path, Error> windowStatePath() {
  auto config = userConfigDir();
  if (!config) return std::unexpected(Error("user config dir is not known"));
  // A folder name of blanks alone is refused too, before a path is built on it.
  if (trimView(config->string()).empty()) return std::unexpected(Error("empty user config dir"));
  return appStateDirIn(*config) / "window_state.json";
}

SavedWindowSize loadWindowState() {
  auto path = windowStatePath();
  if (!path) return {};
  std::ifstream in(*path, std::ios::binary);
  if (!in) return {};
  std::string text;
  // One byte more than the limit is asked for, so a file of exactly 64 KiB passes and a longer one
  // shows itself without being read whole.
  text.resize(kReadLimit + 1);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > kReadLimit) return {};
  Json doc = parseJsonText(text);
  if (!doc.is_object()) return {};
  // A key that is missing, not an integer or beyond 64 bits reads as 0.
  auto number = [&](const char* key) -> std::int64_t {
    auto it = doc.find(key);
    if (it == doc.end() || !it->is_number_integer()) return 0;
    if (it->is_number_unsigned()) {
      // The parser keeps large positive numbers as unsigned; above INT64_MAX the cast would turn
      // them negative.
      const auto value = it->get<std::uint64_t>();
      return value > static_cast<std::uint64_t>(INT64_MAX) ? 0 : static_cast<std::int64_t>(value);
    }
    return it->get<std::int64_t>();
  };
  const std::int64_t width = number("width");
  const std::int64_t height = number("height");
  // Must come before the clamp, which would turn the 0 of a missing key into the minimum. A saved
  // 800 x 5000 becomes 1100 x 4320.
  if (width <= 0 || height <= 0) return {};
  return {std::clamp(width, kMinWidth, kMaxWidth), std::clamp(height, kMinHeight, kMaxHeight), true};
}

}  // namespace kavrin
