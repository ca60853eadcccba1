#pragma once

#include <string>
#include <string_view>

namespace kavrin {

struct LibraryFileClass {
  std::string type;       // "Audio", "Video" or empty
  std::string container;  // the extension in upper case, or empty
};

// By the extension of the last path element alone (a folder named x.mp4 is
// "Video"); anything that is not a media extension gives two empty texts.
LibraryFileClass classifyLibraryFile(std::string_view path);

}  // namespace kavrin
