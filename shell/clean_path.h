#pragma once

#include <string>
#include <string_view>

namespace kavrin {

// Lexical path cleaning: repeated separators collapse, "." elements go, ".."
// removes the element before it (never above the root), no trailing slash;
// an empty result is ".". Touches no file.
std::string cleanPath(std::string_view path);

// Leading and trailing white space (ASCII and Unicode) removed.
std::string trimSpace(std::string_view text);

}  // namespace kavrin
