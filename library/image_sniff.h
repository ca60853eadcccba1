#pragma once

#include <string>
#include <string_view>

namespace kavrin {

// The image type of some bytes by their signature, as a browser tells it
// (the image patterns of the WHATWG MIME sniffing rules): "image/x-icon",
// "image/bmp", "image/gif", "image/webp", "image/png" or "image/jpeg";
// empty for anything else.
std::string sniffImageContentType(std::string_view bytes);

}  // namespace kavrin
