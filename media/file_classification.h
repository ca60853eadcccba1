#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/wire_record.h"

namespace kavrin {

// The two kinds of media file the library holds.
enum class LibraryFileType { audio, video };
template <>
struct WireChoice<LibraryFileType> {
  static constexpr std::string_view name = "LibraryFileType";
  static constexpr WireWord<LibraryFileType> words[] = {
      {LibraryFileType::audio, "Audio"},
      {LibraryFileType::video, "Video"},
  };
};

struct LibraryFileClass {
  std::optional<LibraryFileType> type;  // none: not a media file
  std::string container;                // the extension in upper case, or empty

  bool isMedia() const { return type.has_value(); }
  // "Audio", "Video" or empty.
  std::string_view typeWord() const { return type ? wireWord(*type) : std::string_view(); }
};

// By the extension of the last path element alone (a folder named x.mp4 is
// video); anything that is not a media extension gives no type and an empty
// container.
LibraryFileClass classifyLibraryFile(std::string_view path);

}  // namespace kavrin
