#pragma once

#include <string>
#include <string_view>

namespace kavrin {

// Lexical path cleaning: repeated separators collapse, "." elements go, ".."
// removes the element before it (never above the root), no trailing slash;
// an empty result is ".". Touches no file.
std::string cleanPath(std::string_view path);

// Path equality as the whole program uses it: both paths cleaned lexically
// (cleanPath), never trimmed or made absolute. Linux file systems are
// case-sensitive, so the comparison is exact; case-insensitive equality
// would only be right for case-insensitive volumes.
bool sameCleanPath(std::string_view a, std::string_view b);

}  // namespace kavrin
