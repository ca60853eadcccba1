/*
 * Decides from a path's last extension whether it names an audio or a video file, without opening
 * it. The extension is lower-cased for the lookup in two tables, whose entries must therefore be
 * lower-case, and upper-cased for the container: "a/Clip.MP4" gives video and "MP4". No match in
 * either table gives the default, empty result.
 */
#include "media/file_classification.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace kavrin {
namespace {

constexpr std::array<std::string_view, 7> kAudio = {"aac", "m4a", "ogg", "wav", "mp3", "flac", "opus"};
constexpr std::array<std::string_view, 6> kVideo = {"m4v", "mkv", "mov", "avi", "mp4", "webm"};

}  // namespace

LibraryFileClass classifyLibraryFile(std::string_view path) {
  std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  // A name ending in "." leaves this empty, which neither table holds.
  std::string ext(name.substr(dot + 1));
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::optional<LibraryFileType> type;
  if (std::find(kAudio.begin(), kAudio.end(), ext) != kAudio.end()) type = LibraryFileType::audio;
  if (std::find(kVideo.begin(), kVideo.end(), ext) != kVideo.end()) type = LibraryFileType::video;
  if (!type) return {};
  std::string container = ext;
  std::transform(container.begin(), container.end(), container.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return {type, container};
}

}  // namespace kavrin
