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

// A C string ends at its first NUL byte, so a text holding one would reach a
// system call cut short and name something else than what was checked.
// Everything that hands a path, an argument or an environment entry to the
// system refuses such a text.
inline bool holdsNulByte(std::string_view text) { return text.find('\0') != std::string_view::npos; }

}  // namespace kavrin
